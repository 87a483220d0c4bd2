// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/capture_directory.h"

#include <QString>

#include "devices/log.h"
#include "devices/supported_devices.h"
#include "platform/sound_services.h"

namespace orlaquin {

namespace {

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

void LogLine(const std::string& text) {
  qCDebug(lcDevices).noquote() << QString::fromStdString(text);
}

}  // namespace

// An empty but present name is found at position 0 of any description, so it matches every device.
// For example, "USB Audio CODEC" and "audio CODEC" lower to "usb audio codec" and "audio codec",
// which is found at offset 4.
bool DeviceNameMatches(std::string_view deviceName, std::optional<std::string_view> name) {
  if (!name) return false;
  return AsciiLower(deviceName).find(AsciiLower(*name)) != std::string::npos;
}

// m_nextId is not reset with the list, so ids keep rising across enumerations: two devices
// numbered 1 and 2 become 3 and 4 after the next call.
HRESULT CRecorderDSound::EnumerateCaptureDevices() {
  m_devices.clear();
  std::vector<SoundDevice> devices;
  // Failure is still reported as S_OK; callers see it only as an empty list.
  if (Failed(SoundServices().EnumerateCaptureDevices(&devices))) return S_OK;
  for (const SoundDevice& device : devices) {
    // A device listed without a GUID cannot be opened by GUID, so it is left out.
    if (device.guid.IsNull()) continue;
    m_devices.push_back(ComPtr<CRecorderDSoundDevice>::Make(device.description, device.guid,
                                                            static_cast<int>(m_nextId++)));
  }
  return S_OK;
}

// FindSingleDSoundDeviceWithName calls this before FindDeviceGuidByName, which would silently take
// the first of several matches.
int CRecorderDSound::CountDevicesMatching(std::optional<std::string_view> name) const {
  int count = 0;
  for (const auto& device : m_devices) {
    if (DeviceNameMatches(device->Name(), name)) ++count;
  }
  return count;
}

HRESULT CRecorderDSound::FindDeviceGuidByName(std::optional<std::string_view> name,
                                              GUID* guid) const {
  if (!guid) return E_INVALIDARG;
  *guid = GUID_NULL;
  for (const auto& device : m_devices) {
    if (DeviceNameMatches(device->Name(), name)) {
      *guid = device->Guid();
      return S_OK;
    }
  }
  // Because the fallback returns a real GUID with S_FALSE, a caller that needs a true match must
  // test for S_OK exactly.
  if (m_devices.empty()) return E_FAIL;
  *guid = m_devices.front()->Guid();
  return S_FALSE;
}

// A linear search in list order; if two entries shared a GUID, the earlier one would win.
HRESULT CRecorderDSound::FindDeviceIdByGuid(const GUID& guid, int* id) const {
  if (!id) return E_INVALIDARG;
  for (const auto& device : m_devices) {
    if (device->Guid() == guid) {
      *id = device->Id();
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CRecorderDSound::FindDeviceGuidById(int id, GUID* guid) const {
  if (!guid) return E_INVALIDARG;
  for (const auto& device : m_devices) {
    if (device->Id() == id) {
      *guid = device->Guid();
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CRecorderDSound::GetDeviceAt(int index, int* id, std::string* name) const {
  // The range is checked before the pointers, so an index past the end gives S_FALSE even with
  // null outputs. Callers can step the index from 0 until S_FALSE.
  if (index < 0 || static_cast<std::size_t>(index) >= m_devices.size()) return S_FALSE;
  if (!id || !name) return E_INVALIDARG;
  const auto& device = m_devices[static_cast<std::size_t>(index)];
  *id = device->Id();
  *name = device->Name();
  return S_OK;
}

HRESULT CRecorderDSound::GetDeviceNameByGuid(const GUID& guid, std::string* name) const {
  if (!name) return E_INVALIDARG;
  for (const auto& device : m_devices) {
    if (device->Guid() == guid) {
      *name = device->Name();
      return S_OK;
    }
  }
  return E_FAIL;
}

// An absent name matches nothing, so count is 0 and the function returns before the *name at the
// success log. value_or only feeds the first log line.
GUID FindSingleDSoundDeviceWithName(const CRecorderDSound& directory,
                                    std::optional<std::string_view> name) {
  LogLine("FindSingleDSoundDeviceWithName: " + std::string(name.value_or("")));
  const int count = directory.CountDevicesMatching(name);
  if (count == 0) {
    LogLine("No devices with that name");
    return GUID_NULL;
  }
  if (count >= 2) {
    LogLine("Too many devices with that name");
    return GUID_NULL;
  }
  GUID guid = GUID_NULL;
  // With exactly one match this finds that same entry, so S_OK is expected; the test keeps the
  // S_FALSE fallback GUID from being returned.
  if (directory.FindDeviceGuidByName(name, &guid) != S_OK) return GUID_NULL;
  LogLine("Found device by name:" + std::string(*name));
  return guid;
}

// Each call builds and enumerates its own directory, so only the GUID survives, never an id. If
// the row's first name matches two devices and the second matches one, the second name's GUID is
// returned.
DeviceSelection LookUpDeviceSelection(const UsbIdentity& identity) {
  const SupportedDevice* row = FindSupportedDevice(identity);
  if (!row) return {};
  CRecorderDSound directory;
  directory.EnumerateCaptureDevices();
  for (const auto& name : row->captureNames) {
    const GUID guid = FindSingleDSoundDeviceWithName(directory, name);
    if (!guid.IsNull()) return {row, guid};
  }
  return {};
}

}  // namespace orlaquin

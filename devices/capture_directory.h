// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guid.h"
#include "base/status.h"
#include "base/unknown.h"
#include "devices/supported_device.h"

namespace orlaquin {

// Whether `deviceName` contains `name` at any position, both lower-cased in ASCII (A-Z only;
// every other byte, UTF-8 included, compares unchanged). An absent name matches nothing.
bool DeviceNameMatches(std::string_view deviceName, std::optional<std::string_view> name);

// One capture device as the sound services list it. Immutable after construction; the reference
// count is atomic.
class CRecorderDSoundDevice : public CSmartPtrTarget {
 public:
  CRecorderDSoundDevice(std::string name, const GUID& guid, int id)
      : m_name(std::move(name)), m_guid(guid), m_id(id) {}

  const std::string& Name() const { return m_name; }  // the description, unchanged (UTF-8)
  const GUID& Guid() const { return m_guid; }
  int Id() const { return m_id; }

 private:
  const std::string m_name;
  const GUID m_guid;
  const int m_id;
};

// The directory of capture devices: a numbered snapshot of the sound services' capture list.
// Ids start at 1 and are never reused over the directory's life, so a device's id changes when
// the list is rebuilt. One thread at a time (the user-interface thread).
class CRecorderDSound {
 public:
  CRecorderDSound() = default;
  CRecorderDSound(const CRecorderDSound&) = delete;
  CRecorderDSound& operator=(const CRecorderDSound&) = delete;
  virtual ~CRecorderDSound() = default;

  // Empties the list and refills it from SoundServices(), in the server's order, leaving out
  // devices without a GUID. Always S_OK; a failed enumeration leaves the list empty.
  HRESULT EnumerateCaptureDevices();

  std::size_t Count() const { return m_devices.size(); }
  int CountDevicesMatching(std::optional<std::string_view> name) const;
  // *guid = GUID_NULL first; S_OK with the first match; S_FALSE with the first entry's GUID when
  // nothing matches; E_FAIL for an empty list.
  HRESULT FindDeviceGuidByName(std::optional<std::string_view> name, GUID* guid) const;
  HRESULT FindDeviceIdByGuid(const GUID& guid, int* id) const;  // E_FAIL when absent
  HRESULT FindDeviceGuidById(int id, GUID* guid) const;         // E_FAIL when absent
  // S_OK with the id and a copy of the name of the entry at `index`; S_FALSE, touching nothing,
  // for an index outside 0 to Count() - 1.
  HRESULT GetDeviceAt(int index, int* id, std::string* name) const;
  HRESULT GetDeviceNameByGuid(const GUID& guid, std::string* name) const;  // E_FAIL when absent

 private:
  std::vector<ComPtr<CRecorderDSoundDevice>> m_devices;
  std::uint32_t m_nextId = 1;
};

// The GUID of the one device whose name matches `name`; GUID_NULL when none or several match.
// Writes what it does to the device log.
GUID FindSingleDSoundDeviceWithName(const CRecorderDSound& directory,
                                    std::optional<std::string_view> name);

// The capture device of a detected USB device: its table row and the first capture device that
// one of the row's names finds alone. {null, GUID_NULL} when the identity is not in the table or
// no name finds a single device.
DeviceSelection LookUpDeviceSelection(const UsbIdentity& identity);

}  // namespace orlaquin

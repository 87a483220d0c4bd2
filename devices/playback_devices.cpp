// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/playback_devices.h"

#include "devices/capture_directory.h"
#include "platform/sound_services.h"

namespace orlaquin {

void EnumeratePlaybackDevices(RecMonDeviceList* list) {
  if (!list) return;
  list->clear();
  std::vector<SoundDevice> devices;
  if (Failed(SoundServices().EnumeratePlaybackDevices(&devices))) return;
  for (const SoundDevice& device : devices) {
    std::string name = device.description;
    // Only spaces are trimmed. An all-blank description gives npos and is erased from 0, leaving
    // an empty name. Devices without a GUID are kept here; the search below skips them.
    const std::size_t end = name.find_last_not_of(' ');
    name.erase(end == std::string::npos ? 0 : end + 1);
    list->push_back(ComPtr<CRecMonDevice>::Make(device.guid, std::move(name)));
  }
}

HRESULT FindPlaybackDeviceExcluding(const RecMonDeviceList& list, std::string_view name1,
                                    std::string_view name2, std::string_view name3, GUID* guid) {
  if (!guid) return E_INVALIDARG;
  *guid = GUID_NULL;
  for (const auto& device : list) {
    if (device->Guid().IsNull()) continue;
    // Each string_view converts to an engaged optional, so no name is ever absent. An empty one
    // matches every device, so the result is S_FALSE.
    if (DeviceNameMatches(device->Name(), name1) || DeviceNameMatches(device->Name(), name2) ||
        DeviceNameMatches(device->Name(), name3)) {
      continue;
    }
    *guid = device->Guid();
    return S_OK;
  }
  return S_FALSE;
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/guid.h"
#include "base/status.h"
#include "base/unknown.h"

namespace orlaquin {

// One playback device: its GUID (null for a device listed without one) and its description
// with trailing blanks removed. Immutable after construction; the reference count is atomic.
class CRecMonDevice : public CSmartPtrTarget {
 public:
  CRecMonDevice(const GUID& guid, std::string name) : m_guid(guid), m_name(std::move(name)) {}

  const GUID& Guid() const { return m_guid; }
  const std::string& Name() const { return m_name; }

 private:
  const GUID m_guid;
  const std::string m_name;
};

// The playback devices in the sound server's order. Owned and used by one thread.
using RecMonDeviceList = std::vector<ComPtr<CRecMonDevice>>;

// Empties `list` and refills it from SoundServices(); a failed enumeration leaves it empty.
void EnumeratePlaybackDevices(RecMonDeviceList* list);

// The first device with a GUID whose name contains none of the three names (ASCII
// case-insensitive): S_OK with its GUID, or S_FALSE with GUID_NULL.
HRESULT FindPlaybackDeviceExcluding(const RecMonDeviceList& list, std::string_view name1,
                                    std::string_view name2, std::string_view name3, GUID* guid);

}  // namespace orlaquin

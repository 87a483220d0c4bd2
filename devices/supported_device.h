// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/guid.h"

namespace orlaquin {

// One row of the supported-device table. Rows live for the whole program and are referred to
// by pointer.
struct SupportedDevice {
  std::uint32_t vendorId = 0;
  std::uint32_t productId = 0;
  // Fragments of the capture-device descriptions under which the device is listed, tried in
  // order; an absent name is skipped.
  std::optional<std::string> captureNames[3];
  bool hasPhonoInput = false;
  bool hasTapeInput = false;
  bool fullPhonoCurve = false;
};

// The device found for a recording: the detected row and its capture device.
struct DeviceSelection {
  const SupportedDevice* device = nullptr;  // null when no capture device was found
  GUID captureGuid = GUID_NULL;
};

// A USB vendor and product identifier pair.
struct UsbIdentity {
  std::uint32_t vendorId = 0;
  std::uint32_t productId = 0;
  friend constexpr bool operator==(const UsbIdentity&, const UsbIdentity&) = default;
};

}  // namespace orlaquin

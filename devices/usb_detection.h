// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "devices/supported_device.h"

namespace orlaquin {

// The present USB devices that the supported-device table lists, in the order the system
// enumerates them; a device present twice is listed twice. Writes "Found known device:" or
// "Found unknown device:" with each device's hardware identifier to the device log. Never fails:
// a device whose identifiers cannot be read is left out, and a failure of the enumeration itself
// gives an empty list. Not real-time safe (udev, sysfs reads, allocation).
std::vector<UsbIdentity> DetectSupportedUsbDevices();

// One present USB device as detection sees it.
struct UsbDeviceInfo {
  std::string hardwareId;  // "USB\VID_vvvv&PID_pppp&REV_rrrr"
  UsbIdentity identity;
  bool supported = false;  // the supported-device table lists it
};

// Every present USB device whose identifiers can be read, supported or not, in the order the
// system enumerates them; what DetectSupportedUsbDevices looks at. Logs nothing; a failure of the
// enumeration gives an empty list. Not real-time safe.
std::vector<UsbDeviceInfo> ListUsbDevices();

// "USB\VID_vvvv&PID_pppp&REV_rrrr" from the device's idVendor, idProduct and bcdDevice texts as
// sysfs gives them (hex, 1 to 4 digits, surrounding blanks ignored); empty if one is malformed.
std::string UsbHardwareIdFromAttributes(const char* idVendor, const char* idProduct,
                                        const char* bcdDevice);

}  // namespace orlaquin

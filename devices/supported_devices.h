// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/supported_device.h"

namespace orlaquin {

inline constexpr std::size_t kSupportedDeviceCount = 12;

// The supported-device table with the two designated identities that come with its data.
// Read-only once built; safe to read from any thread.
struct SupportedDeviceTable {
  std::vector<SupportedDevice> rows;  // kSupportedDeviceCount rows, or none if the data is bad
  UsbIdentity flatTurntable;          // its turntable source gets no equalisation
  UsbIdentity highLevel;              // its input line starts at the high input volume
};

// Builds a table from its JSON data. Every identity must be 1 to 4 hex digits and not 0, there
// must be exactly kSupportedDeviceCount rows, each with exactly three capture names (a string
// or null) and the three flags. On bad data returns nothing and says why in `error`.
std::optional<SupportedDeviceTable> ParseSupportedDeviceTable(std::string_view json,
                                                              std::string* error = nullptr);

// The program's table, read from the built-in data on first use (thread-safe) and kept for the
// program's life, so row pointers stay valid. Bad built-in data gives a table with no rows and
// a critical log line: then no device is supported.
const SupportedDeviceTable& SupportedDevices();

// The first row whose vendor and product identifiers both equal `identity`, or null.
const SupportedDevice* FindSupportedDevice(const SupportedDeviceTable& table,
                                           const UsbIdentity& identity);
const SupportedDevice* FindSupportedDevice(const UsbIdentity& identity);
bool IsSupportedDevice(const UsbIdentity& identity);

// Whether the row is the designated device whose turntable source stays flat, or the one whose
// input line gets the high input volume. False for null.
bool IsFlatTurntableDevice(const SupportedDevice* row);
bool IsHighLevelDevice(const SupportedDevice* row);

// Reads the vendor and product identifiers of a USB hardware identifier such as
// "USB\VID_08BB&PID_2902&REV_0100". Letters a-z count as A-Z. Each number is read as the C "%x"
// conversion reads it, after the first "USB\VID_" and the first "&PID_" respectively: leading
// blanks skipped, an optional sign ('-' negates modulo 2^32) and "0x" prefix, then hex digits up
// to the first other character. A missing prefix or no digits gives 0; a number above 0xFFFFFFFF
// saturates to 0xFFFFFFFF whatever its sign. Never reads past the end of `hardwareId`.
UsbIdentity ParseUsbHardwareId(std::string_view hardwareId);

}  // namespace orlaquin

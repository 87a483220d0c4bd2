// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/usb_detection.h"

#include <libudev.h>

#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "devices/log.h"
#include "devices/supported_devices.h"

namespace orlaquin {

namespace {

// Strips spaces, tabs and line breaks from both ends, then reads 1 to 4 hex digits in either case.
// Null, empty, more than four digits, or any other character gives nothing. For example, "8bb\n"
// gives 0x08BB.
std::optional<std::uint32_t> ParseSysfsHex(const char* text) {
  if (!text) return std::nullopt;
  std::string_view view(text);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!view.empty() && blank(view.front())) view.remove_prefix(1);
  while (!view.empty() && blank(view.back())) view.remove_suffix(1);
  // The four-digit cap keeps the value at or below 0xFFFF. That keeps the accumulation from
  // overflowing and means "%04X" below always prints exactly four digits.
  if (view.empty() || view.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : view) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// One call operator per udev handle type, so each UdevPtr releases its handle with the matching
// unref when it leaves scope.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

}  // namespace

std::string UsbHardwareIdFromAttributes(const char* idVendor, const char* idProduct,
                                        const char* bcdDevice) {
  const auto vendor = ParseSysfsHex(idVendor);
  const auto product = ParseSysfsHex(idProduct);
  const auto revision = ParseSysfsHex(bcdDevice);
  // If any attribute is missing or malformed, the result is empty; ListUsbDevices uses that to
  // skip the device.
  if (!vendor || !product || !revision) return {};
  // The formatted text is 18 literal characters plus three four-digit fields, 30 in all, so 48
  // bytes always holds it with its terminator.
  char text[48];
  std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&REV_%04X",
                static_cast<unsigned>(*vendor), static_cast<unsigned>(*product),
                static_cast<unsigned>(*revision));
  return text;
}

std::vector<UsbDeviceInfo> ListUsbDevices() {
  std::vector<UsbDeviceInfo> found;
  const UdevPtr<udev> context(udev_new());
  if (!context) return found;
  const UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
  if (!enumerate) return found;
  // Each step must succeed before the scan. A failed match or scan returns the still-empty list
  // rather than listing every device.
  if (udev_enumerate_add_match_subsystem(enumerate.get(), "usb") < 0 ||
      udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device") < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0) {
    return found;
  }

  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    const char* path = udev_list_entry_get_name(entry);
    if (!path) continue;
    // A device unplugged since the scan gives null here and is passed over.
    const UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), path));
    if (!device) continue;
    const char* devtype = udev_device_get_devtype(device.get());
    // The DEVTYPE match is checked again on each device as it is opened, so only whole USB devices
    // are kept.
    if (!devtype || std::string_view(devtype) != "usb_device") continue;

    std::string hardwareId =
        UsbHardwareIdFromAttributes(udev_device_get_sysattr_value(device.get(), "idVendor"),
                                    udev_device_get_sysattr_value(device.get(), "idProduct"),
                                    udev_device_get_sysattr_value(device.get(), "bcdDevice"));
    if (hardwareId.empty()) continue;

    // The identity is read back from the formatted text. "VID_08BB&PID_2902" yields vendor 0x08BB
    // and product 0x2902, matching the sysfs values.
    const UsbIdentity identity = ParseUsbHardwareId(hardwareId);
    found.push_back(UsbDeviceInfo{std::move(hardwareId), identity, IsSupportedDevice(identity)});
  }
  return found;
}

std::vector<UsbIdentity> DetectSupportedUsbDevices() {
  std::vector<UsbIdentity> found;
  // Every device is logged as known or unknown; only the supported ones are returned.
  for (const UsbDeviceInfo& device : ListUsbDevices()) {
    const QString hardwareId = QString::fromStdString(device.hardwareId);
    if (device.supported) {
      qCDebug(lcDevices).noquote() << QStringLiteral("Found known device:") + hardwareId;
      found.push_back(device.identity);
    } else {
      qCDebug(lcDevices).noquote() << QStringLiteral("Found unknown device:") + hardwareId;
    }
  }
  return found;
}

}  // namespace orlaquin

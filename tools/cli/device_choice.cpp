// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/device_choice.h"

#include "devices/capture_directory.h"
#include "devices/supported_devices.h"
#include "devices/usb_detection.h"
#include "res/string_table.h"
#include "tools/cli/console.h"

namespace orlaquin::cli {

// No device found, or one whose row cannot be looked up, gives kCannotConnect; more than one gives
// kSeveralDevices. The identity is set whenever exactly one device is found, even when its lookup
// then fails.
DeviceChoice ChooseDevice() {
  DeviceChoice choice;
  const std::vector<UsbIdentity> detected = DetectSupportedUsbDevices();
  if (detected.empty()) {
    choice.problem = OneLine(LoadString(StringId::kCannotConnect));
  } else if (detected.size() > 1) {
    choice.problem = OneLine(LoadString(StringId::kSeveralDevices));
  } else {
    choice.identity = detected.front();
    choice.selection = LookUpDeviceSelection(detected.front());
    if (choice.selection.device == nullptr) {
      choice.problem = OneLine(LoadString(StringId::kCannotConnect));
    }
  }
  return choice;
}

// Phono only gives Phono. Phono with tape gives Phono, or Flat for the flat turntable. Tape only
// throws, and neither input gives Flat. A Phono result becomes PhonoBass without the full curve.
SourceMode DefaultSourceMode(const SupportedDevice& row) {
  SourceMode mode = SourceMode::Flat;
  if (row.hasPhonoInput) {
    mode = row.hasTapeInput && IsFlatTurntableDevice(&row) ? SourceMode::Flat : SourceMode::Phono;
  } else if (row.hasTapeInput) {
    // The one fixed English text of the wizard.
    throw CliError(QStringLiteral("Invalid device configuration detected."));
  }
  if (mode == SourceMode::Phono && !row.fullPhonoCurve) mode = SourceMode::PhonoBass;
  return mode;
}

}  // namespace orlaquin::cli

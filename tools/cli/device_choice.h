// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

#include "devices/supported_device.h"
#include "dsp/source_mode.h"

namespace orlaquin::cli {

// The wizard's choice of the recording device: exactly one supported USB device, and its
// capture device. `problem` holds the wizard's message when there is no usable device.
struct DeviceChoice {
  std::optional<UsbIdentity> identity;  // the one supported device, when exactly one was found
  DeviceSelection selection;            // its row and capture device; row null when none
  QString problem;                      // string 142 or 146 as loaded, on one line; empty if fine
};
DeviceChoice ChooseDevice();

// The equalisation the wizard gives the device's source without asking: a turntable's phono
// curve (its bass part only when the row says so, none for the designated flat turntable);
// for a device with both inputs the turntable is taken. No source: a CliError with the wizard's
// text for a row that has a tape input only.
SourceMode DefaultSourceMode(const SupportedDevice& row);

}  // namespace orlaquin::cli

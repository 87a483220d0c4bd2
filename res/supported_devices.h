// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace orlaquin {

// The supported-device table data as built into the program: a UTF-8 JSON document (see
// res/supported_devices.json for its layout). Empty if the resource is missing.
QByteArray SupportedDevicesData();

}  // namespace orlaquin

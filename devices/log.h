// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace orlaquin {

// Diagnostic lines of the device code ("Found known device:", the name lookups). Off by
// default; QT_LOGGING_RULES="orlaquin.devices.debug=true" turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcDevices)

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/log.h"

namespace orlaquin {

Q_LOGGING_CATEGORY(lcDevices, "orlaquin.devices", QtWarningMsg)

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace orlaquin {

// Diagnostics of the program's start-up, single instance and windows ("orlaquin.program";
// debug lines are off unless QT_LOGGING_RULES turns them on).
Q_DECLARE_LOGGING_CATEGORY(lcProgram)

}  // namespace orlaquin

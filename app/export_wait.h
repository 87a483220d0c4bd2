// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include "export/progress_status.h"

namespace orlaquin {

// How long a wait for an export worker may take before it is logged as held up.
inline constexpr std::chrono::seconds kExportWaitBound{30};

// Waits on the calling thread until `status` leaves the running state. Meanwhile the thread's
// events are handled (user input excluded), so that its windows keep painting, and `eachRound`
// (when given) is called every round, before the status is looked at again. Passing `bound` is
// logged once; the wait goes on, because the worker is moving the user's files and nothing it
// uses may change before it ends.
void WaitForExport(IProgressStatus& status, const std::function<void()>& eachRound = {},
                   std::chrono::milliseconds bound = kExportWaitBound);

}  // namespace orlaquin

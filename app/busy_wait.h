// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace orlaquin {

// Runs `work` on a thread of its own and returns once it has returned. Meanwhile the calling
// (user-interface) thread handles its events, user input excluded as while an export is waited
// for, so that its windows (the please-wait notice) keep painting however long the work takes.
// `work` must not touch widgets; the caller must not touch what `work` uses until it returns.
// An exception thrown by `work` is thrown again here.
void RunServingEvents(const std::function<void()>& work);

}  // namespace orlaquin

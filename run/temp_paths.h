// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace orlaquin {

// Temporary recordings and track files are named "temp<n>.wav", n from 0 to 9999.
inline constexpr int kTempNameCount = 10000;

// A fresh path for a temporary WAV file in the user's private temporary folder
// (PrivateTempFolder()): the first "temp<n>.wav" whose name is free (no entry, or a hidden one;
// a directory counts as taken), claimed at once by creating the file empty, mode 0600, without
// following a symbolic link, so that the next call gives another name. When all 10000 names are
// taken, "temp9999.wav" is returned unclaimed. Empty when no private folder can be had: nothing
// is ever recorded into a shared folder. User-interface thread; not real-time safe.
std::string NewTempPath();

// The same in a given folder (the batch tool's, tests').
std::string NewTempPathIn(const std::string& folder);

}  // namespace orlaquin

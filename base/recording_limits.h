// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace orlaquin {

// The rate of every recording, temporary file and exported track, in frames per second. The
// capture format, the seconds of the pages and the overview, and the windows of the meters and
// detectors are counted in it.
inline constexpr std::uint32_t kCaptureFrameRate = 44100;

// The most tracks one recording is cut into: the recording page's "new track" presses, the
// review page and the gap finder, the reviewed positions in a run's journal, the tag pages'
// titles and the batch tool's --tracks.
inline constexpr int kMaxTracks = 40;

}  // namespace orlaquin

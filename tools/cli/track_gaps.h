// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// `--tracks N` of `process` and `analyse`: the gap finder's choice of N tracks over the levels
// that the chain run measured, and its JSON.

#include <QJsonArray>
#include <cstdint>
#include <vector>

#include "dsp/gap_finder.h"

namespace orlaquin::cli {

// The N - 1 best gaps of a recording of `frameCount` frames whose short-term levels are given.
// A CliError when it cannot hold that many tracks.
GapChoice ChooseTrackGaps(const std::vector<float>& levels, std::uint64_t frameCount,
                          int trackCount);

// The tracks as `analyse` prints the detector's: [{"start", "length", "startFrame",
// "lengthFrames"}], seconds and frames from the start of the recording.
QJsonArray TrackSpansJson(const GapChoice& choice);

// The "splitPositions" of the documents the commands print: where each track ends, as a byte
// offset into the recording's data.
QJsonArray SplitPositionsJson(const std::vector<std::uint64_t>& trackEnds);

// Each boundary with the quiet stretch it lies in: [{"position", "frame", "seconds",
// "quietStartFrame", "quietFrames", "quietStart", "quietLength", "quietLevelDb"}].
QJsonArray GapsJson(const GapChoice& choice);

}  // namespace orlaquin::cli

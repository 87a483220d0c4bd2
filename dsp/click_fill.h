// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/click_detect.h"
#include "dsp/click_judge.h"
#include "dsp/click_repair.h"

namespace orlaquin {

// What a run's repair may read and change: the channel's frames [lo, hi), hi being every frame
// received, and none before `firstFree` (those are given out).
struct RunBounds {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::int64_t firstFree = 0;
};

// A run filled, not yet kept.
struct FilledRun {
  // Set when the run could not be filled: NoFit (no model fits around it) or TooLong (it grew
  // past the longest run that is repaired).
  std::optional<ClickRepairRun::Outcome> failure;
  std::vector<ClickSpan> spans;  // the run's pieces as they came to be
  std::vector<float> values;     // their samples' new values, in order
  RepairEvidence evidence;       // what decides whether the repair is kept
};

// Fills one run on one channel, `spans` being its pieces (runs close enough to be interpolated
// together, in order): the least-squares interpolation under a model fitted around it, the
// pieces made one where what lies between them does not fit either, the run grown over the
// errors that still stand out next to it and over the rest of a click that rings out after it,
// then refined with a decaying click so that samples where the click has faded keep most of
// their values. `x` is the channel indexed by absolute frame, holding `bounds`' frames;
// `scratch` is working space.
FilledRun FillRun(const float* x, const RunBounds& bounds, std::vector<ClickSpan> spans,
                  const ClickRepairSettings& settings, std::vector<float>& scratch);

}  // namespace orlaquin

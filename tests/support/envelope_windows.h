// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/overview_envelope.h"

namespace orlaquin::testing {

// Frames whose 100 ms window k has its peak `peakOf(k)` in one channel, at a place that moves
// from window to window; everything else is small.
template <typename PeakOf>
std::vector<std::int16_t> Windows(std::size_t windowCount, PeakOf peakOf) {
  constexpr std::size_t kWindow = OverviewEnvelope::kWindowFrames;
  std::vector<std::int16_t> samples(windowCount * kWindow * 2, 3);
  for (std::size_t k = 0; k < windowCount; ++k) {
    const std::size_t frame = k * kWindow + (k * 977) % kWindow;
    samples[frame * 2 + k % 2] = static_cast<std::int16_t>(peakOf(k));
  }
  return samples;
}

}  // namespace orlaquin::testing

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Checks a recording of a constant input made while the source mode was switched between the
// phono curve and its bass part: every frame must come from one complete bank, either continuing
// from the frame before or built afresh. Both channels get the same input and every bank has the
// same sections on both, so a piece run through a bank that changed under it shows as channels
// that differ or as values that no bank gives from any state it can be in.
// Shared by the block chain's unit test and the capture integration test.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dsp/source_filter.h"

namespace orlaquin::testing {

// One filter section as the equalisation runs it, with a state that can be compared so that
// equal hypotheses merge.
struct SectionModel {
  BiquadCoefficients c;
  std::int16_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  std::int16_t Step(std::int16_t x) {
    const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = static_cast<std::int16_t>(std::clamp(y, -32768.0, 32767.0));
    return y1;
  }
  bool operator==(const SectionModel& o) const {
    return x1 == o.x1 && x2 == o.x2 && y1 == o.y1 && y2 == o.y2;
  }
};

// One channel of a bank of the phono or the bass mode, from some state.
struct BankModel {
  SourceMode mode;
  SectionModel first;
  std::optional<SectionModel> second;

  static BankModel Fresh(SourceMode mode) {
    using namespace source_filter_sets;
    if (mode == SourceMode::Phono) return {mode, {kPhono1}, SectionModel{kPhono2}};
    return {mode, {kBassShelf}, std::nullopt};
  }
  std::int16_t Step(std::int16_t x) {
    const std::int16_t y = first.Step(x);
    return second ? second->Step(y) : y;
  }
  bool operator==(const BankModel& o) const {
    return mode == o.mode && first == o.first && second.has_value() == o.second.has_value() &&
           (!second || *second == *o.second);
  }
};

struct BankSwitchResult {
  std::optional<std::string> error;  // the first frame no complete bank explains
  int restarts = 0;                  // frames where only a fresh bank explains the value
};

// `samples`: interleaved stereo output of `frameCount` frames of the constant `input`.
inline BankSwitchResult CheckBankSwitches(const std::int16_t* samples, std::size_t frameCount,
                                          std::int16_t input) {
  BankSwitchResult result;
  std::vector<BankModel> hypotheses;
  for (std::size_t f = 0; f < frameCount; ++f) {
    const std::int16_t left = samples[2 * f];
    const std::int16_t right = samples[2 * f + 1];
    if (left != right) {
      result.error = "channels differ at frame " + std::to_string(f) + ": " + std::to_string(left) +
                     " / " + std::to_string(right);
      return result;
    }
    std::vector<BankModel> next;
    auto keep = [&next](const BankModel& h) {
      if (std::find(next.begin(), next.end(), h) == next.end()) next.push_back(h);
    };
    for (BankModel h : hypotheses) {
      if (h.Step(input) == left) keep(h);
    }
    const bool continued = !next.empty();
    for (SourceMode mode : {SourceMode::Phono, SourceMode::PhonoBass}) {
      BankModel h = BankModel::Fresh(mode);
      if (h.Step(input) == left) keep(h);
    }
    if (next.empty()) {
      result.error = "frame " + std::to_string(f) + " (" + std::to_string(left) +
                     ") comes from neither bank in any state it could be in";
      return result;
    }
    if (!continued) ++result.restarts;
    hypotheses = std::move(next);
  }
  return result;
}

}  // namespace orlaquin::testing

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/click_repair_settings.h"

namespace orlaquin {

// Frames [first, last] of one channel (absolute frames, inclusive).
struct ClickSpan {
  std::int64_t first;
  std::int64_t last;
  std::int64_t Length() const { return last - first + 1; }
};

// Says where the clicks are, a block of `hop` frames (its core) at a time. A linear predictor is
// fitted on the block around the core, on each channel, and a sample is a candidate where its
// error stands out against the block's median error: the error of an impulse there (the forward
// errors filtered by the predictor reversed), on its own channel, on both channels together, or
// summed over a few samples (a burst of noise). Candidates no further apart than the predictor's
// order are one click; its run starts at the first of them whose forward error stands out and
// ends at the last whose backward error does, padded by `pad` and merged with a run closer than
// `mergeGap`. A click found is done with: the blocks after it do not find it again.
//
// Thread contract: one thread.
class CClickDetector {
 public:
  // `settings` already brought into their ranges.
  explicit CClickDetector(const ClickRepairSettings& settings);

  // The runs of each channel whose clicks start in the core [coreStart, coreEnd), in order.
  // `x[c]` is channel c indexed by absolute frame, holding the block around the core up to `end`
  // (every frame received: the errors of a run that crosses the core's end are read past it).
  // No run reaches before `firstFree`.
  std::array<std::vector<ClickSpan>, 2> Find(const float* const x[2], std::int64_t coreStart,
                                             std::int64_t coreEnd, std::int64_t end,
                                             std::int64_t firstFree);

 private:
  // One click's candidates in block offsets: the cluster [c0, c1], and in it the first whose
  // forward error and the last whose backward error stand out (-1: none).
  struct Event {
    std::int64_t c0, c1;
    std::int64_t first = -1, last = -1;
  };

  bool ModelChannel(int c, const float* x);
  bool FitBlock(const float* x, double* coef);
  void PredictionErrors(int c, const float* x, const float* cf);
  float RobustScale(int c);
  void ImpulseErrors(int c, const double* coef, const float* cf);
  void Normalise();
  void SumBursts();
  bool IsCandidate(int c, std::int64_t i) const;
  std::int64_t ClusterEnd(int c, std::int64_t i) const;
  Event EventAt(int c, std::int64_t i) const;
  ClickSpan RunOf(const Event& event) const;
  void FindRuns(int c, std::vector<ClickSpan>* runs);

  ClickRepairSettings m_s;
  float m_jointLimit2;          // jointThreshold squared
  float m_burstLimit;           // what a burst's summed squares must exceed
  std::int64_t m_claimed[2]{};  // per channel: a run found up to here is done with
  // The block being judged: its core, how far its errors go (past the core, for a run that
  // crosses its end), and the frames received and given out.
  std::int64_t m_coreStart = 0, m_coreEnd = 0, m_errEnd = 0, m_end = 0, m_firstFree = 0;
  // Forward errors where the order's samples precede, backward ones where they follow.
  std::int64_t m_forwardFrom = 0, m_backwardTo = 0;
  // Per channel, over the block's errors: the forward, backward and impulse errors (normalised
  // to their scales once both channels are modelled), and the impulse errors' burst energy.
  float m_sigmaF[2] = {1, 1}, m_sigmaB[2] = {1, 1}, m_sigmaM[2] = {1, 1};
  std::vector<float> m_ef[2], m_eb[2], m_em[2], m_burst[2], m_scratch;
};

}  // namespace orlaquin

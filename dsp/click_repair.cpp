// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/click_repair.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dsp/click_fill.h"
#include "dsp/click_interpolation.h"
#include "dsp/click_judge.h"

namespace orlaquin {
namespace {

// The settings with those out of range brought into it.
ClickRepairSettings InRange(ClickRepairSettings s) {
  // Both orders are held to 2..60, so the fixed 64-entry arrays of LocalModel and FitAround hold
  // the order + 1 taps.
  s.detectOrder = std::clamp(s.detectOrder, 2, 60);
  s.repairOrder = std::clamp(s.repairOrder, 2, 60);
  // The block is at least four detector orders long, and the hop is clamped only after that, so
  // its upper bound is the final block length.
  s.blockLength = std::max(s.blockLength, 4 * s.detectOrder);
  s.hop = std::clamp(s.hop, 16, s.blockLength);
  // With repairOrder 32, each side keeps at least 64 frames, so a run with full context on both
  // sides gives FitAround 128 frames, and 4 * 32 leaves the order unreduced.
  s.contextLength = std::max(s.contextLength, 2 * s.repairOrder);
  s.maxRun = std::max(s.maxRun, 1);
  s.pad = std::max(s.pad, 0);
  return s;
}

}  // namespace

// m_detector is built from the clamped m_s, which needs m_s to be declared before it.
CClickRepairer::CClickRepairer(const ClickRepairSettings& settings)
    : m_s(InRange(settings)), m_detector(m_s) {}

// How many frames past the end of a block's core must have arrived before that block is processed.
std::int64_t CClickRepairer::Lookahead() const {
  // Errors past the core for a run that crosses its end, the backward errors' reach, and the
  // repair's context after the run.
  const std::int64_t tail = 2 * m_s.maxRun + 2 * m_s.growGap + m_s.detectOrder + 2 * m_s.pad + 2;
  return tail + std::max<std::int64_t>({m_s.contextLength + m_s.repairOrder,
                                        (m_s.blockLength - m_s.hop) / 2 + 1, m_s.detectOrder + 1});
}

// How many frames before the judged edge stay buffered, for the detector's blocks and the repair's
// context behind a run.
std::int64_t CClickRepairer::History() const {
  return std::max<std::int64_t>(m_s.contextLength + m_s.repairOrder + m_s.pad,
                                (m_s.blockLength - m_s.hop) / 2 + m_s.detectOrder) +
         1;
}

// `frames` is interleaved stereo, so 2 * frameCount samples are read, with channel c at frames[2 *
// i + c].
void CClickRepairer::Push(const std::int16_t* frames, std::size_t frameCount,
                          std::vector<std::int16_t>* out) {
  // m_pcm keeps the interleaved samples that are emitted, and repairs write into it. m_x keeps
  // each channel as float for detection and fitting.
  m_pcm.insert(m_pcm.end(), frames, frames + 2 * frameCount);
  for (int c = 0; c < 2; ++c) {
    std::vector<float>& x = m_x[c];
    const std::size_t at = x.size();
    x.resize(at + frameCount);
    for (std::size_t i = 0; i < frameCount; ++i) x[at + i] = frames[2 * i + c];
  }
  m_end += static_cast<std::int64_t>(frameCount);
  m_stats.frames += frameCount;
  ProcessBlocks(false);
  // Frames within `pad` of the judged edge are held back, because a run found in the next block
  // may still reach back over them.
  Emit(m_judged - m_s.pad, out);
  Discard();
}

void CClickRepairer::Finish(std::vector<std::int16_t>* out) {
  // With atEnd, blocks are processed without waiting for lookahead, and then every frame received
  // is emitted.
  ProcessBlocks(true);
  Emit(m_end, out);
  Discard();
}

void CClickRepairer::ProcessBlocks(bool atEnd) {
  while (m_judged < m_end) {
    const std::int64_t coreEnd = std::min<std::int64_t>(m_judged + m_s.hop, m_end);
    // With hop 256 and a lookahead of 1000, the block starting at m_judged 0 waits until m_end
    // reaches 1256.
    if (!atEnd && m_judged + m_s.hop + Lookahead() > m_end) break;
    ProcessBlock(m_judged, coreEnd);
    m_judged = coreEnd;
  }
}

void CClickRepairer::Emit(std::int64_t upTo, std::vector<std::int16_t>* out) {
  upTo = std::min(upTo, m_end);
  if (upTo <= m_emitted) return;
  // Offsets are counted from m_base and doubled for interleaving. Discard never drops past
  // m_emitted, so `from` is not negative.
  const auto from = static_cast<std::size_t>(2 * (m_emitted - m_base));
  const auto to = static_cast<std::size_t>(2 * (upTo - m_base));
  out->insert(out->end(), m_pcm.begin() + static_cast<std::ptrdiff_t>(from),
              m_pcm.begin() + static_cast<std::ptrdiff_t>(to));
  m_emitted = upTo;
}

void CClickRepairer::Discard() {
  // Nothing unemitted is dropped, and nothing within History() behind the judged edge.
  const std::int64_t keepFrom = std::min(m_emitted, m_judged - History());
  const std::int64_t drop = keepFrom - m_base;
  // Moved in large steps only, so that the copying stays a small part of the work.
  if (drop < 1 << 15) return;
  m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<std::ptrdiff_t>(2 * drop));
  for (std::vector<float>& x : m_x)
    x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(drop));
  m_base = keepFrom;
}

void CClickRepairer::Note(int channel, std::int64_t first, std::int64_t last,
                          ClickRepairRun::Outcome outcome) {
  if (m_log) m_log->push_back({channel, first, last, outcome});
}

// One block: the detector says where the clicks are, and each run (runs close together taken
// together) is filled and kept or left as it is.
void CClickRepairer::ProcessBlock(std::int64_t coreStart, std::int64_t coreEnd) {
  // The pointers are shifted back by m_base, so that x[n] is frame n for n in [m_base, m_end).
  const float* x[2] = {m_x[0].data() - m_base, m_x[1].data() - m_base};  // by absolute frame
  const std::array<std::vector<ClickSpan>, 2> runs =
      m_detector.Find(x, coreStart, coreEnd, m_end, m_emitted);
  for (int c = 0; c < 2; ++c) {
    for (std::size_t k = 0; k < runs[c].size();) {
      // A run over maxRun is logged and skipped on its own and never joins a group.
      if (runs[c][k].Length() > m_s.maxRun) {
        ++m_stats.runsTooLong;
        Note(c, runs[c][k].first, runs[c][k].last, ClickRepairRun::Outcome::TooLong);
        ++k;
        continue;
      }
      const std::size_t next = GroupEnd(runs[c], k);
      RepairRun(c, {runs[c].begin() + static_cast<std::ptrdiff_t>(k),
                    runs[c].begin() + static_cast<std::ptrdiff_t>(next)});
      k = next;
    }
  }
}

// The end of the group of runs from runs[k] on that are interpolated together: each no further
// from the one before than the repair's order, none longer than the longest run, and all
// together no longer than two of them.
std::size_t CClickRepairer::GroupEnd(const std::vector<ClickSpan>& runs, std::size_t k) const {
  // With repairOrder 20 and maxRun 50, runs [100, 109] and [125, 130] are 16 apart and join,
  // giving 16 unknowns. A third run starting at 160 is 30 past 130 and ends the group.
  std::int64_t unknowns = runs[k].Length();
  std::size_t next = k + 1;
  while (next < runs.size() && runs[next].first - runs[next - 1].last <= m_s.repairOrder &&
         runs[next].Length() <= m_s.maxRun && unknowns + runs[next].Length() <= 2 * m_s.maxRun) {
    unknowns += runs[next].Length();
    ++next;
  }
  return next;
}

// Fills the run of `spans` on `channel` and writes the repair back where the judgement keeps it.
void CClickRepairer::RepairRun(int channel, std::vector<ClickSpan> spans) {
  float* x = m_x[channel].data() - m_base;  // indexed by absolute frame
  // FillRun may read the whole buffer but must leave frames before m_emitted unchanged, since
  // those are already out.
  const FilledRun run = FillRun(x, {m_base, m_end, m_emitted}, std::move(spans), m_s, m_scratch);
  const ClickRepairRun::Outcome outcome =
      run.failure ? *run.failure : JudgeRepair(run.evidence, m_s);
  Note(channel, run.spans.front().first, run.spans.back().last, outcome);
  // TooLong can also come from FillRun, when growing the run took it past maxRun.
  if (outcome == ClickRepairRun::Outcome::TooLong) {
    ++m_stats.runsTooLong;
    return;
  }
  if (outcome != ClickRepairRun::Outcome::Repaired) {
    ++m_stats.runsRejected;
    return;
  }
  // run.values holds the spans' samples one after another, so j steps through them in the same
  // order as the spans.
  std::size_t j = 0;
  for (const ClickSpan& span : run.spans) {
    for (std::int64_t n = span.first; n <= span.last; ++n) {
      const float v = run.values[j++];
      // The float copy is updated too, so later blocks detect and fit on the repaired samples.
      x[n] = v;
      m_pcm[static_cast<std::size_t>(2 * (n - m_base) + channel)] = static_cast<std::int16_t>(v);
    }
  }
  m_stats.runsRepaired += run.spans.size();
  m_stats.samplesRepaired += run.values.size();
}

// Push and Finish together emit every frame from 0 to frameCount once, so `out` holds exactly 2 *
// frameCount samples for the copy back.
ClickRepairStats RepairClicks(std::int16_t* frames, std::size_t frameCount,
                              const ClickRepairSettings& settings,
                              std::vector<ClickRepairRun>* log) {
  CClickRepairer repairer(settings);
  repairer.SetRunLog(log);
  std::vector<std::int16_t> out;
  out.reserve(2 * frameCount);
  repairer.Push(frames, frameCount, &out);
  repairer.Finish(&out);
  std::copy(out.begin(), out.end(), frames);
  return repairer.Stats();
}

std::vector<std::int16_t> RepairKnownRun(const std::int16_t* frames, std::size_t frameCount,
                                         int channel, std::int64_t first, std::int64_t last,
                                         KnownRunRepair how, const std::vector<double>& clickPower,
                                         const ClickRepairSettings& settings) {
  const std::int64_t length = last - first + 1;
  const auto total = static_cast<std::int64_t>(frameCount);
  // An empty result means a bad argument, or that the model or the interpolation failed.
  if (first < 0 || length < 1 || last >= total || channel < 0 || channel > 1 ||
      (how == KnownRunRepair::KnownPower &&
       clickPower.size() != static_cast<std::size_t>(length))) {
    return {};
  }
  const ClickRepairSettings s = InRange(settings);
  // The context the repair reads, and the stretches next to the run that measure its error.
  const std::int64_t reach = s.contextLength + 4 * s.repairOrder + 2 * length + 2;
  const std::int64_t lo = std::max<std::int64_t>(first - reach, 0);
  const std::int64_t hi = std::min(last + 1 + reach, total);
  std::vector<float> samples(static_cast<std::size_t>(hi - lo));
  for (std::int64_t n = lo; n < hi; ++n) samples[n - lo] = frames[2 * n + channel];
  const float* x = samples.data() - lo;  // indexed by frame
  std::vector<int> index(static_cast<std::size_t>(length));
  for (std::int64_t j = 0; j < length; ++j) index[j] = static_cast<int>(j);
  const int m = static_cast<int>(length);
  LocalModel model;
  Solution solution;
  std::vector<float> scratch;
  if (!FitAround(x, first, last, lo, hi, s, &model, scratch) ||
      !SolveGap(x, first, last, index, m, lo, hi, model, s.prior, &solution)) {
    return {};
  }
  // Interpolated keeps the plain solution. Refined fits the decaying click itself. KnownPower
  // takes each sample's click power from the caller.
  if (how != KnownRunRepair::Interpolated) {
    const double errorScale =
        MeasureErrorScale(x, first, last, lo, hi, model, s.prior, s.errorScale);
    if (how == KnownRunRepair::Refined) {
      Refine(x, first, last, index, m, lo, hi, model, s.prior, s, errorScale, &solution);
    } else {
      const double sigma2 = s.errorMargin * errorScale * model.sigma2;
      std::vector<double> weights(static_cast<std::size_t>(m));
      // The floor keeps a zero click power finite: with sigma2 = 2 it gives a weight of 1e6
      // instead of dividing by zero.
      for (int j = 0; j < m; ++j) weights[j] = sigma2 / std::max(clickPower[j], 1e-6 * sigma2);
      if (!SolveGap(x, first, last, index, m, lo, hi, model, s.prior, &solution, &weights)) {
        return {};
      }
      for (int j = 0; j < m; ++j) {
        // A weight above keepWeight means the click is negligible there, so the sample keeps
        // exactly its own value.
        if (weights[j] > s.keepWeight) solution.values[j] = x[first + j];
      }
    }
  }
  return {solution.values.begin(), solution.values.end()};
}

}  // namespace orlaquin

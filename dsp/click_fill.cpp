// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/click_fill.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/click_interpolation.h"

namespace orlaquin {
namespace {

// A run being filled: its pieces, their samples numbered as the interpolation's unknowns, and
// the model and the interpolation fitted there.
struct Run {
  std::vector<ClickSpan> spans;
  std::vector<int> index;  // a frame from First() on to its unknown, -1 between the pieces
  int m = 0;               // unknowns
  LocalModel model;
  Solution solution;
  std::int64_t First() const { return spans.front().first; }
  std::int64_t Last() const { return spans.back().last; }
};

// Numbers the run's samples and interpolates them under a model fitted around the run; false
// where no model fits.
bool Interpolate(const float* x, const RunBounds& b, const ClickRepairSettings& s,
                 std::vector<float>& scratch, Run* run) {
  const std::int64_t uMin = run->First();
  const std::int64_t uMax = run->Last();
  run->index.assign(static_cast<std::size_t>(uMax - uMin + 1), -1);
  run->m = 0;
  for (const ClickSpan& span : run->spans) {
    for (std::int64_t n = span.first; n <= span.last; ++n) run->index[n - uMin] = run->m++;
  }
  return FitAround(x, uMin, uMax, b.lo, b.hi, s, &run->model, scratch) &&
         SolveGap(x, uMin, uMax, run->index, run->m, b.lo, b.hi, run->model, s.prior,
                  &run->solution);
}

// What the run did not take of the click shows in the errors just outside it, now that the run
// is repaired: the last large backward error after it and the first large forward error before
// it mark the click's true ends. Returns the run's reach with them.
ClickSpan GrowOverErrors(const float* x, const RunBounds& b, const ClickRepairSettings& s,
                         const Run& run) {
  const int q = run.model.order;
  const double* a = run.model.a;
  const std::int64_t uMin = run.First();
  const std::int64_t uMax = run.Last();
  const std::int64_t growRight = std::max<std::int64_t>(s.maxRun - run.spans.back().Length(), 0);
  const std::int64_t growLeft = std::max<std::int64_t>(s.maxRun - run.spans.front().Length(), 0);
  const std::int64_t from = std::max(uMin - growLeft - s.growGap - q, b.lo);
  const std::int64_t to = std::min(uMax + growRight + s.growGap + q + 1, b.hi);
  std::vector<float> y(x + from, x + to);
  float* yy = y.data() - from;
  for (std::int64_t n = uMin; n <= uMax; ++n) {
    if (run.index[n - uMin] >= 0) yy[n] = run.solution.values[run.index[n - uMin]];
  }
  const double limit = s.growThreshold * std::sqrt(run.model.sigma2);
  // Only errors that follow on from the run count: a click is one piece.
  std::int64_t newMax = uMax;
  for (std::int64_t n = uMax + 1;
       n <= uMax + growRight + s.growGap && n + q < to && n - newMax <= s.growGap; ++n) {
    double e = 0.0;
    for (int k = 0; k <= q; ++k) e += a[k] * yy[n + k];
    if (std::fabs(e) > limit) newMax = n;
  }
  std::int64_t newMin = uMin;
  const std::int64_t leftEnd =
      std::max(uMin - growLeft - s.growGap, std::max(from + q, b.firstFree));
  for (std::int64_t n = uMin - 1; n >= leftEnd && newMin - n <= s.growGap; --n) {
    double e = 0.0;
    for (int k = 0; k <= q; ++k) e += a[k] * yy[n - k];
    if (std::fabs(e) > limit) newMin = n;
  }
  return {newMin, newMax};
}

// Interpolates the run and settles how far it reaches: its pieces are made one where what lies
// between them does not fit either, and it grows over the errors next to it (`growRounds`
// times at most). Returns why it cannot be filled, if it cannot.
std::optional<ClickRepairRun::Outcome> Settle(const float* x, const RunBounds& b,
                                              const ClickRepairSettings& s,
                                              std::vector<float>& scratch, Run* run) {
  bool joined = false;
  for (int round = 0;; ++round) {
    if (!Interpolate(x, b, s, scratch, run)) return ClickRepairRun::Outcome::NoFit;
    if (run->spans.size() > 1 && !joined &&
        run->solution.after >
            s.residualLimit * run->model.sigma2 * static_cast<double>(run->solution.rows) &&
        run->Last() - run->First() + 1 <= s.maxRun) {
      // What lies between the runs does not fit either: one run over all of them.
      run->spans = {{run->First(), run->Last()}};
      joined = true;
      continue;
    }
    if (round >= s.growRounds) return std::nullopt;
    const ClickSpan grown = GrowOverErrors(x, b, s, *run);
    if (grown.first == run->First() && grown.last == run->Last()) return std::nullopt;
    run->spans.front().first = grown.first;
    run->spans.back().last = grown.last;
    if (run->spans.front().Length() > s.maxRun || run->spans.back().Length() > s.maxRun) {
      // The click is longer than the longest run that is repaired.
      return ClickRepairRun::Outcome::TooLong;
    }
  }
}

// The run's last piece grown over the rest of a click that decays smoothly: the decay fitted to
// what the interpolation takes away, followed to where it falls below `tailPower` times the
// model's error power, and the run interpolated again. Returns the first frame added (the
// frame after the run as it was when none).
std::int64_t ExtendOverTail(const float* x, const RunBounds& b, const ClickRepairSettings& s,
                            Run* run) {
  const LocalModel& model = run->model;
  const std::int64_t uMin = run->First();
  const std::int64_t first = run->spans.back().first;
  std::int64_t& last = run->spans.back().last;
  std::vector<int>& index = run->index;
  const std::int64_t end = last + 1;
  const auto length = static_cast<int>(end - first);
  if (s.tailGrow <= 0) return end;
  std::vector<double> power(static_cast<std::size_t>(length));
  for (int t = 0; t < length; ++t) {
    const std::int64_t n = first + t;
    const int j = index[n - uMin];
    const double d = x[n] - run->solution.exact[j];
    power[t] = d * d + model.sigma2 * run->solution.variance[j];
  }
  Decay decay;
  std::vector<double> growth;
  if (!FitDecay(power.data(), length, s.refineOnset, 1e-9 * model.sigma2, growth, &decay)) {
    return end;
  }
  const double atEnd = decay.At(length - 1);
  const double limit = s.tailPower * model.sigma2;
  if (!(atEnd > limit)) return end;
  // A click that went on this strong would have shown in the errors after the run (a steady
  // tone's tiny error power makes any click look strong): it ended where the run does.
  if (decay.At(length) > s.tailVisible * model.sigma2) return end;
  // A click that has not been seen to decay gives no measure of how far it goes on: a flat fit
  // (often a run that begins well ahead of its click) grows by a few samples only.
  const std::int64_t follow =
      decay.rate > 0.0 ? static_cast<std::int64_t>(std::ceil(std::log(atEnd / limit) / decay.rate))
                       : s.tailFlat;
  // Within the longest run, and with the model's order of music after it.
  const std::int64_t more = std::min<std::int64_t>(
      {follow, s.tailGrow, s.maxRun - length, b.hi - 1 - model.order - last});
  if (more <= 0) return end;
  last += more;
  index.resize(static_cast<std::size_t>(last - uMin + 1));
  for (std::int64_t n = end; n <= last; ++n) index[n - uMin] = run->m++;
  Solution grown;
  if (!SolveGap(x, uMin, last, index, run->m, b.lo, b.hi, model, s.prior, &grown)) {
    last = end - 1;
    index.resize(static_cast<std::size_t>(end - uMin));
    run->m -= static_cast<int>(more);
    return end;
  }
  run->solution = std::move(grown);
  return end;
}

// What the repair would barely change at the end of the stretch from `tailFrom` on keeps its
// value.
void KeepFadedTail(const float* x, std::int64_t tailFrom, const ClickRepairSettings& s, Run* run) {
  const double keep = s.tailKeep * std::sqrt(run->model.sigma2);
  for (std::int64_t n = run->Last(); n >= tailFrom; --n) {
    float& v = run->solution.values[run->index[n - run->First()]];
    if (std::fabs(v - x[n]) > keep) break;
    v = x[n];
  }
}

// What the run's new values take away from its samples (squared).
double Removed(const float* x, const Run& run) {
  double sum = 0.0;
  for (const ClickSpan& span : run.spans) {
    for (std::int64_t n = span.first; n <= span.last; ++n) {
      const double d = x[n] - run.solution.values[run.index[n - run.First()]];
      sum += d * d;
    }
  }
  return sum;
}

}  // namespace

FilledRun FillRun(const float* x, const RunBounds& bounds, std::vector<ClickSpan> spans,
                  const ClickRepairSettings& s, std::vector<float>& scratch) {
  Run run;
  run.spans = std::move(spans);
  FilledRun filled;
  filled.failure = Settle(x, bounds, s, scratch, &run);
  if (!filled.failure) {
    // A click that rings out smoothly leaves errors that stand out only while it is strong; the
    // decay that the interpolation takes away says how far it goes on.
    const std::int64_t tailFrom = ExtendOverTail(x, bounds, s, &run);
    RepairEvidence& e = filled.evidence;
    e.before = run.solution.before;
    e.plainAfter = run.solution.after;
    e.rows = run.solution.rows;
    e.sigma2 = run.model.sigma2;
    e.power = std::max(run.model.sigma2, run.solution.after / static_cast<double>(e.rows));
    e.samples = run.m;
    e.plainRemoved = Removed(x, run);
    e.plainExpected = run.solution.traceOfInverse;
    e.oneSided = run.First() < run.model.order || run.Last() + run.model.order >= bounds.hi;
    const double errorScale = MeasureErrorScale(x, run.First(), run.Last(), bounds.lo, bounds.hi,
                                                run.model, s.prior, s.errorScale);
    Refine(x, run.First(), run.Last(), run.index, run.m, bounds.lo, bounds.hi, run.model, s.prior,
           s, errorScale, &run.solution);
    KeepFadedTail(x, tailFrom, s, &run);
    e.removed = Removed(x, run);
    e.expected = run.solution.traceOfInverse;
    filled.values = std::move(run.solution.values);
  }
  filled.spans = std::move(run.spans);
  return filled;
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/click_repair_settings.h"

namespace orlaquin {

// The maths of repairing a run of samples: a linear predictor fitted on the good samples around
// it, the least-squares interpolation of the run under that predictor, and its refinement with
// a decaying click. `x` is one channel indexed by frame, holding the frames [lo, hi).

// A predictor fitted on the good samples around a run: a[0] = 1, a[k] = -c[k].
struct LocalModel {
  int order = 0;
  double a[64] = {};
  double sigma2 = 0;  // error power per sample
  double power = 0;   // the signal's power per sample
};

// The predictor of order `repairOrder` (lower where the context is short) fitted on up to
// `contextLength` samples on each side of the run [uMin, uMax], within x's frames [lo, hi);
// false where there is too little context or nothing to fit (digital silence).
bool FitAround(const float* x, std::int64_t uMin, std::int64_t uMax, std::int64_t lo,
               std::int64_t hi, const ClickRepairSettings& s, LocalModel* model,
               std::vector<float>& scratch);

// The interpolation of a run, and how well it fits.
struct Solution {
  double before = 0;  // summed squared errors of the rows, as the samples are
  double after = 0;   // and with the repaired values
  std::size_t rows = 0;
  double traceOfInverse = 0;     // the repair's expected squared error, in units of the error power
  std::vector<double> variance;  // each unknown's share of it
  std::vector<double> exact;     // the unknowns in order
  std::vector<float> values;     // and rounded to the 16-bit steps
};

// The least-squares interpolation of the unknown samples (`index` maps a frame in [uMin, uMax]
// to its unknown, -1 for a known one): every forward and backward prediction error that involves
// an unknown is a row, and the unknowns minimise the sum of the rows' squares. With `weights`,
// each unknown's distance from its present value, squared and times its weight, is added: the
// sample is taken as music plus a click of the variance `sigma2 / weight` (in the rows' units).
bool SolveGap(const float* x, std::int64_t uMin, std::int64_t uMax, const std::vector<int>& index,
              int m, std::int64_t lo, std::int64_t hi, const LocalModel& model, double prior,
              Solution* out, const std::vector<double>* weights = nullptr);

// How many times the model's expected squared error the interpolation of a stretch as long as
// the run really errs by, on stretches of good music next to it (before it and after it where
// there is room): music changes more than a model fitted on it supposes. 1 to maxScale.
double MeasureErrorScale(const float* x, std::int64_t uMin, std::int64_t uMax, std::int64_t lo,
                         std::int64_t hi, const LocalModel& model, double prior, double maxScale);

// A click's power over a stretch of `length` samples whose squared differences from the music's
// estimate are `power`: it sets in at an onset (the stretch may begin a little before it, up to
// `lastOnset`) and decays exponentially from there, level * e^(-rate (t - onset)); the samples
// ahead of the onset have a power of their own, the mean of theirs, so that padding and a
// burst's quiet first samples are not taken for the click at its strongest. For a given onset
// and rate the likeliest level is the mean of power * e^(rate (t - onset)) from the onset on,
// and the likelihood is highest where (length - onset) * log(level) - rate * (sum of (t - onset))
// + onset * log(power ahead) is lowest. `floor` keeps the power ahead above zero.
struct Decay {
  double level = 0.0;
  double rate = 0.0;
  int onset = 0;
  double ahead = 0.0;
  double At(int t) const { return t < onset ? ahead : level * std::exp(-rate * (t - onset)); }
};

// The likeliest decay into `best` (`growth`: working space); false when no onset has power.
bool FitDecay(const double* power, int length, int lastOnset, double floor,
              std::vector<double>& growth, Decay* best);

// The interpolation refined with the click as noise of its own on each sample, music plus click
// each Gaussian: the click's power on each contiguous piece of the run is taken to decay
// exponentially from the piece's start (a click is a sharp step that rings out), its level and
// rate the likeliest for what the samples differ from the last estimate by (with that
// estimate's own expected error), and the run is solved again with those powers, a few times.
// Where the click is strong the estimate is the interpolation, where it has faded the sample
// keeps most of its value, and where it is negligible exactly its value. `s` holds the plain
// interpolation and is replaced by the refined one.
void Refine(const float* x, std::int64_t uMin, std::int64_t uMax, const std::vector<int>& index,
            int m, std::int64_t lo, std::int64_t hi, const LocalModel& model, double prior,
            const ClickRepairSettings& settings, double errorScale, Solution* s);

}  // namespace orlaquin

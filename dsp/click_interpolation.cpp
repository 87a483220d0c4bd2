// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/click_interpolation.h"

#include <algorithm>
#include <cmath>

#include "dsp/linear_prediction.h"

namespace orlaquin {
namespace {

// Factors the symmetric positive definite n by n matrix `m` (row-major) in place into L L^T, L
// in the lower triangle; false when it is not positive definite.
bool Cholesky(std::vector<double>& m, int n) {
  for (int j = 0; j < n; ++j) {
    double d = m[j * n + j];
    for (int k = 0; k < j; ++k) d -= m[j * n + k] * m[j * n + k];
    if (!(d > 0.0)) return false;
    d = std::sqrt(d);
    m[j * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double s = m[i * n + j];
      for (int k = 0; k < j; ++k) s -= m[i * n + k] * m[j * n + k];
      m[i * n + j] = s / d;
    }
  }
  return true;
}

// Solves L L^T x = b in place.
void CholeskySolve(const std::vector<double>& l, std::vector<double>& b, int n) {
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= l[i * n + k] * b[k];
    b[i] = s / l[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int k = i + 1; k < n; ++k) s -= l[k * n + i] * b[k];
    b[i] = s / l[i * n + i];
  }
}

// The diagonal of (L L^T)^-1 = L^-T L^-1: the summed squares of each column of L^-1.
void DiagonalOfInverse(const std::vector<double>& l, int n, std::vector<double>* diagonal) {
  diagonal->assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double> y(static_cast<std::size_t>(n));
  for (int c = 0; c < n; ++c) {
    // Column c of L^-1: zero above c.
    double sum = 0.0;
    for (int i = c; i < n; ++i) {
      double s = i == c ? 1.0 : 0.0;
      for (int k = c; k < i; ++k) s -= l[i * n + k] * y[k];
      y[i] = s / l[i * n + i];
      sum += y[i] * y[i];
    }
    (*diagonal)[c] = sum;
  }
}

}  // namespace

bool FitAround(const float* x, std::int64_t uMin, std::int64_t uMax, std::int64_t lo,
               std::int64_t hi, const ClickRepairSettings& s, LocalModel* model,
               std::vector<float>& scratch) {
  const int order = s.repairOrder;
  const int contextLength = s.contextLength;
  const std::int64_t beforeFrom = std::max(uMin - contextLength, lo);
  const std::int64_t afterTo = std::min(uMax + 1 + contextLength, hi);
  const std::int64_t context = (uMin - beforeFrom) + (afterTo - uMax - 1);
  int q = order;
  if (context < 4 * q) q = static_cast<int>(context / 4);
  if (q < 2) return false;
  double r[64] = {};
  double windowEnergy =
      AddWindowedAutocorrelation(x + beforeFrom, uMin - beforeFrom, q, r, scratch);
  windowEnergy += AddWindowedAutocorrelation(x + uMax + 1, afterTo - uMax - 1, q, r, scratch);
  double coef[64];
  const double error = Levinson(r, q, coef, s.whiteNoise);
  if (error < 0.0 || windowEnergy <= 0.0) return false;
  model->order = q;
  model->power = r[0] / windowEnergy;
  model->a[0] = 1.0;
  for (int k = 1; k <= q; ++k) model->a[k] = -coef[k];
  // Never below the error of the 16-bit steps.
  model->sigma2 = std::max(error / windowEnergy, 1.0 / 12.0);
  return true;
}

bool SolveGap(const float* x, std::int64_t uMin, std::int64_t uMax, const std::vector<int>& index,
              int m, std::int64_t lo, std::int64_t hi, const LocalModel& model, double prior,
              Solution* out, const std::vector<double>* weights) {
  const int q = model.order;
  const double* a = model.a;
  struct Row {
    std::int64_t n;
    int dir;  // +1 forward (x[n-k]), -1 backward (x[n+k])
  };
  std::vector<Row> rows;
  for (std::int64_t n = std::max(uMin, lo + q); n <= std::min(uMax + q, hi - 1); ++n) {
    rows.push_back({n, +1});
  }
  for (std::int64_t n = std::max(uMin - q, lo); n <= std::min(uMax, hi - 1 - q); ++n) {
    rows.push_back({n, -1});
  }
  if (rows.empty()) return false;
  std::vector<double> mat(static_cast<std::size_t>(m) * m, 0.0);
  std::vector<double> rhs(static_cast<std::size_t>(m), 0.0);
  int js[64];
  double vs[64];
  double before = 0.0;
  for (const Row& row : rows) {
    int count = 0;
    double known = 0.0, full = 0.0;
    for (int k = 0; k <= q; ++k) {
      const std::int64_t pos = row.n - row.dir * k;
      const double v = a[k] * x[pos];
      full += v;
      const int j = (pos >= uMin && pos <= uMax) ? index[pos - uMin] : -1;
      if (j >= 0) {
        js[count] = j;
        vs[count++] = a[k];
      } else {
        known += v;
      }
    }
    before += full * full;
    for (int u = 0; u < count; ++u) {
      rhs[js[u]] -= vs[u] * known;
      for (int w = 0; w < count; ++w) mat[js[u] * m + js[w]] += vs[u] * vs[w];
    }
  }
  // The unknowns are music of the context's power: a weak pull towards silence keeps a long
  // run from filling with a slow swing that the predictor cannot see.
  const double pull = prior * model.sigma2 / std::max(model.power, model.sigma2);
  for (int j = 0; j < m; ++j) mat[j * m + j] += pull;
  if (weights) {
    for (std::int64_t n = uMin; n <= uMax; ++n) {
      const int j = index[n - uMin];
      if (j < 0) continue;
      mat[j * m + j] += (*weights)[j];
      rhs[j] += (*weights)[j] * x[n];
    }
  }
  if (!Cholesky(mat, m)) return false;
  CholeskySolve(mat, rhs, m);
  DiagonalOfInverse(mat, m, &out->variance);
  out->traceOfInverse = 0.0;
  for (double v : out->variance) out->traceOfInverse += v;
  out->exact = rhs;
  out->values.resize(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) {
    out->values[j] = static_cast<float>(std::clamp(std::nearbyint(rhs[j]), -32768.0, 32767.0));
  }
  double after = 0.0;
  for (const Row& row : rows) {
    double full = 0.0;
    for (int k = 0; k <= q; ++k) {
      const std::int64_t pos = row.n - row.dir * k;
      const int j = (pos >= uMin && pos <= uMax) ? index[pos - uMin] : -1;
      full += a[k] * (j >= 0 ? out->values[j] : x[pos]);
    }
    after += full * full;
  }
  out->before = before;
  out->after = after;
  out->rows = rows.size();
  return true;
}

double MeasureErrorScale(const float* x, std::int64_t uMin, std::int64_t uMax, std::int64_t lo,
                         std::int64_t hi, const LocalModel& model, double prior, double maxScale) {
  const int q = model.order;
  const std::int64_t length = uMax - uMin + 1;
  std::vector<int> all(static_cast<std::size_t>(length));
  for (std::int64_t j = 0; j < length; ++j) all[j] = static_cast<int>(j);
  double actual = 0.0, expected = 0.0;
  // Clear of the run by the model's order, so that no row of the probe sees the click.
  const std::int64_t starts[2] = {uMin - q - 1 - length, uMax + q + 1};
  for (const std::int64_t first : starts) {
    const std::int64_t last = first + length - 1;
    if (first - 2 * q < lo || last + 2 * q >= hi) continue;
    Solution probe;
    if (!SolveGap(x, first, last, all, static_cast<int>(length), lo, hi, model, prior, &probe)) {
      continue;
    }
    for (std::int64_t j = 0; j < length; ++j) {
      const double d = x[first + j] - probe.exact[j];
      actual += d * d;
    }
    expected += model.sigma2 * probe.traceOfInverse;
  }
  if (!(expected > 0.0)) return 1.0;
  return std::clamp(actual / expected, 1.0, maxScale);
}

bool FitDecay(const double* power, int length, int lastOnset, double floor,
              std::vector<double>& growth, Decay* best) {
  // Decay rates per sample tried: from a flat burst to a single-sample impulse.
  static constexpr double kRates[] = {0,    0.005, 0.01, 0.02, 0.03, 0.045, 0.06, 0.08, 0.1,
                                      0.13, 0.17,  0.22, 0.3,  0.4,  0.55,  0.75, 1.0,  1.5};
  double bestCost = 0.0;
  bool found = false;
  lastOnset = std::min(lastOnset, length - 1);
  growth.resize(static_cast<std::size_t>(length));
  for (const double rate : kRates) {
    const double step = std::exp(rate);
    growth[0] = 1.0;
    for (int t = 1; t < length; ++t) growth[t] = growth[t - 1] * step;
    double before = 0.0;  // the powers ahead of the onset
    for (int onset = 0; onset <= lastOnset; ++onset) {
      if (onset > 0) before += power[onset - 1];
      double sum = 0.0;
      for (int t = onset; t < length; ++t) sum += power[t] * growth[t - onset];
      const double level = sum / (length - onset);
      if (!(level > 0.0)) continue;
      const double decaying = 0.5 * (length - onset) * (length - onset - 1);
      double cost = (length - onset) * std::log(level) - rate * decaying;
      const double ahead = onset > 0 ? std::max(before / onset, floor) : 0.0;
      if (onset > 0) cost += onset * std::log(ahead);
      if (!found || cost < bestCost) {
        found = true;
        bestCost = cost;
        *best = {level, rate, onset, ahead};
      }
    }
  }
  return found;
}

void Refine(const float* x, std::int64_t uMin, std::int64_t uMax, const std::vector<int>& index,
            int m, std::int64_t lo, std::int64_t hi, const LocalModel& model, double prior,
            const ClickRepairSettings& settings, double errorScale, Solution* s) {
  std::vector<std::int64_t> pos(static_cast<std::size_t>(m));
  for (std::int64_t n = uMin; n <= uMax; ++n) {
    if (index[n - uMin] >= 0) pos[index[n - uMin]] = n;
  }
  std::vector<double> power(static_cast<std::size_t>(m));
  std::vector<double> weights(static_cast<std::size_t>(m), 0.0);
  std::vector<double> growth;
  Solution current = *s;
  // The music is less steady than the model fitted around the run supposes: its error is taken
  // as large as it was found to be next to the run, and larger by the margin, so the samples'
  // own values count for that much more.
  const double sigma2 = settings.errorMargin * errorScale * model.sigma2;
  for (int round = 0; round < settings.refineRounds; ++round) {
    // What each sample's click is expected to be, squared, under the last estimate.
    for (int j = 0; j < m; ++j) {
      const double d = x[pos[j]] - current.exact[j];
      power[j] = d * d + sigma2 * current.variance[j];
    }
    for (int j0 = 0; j0 < m;) {
      int j1 = j0;
      while (j1 + 1 < m && pos[j1 + 1] == pos[j1] + 1) ++j1;
      const int length = j1 - j0 + 1;
      Decay decay;
      FitDecay(&power[j0], length, settings.refineOnset, 1e-9 * sigma2, growth, &decay);
      for (int t = 0; t < length; ++t) {
        const double click = decay.At(t);
        // A click far above what the interpolation is expected to miss by tells nothing of the
        // music: the sample is left to the interpolation alone, as the weight would only let
        // the click into what the model cannot pin down (a steady tone's own swing).
        const double expected = sigma2 * s->variance[j0 + t];
        weights[j0 + t] =
            click > settings.ignoreAbove * expected ? 0.0 : sigma2 / std::max(click, 1e-6 * sigma2);
      }
      j0 = j1 + 1;
    }
    Solution next;
    if (!SolveGap(x, uMin, uMax, index, m, lo, hi, model, prior, &next, &weights)) return;
    current = std::move(next);
  }
  for (int j = 0; j < m; ++j) {
    if (weights[j] > settings.keepWeight) current.values[j] = x[pos[j]];
  }
  current.before = s->before;
  *s = std::move(current);
}

}  // namespace orlaquin

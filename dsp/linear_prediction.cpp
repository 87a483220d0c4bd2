// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/linear_prediction.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace orlaquin {
namespace {

// The Hann window of `n` samples, made once per length and thread.
const std::vector<float>& HannWindow(std::int64_t n) {
  thread_local std::unordered_map<std::int64_t, std::vector<float>> windows;
  std::vector<float>& w = windows[n];
  if (w.empty()) {
    w.resize(static_cast<std::size_t>(n));
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n + 1);
    for (std::int64_t i = 0; i < n; ++i) {
      w[static_cast<std::size_t>(i)] =
          static_cast<float>(0.5 - 0.5 * std::cos(step * static_cast<double>(i + 1)));
    }
  }
  return w;
}

}  // namespace

double AddWindowedAutocorrelation(const float* x, std::int64_t n, int order, double* r,
                                  std::vector<float>& scratch) {
  if (n <= 0) return 0.0;
  scratch.resize(static_cast<std::size_t>(n));
  const std::vector<float>& w = HannWindow(n);
  double windowEnergy = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    windowEnergy += static_cast<double>(w[i]) * w[i];
    scratch[static_cast<std::size_t>(i)] = w[i] * x[i];
  }
  const float* y = scratch.data();
  for (int lag = 0; lag <= order && lag < n; ++lag) {
    // Four partial sums in double: exact enough for a well-conditioned Levinson recursion and
    // open to the compiler's vector units.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::int64_t i = lag;
    for (; i + 3 < n; i += 4) {
      s0 += static_cast<double>(y[i]) * y[i - lag];
      s1 += static_cast<double>(y[i + 1]) * y[i + 1 - lag];
      s2 += static_cast<double>(y[i + 2]) * y[i + 2 - lag];
      s3 += static_cast<double>(y[i + 3]) * y[i + 3 - lag];
    }
    for (; i < n; ++i) s0 += static_cast<double>(y[i]) * y[i - lag];
    r[lag] += (s0 + s1) + (s2 + s3);
  }
  return windowEnergy;
}

double Levinson(const double* r, int order, double* c, double whiteNoise) {
  std::fill(c, c + order + 1, 0.0);
  // A trace of white noise keeps the recursion stable and bounds the prediction gain.
  double error = r[0] * (1.0 + whiteNoise);
  if (!(error > 0.0)) return -1.0;
  double tmp[64];
  for (int i = 1; i <= order; ++i) {
    double acc = r[i];
    for (int k = 1; k < i; ++k) acc -= c[k] * r[i - k];
    const double reflection = acc / error;
    for (int k = 1; k < i; ++k) tmp[k] = c[k] - reflection * c[i - k];
    for (int k = 1; k < i; ++k) c[k] = tmp[k];
    c[i] = reflection;
    error *= (1.0 - reflection * reflection);
    if (!(error > 0.0)) return -1.0;
  }
  return error;
}

}  // namespace orlaquin

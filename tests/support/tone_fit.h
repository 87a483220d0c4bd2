// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A sine of known frequency fitted by least squares to recorded samples, and what is left once
// it is taken away: how a tone came through a sound server that resampled it. Header-only.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlaquin::testing {

struct ToneFit {
  double amplitude = 0;     // of the fitted sine, in sample units
  double residualDb = 0;    // the residual's power relative to the fitted sine's, whole stretch
  double residualDbfs = 0;  // the same relative to a full-scale sine
  double worstBlockDb = 0;  // as residualDb for the worst 0.1 s (a break or a slip shows here)
  double crossingHz = 0;    // the frequency its rising zero crossings give
};

// Fits a sin + b cos + c at `hz` to `samples` (one channel) taken at `rate`.
inline ToneFit FitTone(const std::vector<std::int16_t>& samples, double rate, double hz) {
  constexpr double kPi = 3.14159265358979323846;
  const std::size_t count = samples.size();
  double m[3][4] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const double phase = 2.0 * kPi * hz * static_cast<double>(i) / rate;
    const double basis[3] = {std::sin(phase), std::cos(phase), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * samples[i];
    }
  }
  for (int p = 0; p < 3; ++p) {  // Gauss-Jordan; the matrix is well conditioned
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], dc = m[2][3] / m[2][2];
  ToneFit fit;
  fit.amplitude = std::hypot(a, b);
  const double sinePower = std::max(fit.amplitude * fit.amplitude / 2, 1e-12);
  const auto block = static_cast<std::size_t>(rate / 10);
  double total = 0, blockSum = 0, worst = 0;
  double firstCrossing = -1, lastCrossing = -1;
  int crossings = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double phase = 2.0 * kPi * hz * static_cast<double>(i) / rate;
    const double e = samples[i] - (a * std::sin(phase) + b * std::cos(phase) + dc);
    total += e * e;
    blockSum += e * e;
    if ((i + 1) % block == 0) {
      worst = std::max(worst, blockSum / static_cast<double>(block));
      blockSum = 0;
    }
    if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0) {  // rising crossings, interpolated
      const double before = samples[i - 1], after = samples[i];
      const double at = static_cast<double>(i - 1) + before / (before - after);
      if (firstCrossing < 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  const double residual = count > 0 ? total / static_cast<double>(count) : 0;
  const auto db = [](double power, double reference) {
    return 10 * std::log10(std::max(power, 1e-12) / reference);
  };
  fit.residualDb = db(residual, sinePower);
  fit.residualDbfs = db(residual, 32768.0 * 32768.0 / 2);
  fit.worstBlockDb = db(worst, sinePower);
  if (crossings > 1) fit.crossingHz = (crossings - 1) * rate / (lastCrossing - firstCrossing);
  return fit;
}

}  // namespace orlaquin::testing

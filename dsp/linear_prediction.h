// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace orlaquin {

// Linear prediction, as the click detector and the click repair fit it: a predictor of a given
// order from the autocorrelation of Hann-windowed stretches of a channel.

// Autocorrelation of `n` samples of `x`, each weighted by the Hann window across them, at lags
// 0..order, added to `r`. Returns the window's energy. `scratch` is working space.
double AddWindowedAutocorrelation(const float* x, std::int64_t n, int order, double* r,
                                  std::vector<float>& scratch);

// Levinson-Durbin: the predictor x[n] ~ sum c[k] x[n-k], k = 1..order (at most 63), from the
// autocorrelation r[0..order]. Returns the final prediction error power (in r's units), or -1
// when r[0] is 0.
double Levinson(const double* r, int order, double* c, double whiteNoise = 1e-9);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/click_repair.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Autocorrelation of `n` samples of `x`, each weighted by the Hann window across them, at lags
// 0..order, added to `r`. Returns the window's energy.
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

// Levinson-Durbin: the predictor x[n] ~ sum c[k] x[n-k], k = 1..order, from the autocorrelation
// r[0..order]. Returns the final prediction error power (in r's units), or -1 when r[0] is 0.
double Levinson(const double* r, int order, double* c, double whiteNoise = 1e-9) {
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

// Median of the magnitudes in `values` (reordered).
float MedianMagnitude(std::vector<float>& values) {
  if (values.empty()) return 0.0f;
  for (float& v : values) v = std::fabs(v);
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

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

// The settings with those out of range brought into it.
ClickRepairSettings InRange(ClickRepairSettings s) {
  s.detectOrder = std::clamp(s.detectOrder, 2, 60);
  s.repairOrder = std::clamp(s.repairOrder, 2, 60);
  s.blockLength = std::max(s.blockLength, 4 * s.detectOrder);
  s.hop = std::clamp(s.hop, 16, s.blockLength);
  s.contextLength = std::max(s.contextLength, 2 * s.repairOrder);
  s.maxRun = std::max(s.maxRun, 1);
  s.pad = std::max(s.pad, 0);
  return s;
}

}  // namespace

CClickRepairer::CClickRepairer(const ClickRepairSettings& settings) : m_s(InRange(settings)) {}

std::int64_t CClickRepairer::Lookahead() const {
  // Errors past the core for a run that crosses its end, the backward errors' reach, and the
  // repair's context after the run.
  const std::int64_t tail = 2 * m_s.maxRun + 2 * m_s.growGap + m_s.detectOrder + 2 * m_s.pad + 2;
  return tail + std::max<std::int64_t>({m_s.contextLength + m_s.repairOrder,
                                        (m_s.blockLength - m_s.hop) / 2 + 1, m_s.detectOrder + 1});
}

std::int64_t CClickRepairer::History() const {
  return std::max<std::int64_t>(m_s.contextLength + m_s.repairOrder + m_s.pad,
                                (m_s.blockLength - m_s.hop) / 2 + m_s.detectOrder) +
         1;
}

void CClickRepairer::Push(const std::int16_t* frames, std::size_t frameCount,
                          std::vector<std::int16_t>* out) {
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
  Emit(m_judged - m_s.pad, out);
  Discard();
}

void CClickRepairer::Finish(std::vector<std::int16_t>* out) {
  ProcessBlocks(true);
  Emit(m_end, out);
  Discard();
}

void CClickRepairer::ProcessBlocks(bool atEnd) {
  while (m_judged < m_end) {
    const std::int64_t coreEnd = std::min<std::int64_t>(m_judged + m_s.hop, m_end);
    if (!atEnd && m_judged + m_s.hop + Lookahead() > m_end) break;
    ProcessBlock(m_judged, coreEnd);
    m_judged = coreEnd;
  }
}

void CClickRepairer::Emit(std::int64_t upTo, std::vector<std::int16_t>* out) {
  upTo = std::min(upTo, m_end);
  if (upTo <= m_emitted) return;
  const auto from = static_cast<std::size_t>(2 * (m_emitted - m_base));
  const auto to = static_cast<std::size_t>(2 * (upTo - m_base));
  out->insert(out->end(), m_pcm.begin() + static_cast<std::ptrdiff_t>(from),
              m_pcm.begin() + static_cast<std::ptrdiff_t>(to));
  m_emitted = upTo;
}

void CClickRepairer::Discard() {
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

void CClickRepairer::ProcessBlock(std::int64_t coreStart, std::int64_t coreEnd) {
  const int p = m_s.detectOrder;
  const std::int64_t tail = m_s.maxRun + p + 2 * m_s.pad + 2;
  const std::int64_t errEnd = std::min(coreEnd + tail, m_end);
  const std::int64_t count = errEnd - coreStart;
  const std::int64_t coreCount = coreEnd - coreStart;
  // A channel without a model (digital silence: nothing to fit) keeps errors of zero at a scale
  // of one, so that the other channel's joint test reads zeros from it.
  float sigmaF[2] = {1, 1}, sigmaB[2] = {1, 1}, sigmaM[2] = {1, 1};
  bool modelled[2] = {false, false};

  for (int c = 0; c < 2; ++c) {
    const float* x = m_x[c].data() - m_base;  // indexed by absolute frame
    // The model, fitted on the block around the core.
    const std::int64_t mid = coreStart + m_s.hop / 2;
    const std::int64_t fitFrom = std::max<std::int64_t>(mid - m_s.blockLength / 2, 0);
    const std::int64_t fitTo = std::min<std::int64_t>(mid + m_s.blockLength / 2, m_end);
    double r[64] = {};
    AddWindowedAutocorrelation(x + fitFrom, fitTo - fitFrom, p, r, m_scratch);
    double coef[64];
    std::vector<float>& ef = m_ef[c];
    std::vector<float>& eb = m_eb[c];
    std::vector<float>& em = m_em[c];
    ef.assign(static_cast<std::size_t>(count), 0.0f);
    eb.assign(static_cast<std::size_t>(count), 0.0f);
    em.assign(static_cast<std::size_t>(count), 0.0f);
    if (fitTo - fitFrom <= 2 * p || Levinson(r, p, coef) < 0.0) continue;
    modelled[c] = true;
    float cf[64];
    for (int k = 1; k <= p; ++k) cf[k] = static_cast<float>(coef[k]);
    // Forward errors where p samples precede, backward ones where p samples follow.
    const std::int64_t fFrom = std::max<std::int64_t>(coreStart, p);
    const std::int64_t bTo = std::min<std::int64_t>(errEnd, m_end - p);
    for (std::int64_t n = fFrom; n < errEnd; ++n) ef[n - coreStart] = x[n];
    for (std::int64_t n = coreStart; n < bTo; ++n) eb[n - coreStart] = x[n];
    for (int k = 1; k <= p; ++k) {
      const float a = cf[k];
      float* e = ef.data() - coreStart;
      for (std::int64_t n = fFrom; n < errEnd; ++n) e[n] -= a * x[n - k];
      float* b = eb.data() - coreStart;
      for (std::int64_t n = coreStart; n < bTo; ++n) b[n] -= a * x[n + k];
    }
    // The block's robust error scale, from the core.
    m_scratch.assign(ef.begin() + std::min(fFrom - coreStart, coreCount), ef.begin() + coreCount);
    float mf = MedianMagnitude(m_scratch);
    if (!(mf > 0)) {
      // No forward errors here (the start of the recording): the backward ones instead. Both
      // have the same spread under the model, so one scale serves both.
      m_scratch.assign(eb.begin(),
                       eb.begin() + std::max<std::int64_t>(0, std::min(coreEnd, bTo) - coreStart));
      mf = MedianMagnitude(m_scratch);
    }
    // A floor of one quantisation step: digital silence has no error to measure against.
    sigmaF[c] = sigmaB[c] = std::max(1.4826f * mf, 1.0f);
    // The errors filtered by the predictor reversed: the least-squares estimate of an impulse at
    // each sample, which gathers the whole trace an impulse leaves in the forward errors.
    double gain = 1.0;
    for (int k = 1; k <= p; ++k) gain += coef[k] * coef[k];
    const std::int64_t mTo = count - p;
    for (std::int64_t i = 0; i < mTo; ++i) em[i] = ef[i];
    for (int k = 1; k <= p; ++k) {
      const float a = -cf[k];
      const float* e = ef.data() + k;
      for (std::int64_t i = 0; i < mTo; ++i) em[i] += a * e[i];
    }
    // Where the trace is cut short (the ends of the recording, the end of the stretch) the plain
    // error that can be had stands in: backward near the start, forward near the end.
    sigmaM[c] = sigmaF[c] * static_cast<float>(std::sqrt(gain));
    const auto stand = [&](std::int64_t i) {
      const std::int64_t n = coreStart + i;
      em[i] = n + p < m_end ? eb[i] * sigmaM[c] / sigmaB[c] : ef[i] * sigmaM[c] / sigmaF[c];
    };
    for (std::int64_t i = 0; i < std::min(count, p - coreStart); ++i) stand(i);
    for (std::int64_t i = std::max<std::int64_t>(mTo, 0); i < count; ++i) stand(i);
  }
  if (!modelled[0] && !modelled[1]) return;

  // Normalised errors; candidates on each channel alone or on both together.
  const float t = m_s.threshold;
  const float tj2 = m_s.jointThreshold * m_s.jointThreshold;
  const float floor = m_s.jointFloor;
  for (int c = 0; c < 2; ++c) {
    const float inverse[3] = {1.0f / sigmaF[c], 1.0f / sigmaB[c], 1.0f / sigmaM[c]};
    for (std::int64_t i = 0; i < count; ++i) {
      m_ef[c][i] = std::fabs(m_ef[c][i]) * inverse[0];
      m_eb[c][i] = std::fabs(m_eb[c][i]) * inverse[1];
      m_em[c][i] = std::fabs(m_em[c][i]) * inverse[2];
    }
  }
  // The energy of the errors over a few samples, centred on each: a noise-like burst in loud
  // music leaves several errors that each stay under the threshold but together stand out.
  const int w = m_s.burstWindow;
  const float burstLimit = m_s.burstThreshold * m_s.burstThreshold * static_cast<float>(w);
  for (int c = 0; c < 2; ++c) {
    std::vector<float>& energy = m_burst[c];
    energy.assign(static_cast<std::size_t>(count), 0.0f);
    if (w <= 0 || count < w) continue;
    double sum = 0.0;
    for (std::int64_t i = 0; i < count; ++i) {
      sum += static_cast<double>(m_em[c][i]) * m_em[c][i];
      if (i >= w) sum -= static_cast<double>(m_em[c][i - w]) * m_em[c][i - w];
      if (i >= w - 1) energy[i - w / 2] = static_cast<float>(sum);
    }
  }
  auto cand = [&](int c, std::int64_t i) {
    const float z = m_em[c][i];
    if (z > t) return true;
    if (w > 0 && z > m_s.burstFloor && m_burst[c][i] > burstLimit) return true;
    const float o = m_em[1 - c][i];
    return z > floor && z * z + o * o > tj2;
  };
  const float edge = m_s.edgeThreshold;
  auto candF = [&](int c, std::int64_t i) { return m_ef[c][i] > edge; };
  auto candB = [&](int c, std::int64_t i) { return m_eb[c][i] > edge; };

  for (int c = 0; c < 2; ++c) {
    if (!modelled[c]) continue;
    std::vector<Span> runs;
    std::int64_t i = std::max(coreStart, m_claimed[c]) - coreStart;
    while (i < coreCount) {
      if (!cand(c, i)) {
        ++i;
        continue;
      }
      // One event: candidates no further apart than the model's order.
      const std::int64_t c0 = i;
      std::int64_t c1 = i;
      for (std::int64_t j = i + 1; j < count && j - c1 <= p; ++j) {
        if (cand(c, j)) c1 = j;
      }
      std::int64_t first = -1, last = -1;
      for (std::int64_t j = c0; j <= c1; ++j) {
        if (first < 0 && candF(c, j)) first = j;
        if (candB(c, j)) last = j;
      }
      if (first >= 0 && last < first) {
        // Only the click's start stood out (a long click fits the block's model inside): its
        // end is the next cluster that follows within the longest run.
        std::int64_t j = c1 + 1;
        while (j < count && j <= first + m_s.maxRun + p && !cand(c, j)) ++j;
        if (j < count && j <= first + m_s.maxRun + p) {
          c1 = j;
          for (std::int64_t k = j + 1; k < count && k - c1 <= p; ++k) {
            if (cand(c, k)) c1 = k;
          }
          for (std::int64_t k = j; k <= c1; ++k) {
            if (candB(c, k)) last = k;
          }
        }
      }
      const std::int64_t a0 = coreStart + c0, a1 = coreStart + c1;
      // Where one of the errors cannot be had (the ends of the recording) the event's own end
      // stands in for it.
      std::int64_t runFirst = (first < 0 || a0 < p) ? a0 : coreStart + first;
      std::int64_t runLast = (last < 0 || a1 + p >= m_end) ? a1 : coreStart + last;
      if (runFirst > runLast) {
        runFirst = a0;
        runLast = a1;
      }
      runFirst = std::max<std::int64_t>({runFirst - m_s.pad, 0, m_emitted});
      runLast = std::min<std::int64_t>(runLast + m_s.pad, m_end - 1);
      if (!runs.empty() && runFirst <= runs.back().last + 1 + m_s.mergeGap) {
        runs.back().last = std::max(runs.back().last, runLast);
      } else {
        runs.push_back({runFirst, runLast});
      }
      m_claimed[c] = a1 + 1;
      i = c1 + 1;
    }
    // Runs close together are interpolated together; too long ones are left.
    std::size_t k = 0;
    while (k < runs.size()) {
      if (runs[k].last - runs[k].first + 1 > m_s.maxRun) {
        ++m_stats.runsTooLong;
        Note(c, runs[k].first, runs[k].last, ClickRepairRun::Outcome::TooLong);
        ++k;
        continue;
      }
      std::vector<Span> group{runs[k]};
      std::int64_t unknowns = runs[k].last - runs[k].first + 1;
      std::size_t next = k + 1;
      while (next < runs.size() && runs[next].first - group.back().last <= m_s.repairOrder &&
             runs[next].last - runs[next].first + 1 <= m_s.maxRun &&
             unknowns + runs[next].last - runs[next].first + 1 <= 2 * m_s.maxRun) {
        unknowns += runs[next].last - runs[next].first + 1;
        group.push_back(runs[next]);
        ++next;
      }
      Interpolate(c, group);
      k = next;
    }
  }
}

namespace {

// A predictor fitted on the good samples around a run: a[0] = 1, a[k] = -c[k].
struct LocalModel {
  int order = 0;
  double a[64] = {};
  double sigma2 = 0;  // error power per sample
  double power = 0;   // the signal's power per sample
};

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
              Solution* out, const std::vector<double>* weights = nullptr) {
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

// How many times the model's expected squared error the interpolation of a stretch as long as
// the run really errs by, on stretches of good music next to it (before it and after it where
// there is room): music changes more than a model fitted on it supposes. 1 to maxScale.
double MeasureErrorScale(const float* x, std::int64_t uMin, std::int64_t uMax, std::int64_t lo,
                         std::int64_t hi, const LocalModel& model, double prior, double maxScale) {
  const int q = model.order;
  const std::int64_t length = uMax - uMin + 1;
  const std::vector<int> index(static_cast<std::size_t>(length), 0);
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

// The run [first, *last] (the last piece of the unknowns from uMin on) grown over the rest of a
// click that decays smoothly: the decay fitted to what the interpolation `solution` takes away,
// followed to where it falls below `tailPower` times the model's error power, and the run
// interpolated again. Returns the first frame added (*last + 1 as it was when none).
std::int64_t ExtendOverTail(const float* x, std::int64_t uMin, std::int64_t first,
                            std::int64_t* last, std::int64_t lo, std::int64_t hi,
                            const LocalModel& model, const ClickRepairSettings& s,
                            std::vector<int>* index, int* m, Solution* solution) {
  const std::int64_t end = *last + 1;
  const auto length = static_cast<int>(end - first);
  if (s.tailGrow <= 0) return end;
  std::vector<double> power(static_cast<std::size_t>(length));
  for (int t = 0; t < length; ++t) {
    const std::int64_t n = first + t;
    const int j = (*index)[n - uMin];
    const double d = x[n] - solution->exact[j];
    power[t] = d * d + model.sigma2 * solution->variance[j];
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
  const std::int64_t more =
      std::min<std::int64_t>({follow, s.tailGrow, s.maxRun - length, hi - 1 - model.order - *last});
  if (more <= 0) return end;
  *last += more;
  index->resize(static_cast<std::size_t>(*last - uMin + 1));
  for (std::int64_t n = end; n <= *last; ++n) (*index)[n - uMin] = (*m)++;
  Solution grown;
  if (!SolveGap(x, uMin, *last, *index, *m, lo, hi, model, s.prior, &grown)) {
    *last = end - 1;
    index->resize(static_cast<std::size_t>(end - uMin));
    *m -= static_cast<int>(more);
    return end;
  }
  *solution = std::move(grown);
  return end;
}

}  // namespace

void CClickRepairer::Interpolate(int channel, std::vector<Span> spans) {
  float* x = m_x[channel].data() - m_base;  // indexed by absolute frame
  const std::int64_t lo = m_base;
  const std::int64_t hi = m_end;
  LocalModel model;
  Solution solution;
  std::vector<int> index;
  std::vector<float> y;
  int m = 0;
  bool joined = false;
  for (int round = 0;; ++round) {
    const std::int64_t uMin = spans.front().first;
    const std::int64_t uMax = spans.back().last;
    index.assign(static_cast<std::size_t>(uMax - uMin + 1), -1);
    m = 0;
    for (const Span& span : spans) {
      for (std::int64_t n = span.first; n <= span.last; ++n) index[n - uMin] = m++;
    }
    if (!FitAround(x, uMin, uMax, lo, hi, m_s, &model, m_scratch) ||
        !SolveGap(x, uMin, uMax, index, m, lo, hi, model, m_s.prior, &solution)) {
      ++m_stats.runsRejected;
      Note(channel, uMin, uMax, ClickRepairRun::Outcome::NoFit);
      return;
    }
    if (spans.size() > 1 && !joined &&
        solution.after > m_s.residualLimit * model.sigma2 * static_cast<double>(solution.rows) &&
        spans.back().last - spans.front().first + 1 <= m_s.maxRun) {
      // What lies between the runs does not fit either: one run over all of them.
      spans = {{spans.front().first, spans.back().last}};
      joined = true;
      continue;
    }
    if (round >= m_s.growRounds) break;
    // What the run did not take of the click shows in the errors just outside it, now that the
    // run is repaired: the last large backward error after it and the first large forward error
    // before it mark the click's true ends.
    const int q = model.order;
    const std::int64_t growRight =
        std::max<std::int64_t>(m_s.maxRun - (spans.back().last - spans.back().first + 1), 0);
    const std::int64_t growLeft =
        std::max<std::int64_t>(m_s.maxRun - (spans.front().last - spans.front().first + 1), 0);
    const std::int64_t from = std::max(uMin - growLeft - m_s.growGap - q, lo);
    const std::int64_t to = std::min(uMax + growRight + m_s.growGap + q + 1, hi);
    y.assign(x + from, x + to);
    float* yy = y.data() - from;
    for (std::int64_t n = uMin; n <= uMax; ++n) {
      if (index[n - uMin] >= 0) yy[n] = solution.values[index[n - uMin]];
    }
    const double limit = m_s.growThreshold * std::sqrt(model.sigma2);
    // Only errors that follow on from the run count: a click is one piece.
    std::int64_t newMax = uMax;
    for (std::int64_t n = uMax + 1;
         n <= uMax + growRight + m_s.growGap && n + q < to && n - newMax <= m_s.growGap; ++n) {
      double e = 0.0;
      for (int k = 0; k <= q; ++k) e += model.a[k] * yy[n + k];
      if (std::fabs(e) > limit) newMax = n;
    }
    std::int64_t newMin = uMin;
    const std::int64_t leftEnd =
        std::max(uMin - growLeft - m_s.growGap, std::max(from + q, m_emitted));
    for (std::int64_t n = uMin - 1; n >= leftEnd && newMin - n <= m_s.growGap; --n) {
      double e = 0.0;
      for (int k = 0; k <= q; ++k) e += model.a[k] * yy[n - k];
      if (std::fabs(e) > limit) newMin = n;
    }
    if (newMax == uMax && newMin == uMin) break;
    spans.front().first = newMin;
    spans.back().last = newMax;
    if (spans.front().last - spans.front().first + 1 > m_s.maxRun ||
        spans.back().last - spans.back().first + 1 > m_s.maxRun) {
      // The click is longer than the longest run that is repaired.
      ++m_stats.runsTooLong;
      Note(channel, newMin, newMax, ClickRepairRun::Outcome::TooLong);
      return;
    }
  }
  // A click that rings out smoothly leaves errors that stand out only while it is strong; the
  // decay that the interpolation takes away says how far it goes on.
  const std::int64_t tailFrom =
      ExtendOverTail(x, spans.front().first, spans.back().first, &spans.back().last, lo, hi, model,
                     m_s, &index, &m, &solution);
  // Kept only when the repair explains far more than the model's error would, measured against
  // the larger of the model's error power and what is left of the rows' errors.
  const double power = std::max(model.sigma2, solution.after / static_cast<double>(solution.rows));
  // And only when what the refined repair takes away is well above the error it is itself
  // expected to make: otherwise it would as likely add as remove.
  const std::int64_t uMin = spans.front().first;
  const double plainAfter = solution.after;
  // At the ends of the recording the interpolation has music on one side only and the model
  // cannot tell the music's own start from a click: there the plain interpolation must be
  // certain too, and no fall of the errors stands in for that.
  const bool oneSided = uMin < model.order || spans.back().last + model.order >= m_end;
  // What the repair takes away from the run's samples (squared).
  const auto removedBy = [&](const auto& repair) {
    double sum = 0.0;
    for (const Span& span : spans) {
      for (std::int64_t n = span.first; n <= span.last; ++n) {
        const double d = x[n] - repair.values[index[n - uMin]];
        sum += d * d;
      }
    }
    return sum;
  };
  const double plainRemoved = removedBy(solution);
  const bool plainUncertain = plainRemoved <= m_s.certainty * power * solution.traceOfInverse;
  const double errorScale =
      MeasureErrorScale(x, uMin, spans.back().last, lo, hi, model, m_s.prior, m_s.errorScale);
  Refine(x, uMin, spans.back().last, index, m, lo, hi, model, m_s.prior, m_s, errorScale,
         &solution);
  // What the repair would barely change at the end of that stretch keeps its value.
  const double keep = m_s.tailKeep * std::sqrt(model.sigma2);
  for (std::int64_t n = spans.back().last; n >= tailFrom; --n) {
    float& v = solution.values[index[n - uMin]];
    if (std::fabs(v - x[n]) > keep) break;
    v = x[n];
  }
  const double removed = removedBy(solution);
  const bool refinedUncertain = removed <= m_s.certainty * power * solution.traceOfInverse;
  const bool uncertain =
      oneSided ? plainUncertain || refinedUncertain
               : refinedUncertain &&
                     solution.before <= static_cast<double>(m_s.certainRatio) * plainAfter;
  const auto outcome =
      solution.before - plainAfter <= m_s.acceptRatio * static_cast<float>(m) * power
          ? ClickRepairRun::Outcome::SmallGain
      : uncertain ? ClickRepairRun::Outcome::Uncertain
      : plainAfter > m_s.residualLimit * model.sigma2 * static_cast<double>(solution.rows)
          ? ClickRepairRun::Outcome::PoorFit
          : ClickRepairRun::Outcome::Repaired;
  Note(channel, spans.front().first, spans.back().last, outcome);
  if (outcome != ClickRepairRun::Outcome::Repaired) {
    ++m_stats.runsRejected;
    return;
  }
  for (const Span& span : spans) {
    for (std::int64_t n = span.first; n <= span.last; ++n) {
      const float v = solution.values[index[n - uMin]];
      x[n] = v;
      m_pcm[static_cast<std::size_t>(2 * (n - m_base) + channel)] = static_cast<std::int16_t>(v);
    }
  }
  m_stats.runsRepaired += spans.size();
  m_stats.samplesRepaired += static_cast<std::uint64_t>(m);
}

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
  if (how != KnownRunRepair::Interpolated) {
    const double errorScale =
        MeasureErrorScale(x, first, last, lo, hi, model, s.prior, s.errorScale);
    if (how == KnownRunRepair::Refined) {
      Refine(x, first, last, index, m, lo, hi, model, s.prior, s, errorScale, &solution);
    } else {
      const double sigma2 = s.errorMargin * errorScale * model.sigma2;
      std::vector<double> weights(static_cast<std::size_t>(m));
      for (int j = 0; j < m; ++j) weights[j] = sigma2 / std::max(clickPower[j], 1e-6 * sigma2);
      if (!SolveGap(x, first, last, index, m, lo, hi, model, s.prior, &solution, &weights)) {
        return {};
      }
      for (int j = 0; j < m; ++j) {
        if (weights[j] > s.keepWeight) solution.values[j] = x[first + j];
      }
    }
  }
  return {solution.values.begin(), solution.values.end()};
}

}  // namespace orlaquin

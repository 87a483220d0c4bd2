// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/click_detect.h"

#include <algorithm>
#include <cmath>

#include "dsp/linear_prediction.h"

namespace orlaquin {
namespace {

// Median of the magnitudes in `values` (reordered).
float MedianMagnitude(std::vector<float>& values) {
  if (values.empty()) return 0.0f;
  for (float& v : values) v = std::fabs(v);
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

CClickDetector::CClickDetector(const ClickRepairSettings& settings)
    : m_s(settings),
      m_jointLimit2(settings.jointThreshold * settings.jointThreshold),
      m_burstLimit(settings.burstThreshold * settings.burstThreshold *
                   static_cast<float>(settings.burstWindow)) {}

std::array<std::vector<ClickSpan>, 2> CClickDetector::Find(const float* const x[2],
                                                           std::int64_t coreStart,
                                                           std::int64_t coreEnd, std::int64_t end,
                                                           std::int64_t firstFree) {
  const int p = m_s.detectOrder;
  m_coreStart = coreStart;
  m_coreEnd = coreEnd;
  m_errEnd = std::min(coreEnd + m_s.maxRun + p + 2 * m_s.pad + 2, end);
  m_end = end;
  m_firstFree = firstFree;
  m_forwardFrom = std::max<std::int64_t>(coreStart, p);
  m_backwardTo = std::min<std::int64_t>(m_errEnd, end - p);
  std::array<std::vector<ClickSpan>, 2> runs;
  const bool modelled[2] = {ModelChannel(0, x[0]), ModelChannel(1, x[1])};
  if (!modelled[0] && !modelled[1]) return runs;
  Normalise();
  SumBursts();
  for (int c = 0; c < 2; ++c) {
    if (modelled[c]) FindRuns(c, &runs[c]);
  }
  return runs;
}

// The block's errors on channel c. A channel without a model (digital silence: nothing to fit)
// keeps errors of zero at a scale of one, so that the other channel's joint test reads zeros
// from it.
bool CClickDetector::ModelChannel(int c, const float* x) {
  const auto count = static_cast<std::size_t>(m_errEnd - m_coreStart);
  m_ef[c].assign(count, 0.0f);
  m_eb[c].assign(count, 0.0f);
  m_em[c].assign(count, 0.0f);
  m_sigmaF[c] = m_sigmaB[c] = m_sigmaM[c] = 1.0f;
  double coef[64];
  if (!FitBlock(x, coef)) return false;
  float cf[64];
  for (int k = 1; k <= m_s.detectOrder; ++k) cf[k] = static_cast<float>(coef[k]);
  PredictionErrors(c, x, cf);
  m_sigmaF[c] = m_sigmaB[c] = RobustScale(c);
  ImpulseErrors(c, coef, cf);
  return true;
}

// The predictor fitted on the block around the core; false where there is too little to fit
// or nothing (digital silence).
bool CClickDetector::FitBlock(const float* x, double* coef) {
  const int p = m_s.detectOrder;
  const std::int64_t mid = m_coreStart + m_s.hop / 2;
  const std::int64_t fitFrom = std::max<std::int64_t>(mid - m_s.blockLength / 2, 0);
  const std::int64_t fitTo = std::min<std::int64_t>(mid + m_s.blockLength / 2, m_end);
  double r[64] = {};
  AddWindowedAutocorrelation(x + fitFrom, fitTo - fitFrom, p, r, m_scratch);
  return fitTo - fitFrom > 2 * p && !(Levinson(r, p, coef) < 0.0);
}

void CClickDetector::PredictionErrors(int c, const float* x, const float* cf) {
  const std::int64_t coreStart = m_coreStart;
  for (std::int64_t n = m_forwardFrom; n < m_errEnd; ++n) m_ef[c][n - coreStart] = x[n];
  for (std::int64_t n = coreStart; n < m_backwardTo; ++n) m_eb[c][n - coreStart] = x[n];
  for (int k = 1; k <= m_s.detectOrder; ++k) {
    const float a = cf[k];
    float* e = m_ef[c].data() - coreStart;
    for (std::int64_t n = m_forwardFrom; n < m_errEnd; ++n) e[n] -= a * x[n - k];
    float* b = m_eb[c].data() - coreStart;
    for (std::int64_t n = coreStart; n < m_backwardTo; ++n) b[n] -= a * x[n + k];
  }
}

// The block's robust error scale, from the core's forward errors: 1.4826 times their median
// magnitude, the deviation of Gaussian errors.
float CClickDetector::RobustScale(int c) {
  const std::vector<float>& ef = m_ef[c];
  const std::int64_t coreCount = m_coreEnd - m_coreStart;
  m_scratch.assign(ef.begin() + std::min(m_forwardFrom - m_coreStart, coreCount),
                   ef.begin() + coreCount);
  float mf = MedianMagnitude(m_scratch);
  if (!(mf > 0)) {
    // No forward errors here (the start of the recording): the backward ones instead. Both
    // have the same spread under the model, so one scale serves both.
    m_scratch.assign(m_eb[c].begin(),
                     m_eb[c].begin() + std::max<std::int64_t>(
                                           0, std::min(m_coreEnd, m_backwardTo) - m_coreStart));
    mf = MedianMagnitude(m_scratch);
  }
  // A floor of one quantisation step: digital silence has no error to measure against.
  return std::max(1.4826f * mf, 1.0f);
}

// The errors filtered by the predictor reversed: the least-squares estimate of an impulse at
// each sample, which gathers the whole trace an impulse leaves in the forward errors.
void CClickDetector::ImpulseErrors(int c, const double* coef, const float* cf) {
  const int p = m_s.detectOrder;
  const std::vector<float>& ef = m_ef[c];
  const std::vector<float>& eb = m_eb[c];
  std::vector<float>& em = m_em[c];
  const std::int64_t count = m_errEnd - m_coreStart;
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
  m_sigmaM[c] = m_sigmaF[c] * static_cast<float>(std::sqrt(gain));
  const auto stand = [&](std::int64_t i) {
    const std::int64_t n = m_coreStart + i;
    em[i] = n + p < m_end ? eb[i] * m_sigmaM[c] / m_sigmaB[c] : ef[i] * m_sigmaM[c] / m_sigmaF[c];
  };
  for (std::int64_t i = 0; i < std::min(count, p - m_coreStart); ++i) stand(i);
  for (std::int64_t i = std::max<std::int64_t>(mTo, 0); i < count; ++i) stand(i);
}

// Every error in units of its scale, as a magnitude.
void CClickDetector::Normalise() {
  const std::int64_t count = m_errEnd - m_coreStart;
  for (int c = 0; c < 2; ++c) {
    const float inverse[3] = {1.0f / m_sigmaF[c], 1.0f / m_sigmaB[c], 1.0f / m_sigmaM[c]};
    for (std::int64_t i = 0; i < count; ++i) {
      m_ef[c][i] = std::fabs(m_ef[c][i]) * inverse[0];
      m_eb[c][i] = std::fabs(m_eb[c][i]) * inverse[1];
      m_em[c][i] = std::fabs(m_em[c][i]) * inverse[2];
    }
  }
}

// The energy of the errors over a few samples, centred on each: a noise-like burst in loud
// music leaves several errors that each stay under the threshold but together stand out.
void CClickDetector::SumBursts() {
  const std::int64_t count = m_errEnd - m_coreStart;
  const int w = m_s.burstWindow;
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
}

// Whether the sample at block offset i of channel c may be a click's: its impulse error stands
// out alone, in a burst, or together with the other channel's.
bool CClickDetector::IsCandidate(int c, std::int64_t i) const {
  const float z = m_em[c][i];
  if (z > m_s.threshold) return true;
  if (m_s.burstWindow > 0 && z > m_s.burstFloor && m_burst[c][i] > m_burstLimit) return true;
  const float o = m_em[1 - c][i];
  return z > m_s.jointFloor && z * z + o * o > m_jointLimit2;
}

// The last candidate of the cluster that the candidate at i begins: candidates no further apart
// than the model's order.
std::int64_t CClickDetector::ClusterEnd(int c, std::int64_t i) const {
  const std::int64_t count = m_errEnd - m_coreStart;
  std::int64_t end = i;
  for (std::int64_t j = i + 1; j < count && j - end <= m_s.detectOrder; ++j) {
    if (IsCandidate(c, j)) end = j;
  }
  return end;
}

CClickDetector::Event CClickDetector::EventAt(int c, std::int64_t i) const {
  const std::int64_t count = m_errEnd - m_coreStart;
  const float edge = m_s.edgeThreshold;
  Event event{i, ClusterEnd(c, i)};
  for (std::int64_t j = event.c0; j <= event.c1; ++j) {
    if (event.first < 0 && m_ef[c][j] > edge) event.first = j;
    if (m_eb[c][j] > edge) event.last = j;
  }
  if (event.first >= 0 && event.last < event.first) {
    // Only the click's start stood out (a long click fits the block's model inside): its end
    // is the next cluster that follows within the longest run.
    const std::int64_t reach = event.first + m_s.maxRun + m_s.detectOrder;
    std::int64_t j = event.c1 + 1;
    while (j < count && j <= reach && !IsCandidate(c, j)) ++j;
    if (j < count && j <= reach) {
      event.c1 = ClusterEnd(c, j);
      for (std::int64_t k = j; k <= event.c1; ++k) {
        if (m_eb[c][k] > edge) event.last = k;
      }
    }
  }
  return event;
}

// The run an event asks to repair, in absolute frames, padded.
ClickSpan CClickDetector::RunOf(const Event& event) const {
  const int p = m_s.detectOrder;
  const std::int64_t a0 = m_coreStart + event.c0, a1 = m_coreStart + event.c1;
  // Where one of the errors cannot be had (the ends of the recording) the event's own end
  // stands in for it.
  std::int64_t first = (event.first < 0 || a0 < p) ? a0 : m_coreStart + event.first;
  std::int64_t last = (event.last < 0 || a1 + p >= m_end) ? a1 : m_coreStart + event.last;
  if (first > last) {
    first = a0;
    last = a1;
  }
  return {std::max<std::int64_t>({first - m_s.pad, 0, m_firstFree}),
          std::min<std::int64_t>(last + m_s.pad, m_end - 1)};
}

// The runs of channel c whose events begin in the core and after the runs found before.
void CClickDetector::FindRuns(int c, std::vector<ClickSpan>* runs) {
  const std::int64_t coreCount = m_coreEnd - m_coreStart;
  std::int64_t i = std::max(m_coreStart, m_claimed[c]) - m_coreStart;
  while (i < coreCount) {
    if (!IsCandidate(c, i)) {
      ++i;
      continue;
    }
    const Event event = EventAt(c, i);
    const ClickSpan run = RunOf(event);
    if (!runs->empty() && run.first <= runs->back().last + 1 + m_s.mergeGap) {
      runs->back().last = std::max(runs->back().last, run.last);
    } else {
      runs->push_back(run);
    }
    m_claimed[c] = m_coreStart + event.c1 + 1;
    i = event.c1 + 1;
  }
}

}  // namespace orlaquin

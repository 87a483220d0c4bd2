// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/peak_meter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlaquin {

namespace {

constexpr float kNoMeasurement = -144.0f;
// The fewest slots (2560 frames) that a peak reading or a histogram entry spans.
constexpr int kPeakSlotsAtLeast = 10;
constexpr int kHoldSlots = PeakMeter::kSlotCount - 1;  // the oldest slot is about to be reused

// Zero gives minus infinity, which is how silence reads.
inline float ToDb(float value) { return 20.0f * std::log10(value); }

// Keeps the current value when the candidate is NaN, exactly as the vector maximum below does.
inline float Raise(float peak, float candidate) { return candidate > peak ? candidate : peak; }

}  // namespace

namespace peak_search {

void FindPeaksPlain(const float* samples, std::size_t frameCount, float* left, float* right) {
  float l = *left;
  float r = *right;
  for (std::size_t i = 0; i < frameCount; ++i) {
    l = Raise(l, std::fabs(samples[2 * i]));
    r = Raise(r, std::fabs(samples[2 * i + 1]));
  }
  *left = l;
  *right = r;
}

void FindPeaks(const float* samples, std::size_t frameCount, float* left, float* right) {
#if defined(__SSE2__)
  // A frame is 8 bytes, so only an address that is a multiple of 8 can reach 16-byte alignment,
  // and it gets there after at most one frame.
  const auto address = reinterpret_cast<std::uintptr_t>(samples);
  if (address % 8 != 0 || frameCount < 4) {
    // Frames that can never reach a 16-byte boundary, or too few to bother.
    FindPeaksPlain(samples, frameCount, left, right);
    return;
  }
  std::size_t lead = (address % 16 == 0) ? 0 : 1;
  FindPeaksPlain(samples, lead, left, right);
  const float* p = samples + 2 * lead;
  // Each aligned 16-byte load holds two frames, and two accumulators take turns so that
  // consecutive maxima do not wait on each other. For example, 7 frames at an address 8 bytes past
  // a boundary give 1 lead frame and 3 pairs (two in the loop, one after it), with no frame left
  // over.
  const std::size_t pairs = (frameCount - lead) / 2;
  // Clearing the sign bit of each float gives its absolute value.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  // Lanes: left, right, left, right. max(candidate, peak) keeps the peak when the candidate is NaN.
  __m128 peak = _mm_setr_ps(*left, *right, *left, *right);
  __m128 peakB = peak;
  std::size_t i = 0;
  for (; i + 2 <= pairs; i += 2) {
    peak = _mm_max_ps(_mm_and_ps(_mm_load_ps(p + 4 * i), magnitude), peak);
    peakB = _mm_max_ps(_mm_and_ps(_mm_load_ps(p + 4 * i + 4), magnitude), peakB);
  }
  if (i < pairs) peak = _mm_max_ps(_mm_and_ps(_mm_load_ps(p + 4 * i), magnitude), peak);
  peak = _mm_max_ps(peakB, peak);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, peak);
  // Folds the two frames held in each vector into one left peak and one right peak.
  float l = std::max(lanes[0], lanes[2]);
  float r = std::max(lanes[1], lanes[3]);
  FindPeaksPlain(p + 4 * pairs, frameCount - lead - 2 * pairs, &l, &r);
  *left = l;
  *right = r;
#else
  FindPeaksPlain(samples, frameCount, left, right);
#endif
}

}  // namespace peak_search

void CVuHistogram::Add(float left, float right) {
  // Silence has no level; anything not positive (only possible from outside the meter) neither.
  if (!(left > 0.0f) || !(right > 0.0f)) return;
  // Levels above 0 dB are held at 0, and anything below -120 goes into the lowest bin. Bins are
  // indexed from -120, so bin + 120 runs from 0 to 120; for example, -0.3 dB plus 0.5 is 0.2,
  // which lands in bin 0.
  float d = std::max(ToDb(left), ToDb(right));
  if (d > 0.0f) d = 0.0f;
  if (d > m_highest) m_highest = d;
  const float rounded = d + 0.5f;
  const int bin = rounded < -120.0f ? -120 : static_cast<int>(rounded);
  ++m_counts[static_cast<std::size_t>(bin + 120)];
  ++m_total;
}

void CVuHistogram::Summarise(float* peakDb, float* floorDb) const {
  // lowest stays 0 until a non-empty bin is found, and the ascending scan leaves top at the
  // highest one. With bins from -60 to -10 the spread is min(10, 8) = 8, giving a floor of -52;
  // when empty, -120 minus 0 gives a spread of -24.
  int lowest = 0;
  int top = -120;
  for (int db = -120; db <= 0; ++db) {
    if (m_counts[static_cast<std::size_t>(db + 120)] == 0) continue;
    top = db;
    if (lowest == 0) lowest = db;
  }
  const float spread = std::min(static_cast<float>(top - lowest) * 0.2f, 8.0f);
  if (floorDb != nullptr) *floorDb = static_cast<float>(lowest) + spread;
  if (peakDb != nullptr) *peakDb = m_highest;
}

HRESULT PeakMeter::Process(const float* samples, std::size_t byteCount, bool recording) {
  // A frame is two 4-byte floats; a null pointer is accepted only when no whole frame is passed.
  std::size_t remaining = byteCount / 8;
  if (samples == nullptr && remaining != 0) return E_INVALIDARG;
  CSingleThreadLock lock(m_lock);
  const float* chunk = samples;
  while (remaining > 0) {
    const std::size_t n = std::min(remaining, static_cast<std::size_t>(m_framesLeft));
    peak_search::FindPeaks(chunk, n, &m_leftPeaks[m_currentSlot], &m_rightPeaks[m_currentSlot]);
    chunk += 2 * n;
    m_framesLeft -= static_cast<std::int32_t>(n);
    remaining -= n;
    // The slot is complete. While recording, the maximum of this slot and the 9 before it goes to
    // the histogram; then the next slot, the oldest, is cleared and reused.
    if (m_framesLeft == 0) {
      if (recording) {
        float e = 0.0f;
        float d = 0.0f;
        for (int k = 0; k < kPeakSlotsAtLeast; ++k) {
          // Adding kSlotCount keeps the index non-negative when the slot number wraps.
          const int slot = (m_currentSlot - k + kSlotCount) % kSlotCount;
          e = std::max(e, m_leftPeaks[slot]);
          d = std::max(d, m_rightPeaks[slot]);
        }
        m_histogram.Add(e, d);
      }
      m_framesLeft = kSlotFrames;
      m_currentSlot = (m_currentSlot + 1) % kSlotCount;
      m_leftPeaks[m_currentSlot] = 0.0f;
      m_rightPeaks[m_currentSlot] = 0.0f;
    }
  }
  return S_OK;
}

HRESULT PeakMeter::Read(float* leftPeak, float* rightPeak, float* leftHold, float* rightHold,
                        int measuring) {
  float levels[4] = {kNoMeasurement, kNoMeasurement, kNoMeasurement, kNoMeasurement};
  if (measuring != 0) {
    CSingleThreadLock lock(m_lock);
    const int c = m_currentSlot;
    // k counts the slots since the previous read, across the wrap: a last read at 250 and a
    // current slot of 4 give 10. It is clamped to 10 through 256, while the loop looks back at
    // most 255 slots, the current partial one included.
    int k = c - m_lastReadSlot;
    if (c < m_lastReadSlot) k += kSlotCount;
    k = std::clamp(k, kPeakSlotsAtLeast, kSlotCount);
    float peak[2] = {0.0f, 0.0f};
    float hold[2] = {0.0f, 0.0f};
    for (int i = 0; i < kHoldSlots; ++i) {
      const int slot = (c - i + kSlotCount) % kSlotCount;
      if (i < k) {
        peak[0] = std::max(peak[0], m_leftPeaks[slot]);
        peak[1] = std::max(peak[1], m_rightPeaks[slot]);
      }
      hold[0] = std::max(hold[0], m_leftPeaks[slot]);
      hold[1] = std::max(hold[1], m_rightPeaks[slot]);
    }
    m_lastReadSlot = c;
    levels[0] = ToDb(peak[0]);
    levels[1] = ToDb(peak[1]);
    levels[2] = ToDb(hold[0]);
    levels[3] = ToDb(hold[1]);
  }
  if (leftPeak != nullptr) *leftPeak = levels[0];
  if (rightPeak != nullptr) *rightPeak = levels[1];
  if (leftHold != nullptr) *leftHold = levels[2];
  if (rightHold != nullptr) *rightHold = levels[3];
  return S_OK;
}

void PeakMeter::GetHistogramLevels(float* peakDb, float* floorDb) {
  CSingleThreadLock lock(m_lock);
  m_histogram.Summarise(peakDb, floorDb);
}

PeakMeter::Snapshot PeakMeter::TakeSnapshot() {
  CSingleThreadLock lock(m_lock);
  return {m_leftPeaks, m_rightPeaks, m_currentSlot, m_framesLeft};
}

}  // namespace orlaquin

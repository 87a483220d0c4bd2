// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/single_thread.h"
#include "base/status.h"

namespace orlaquin {

// The levels of a recording, one per completed 256-frame slot, counted in whole-dB bins from
// -120 to 0 dB; gives the recording's peak and an estimate of its floor.
// Not thread-safe by itself: the meter touches it only under its lock. Add is real-time safe.
class CVuHistogram {
 public:
  virtual ~CVuHistogram() = default;

  // Counts the louder of the two linear peaks; ignored when either is exactly 0. Real-time safe.
  void Add(float left, float right);

  // Peak: the highest level counted (-120 when empty). Floor: the lowest level counted raised by
  // a fifth of the range of levels, at most 8 dB (-24 when empty).
  void Summarise(float* peakDb, float* floorDb) const;

  std::uint64_t Count(int db) const { return m_counts[static_cast<std::size_t>(db + 120)]; }
  std::uint64_t Total() const { return m_total; }

 private:
  std::array<std::uint64_t, 121> m_counts{};
  std::uint64_t m_total = 0;
  float m_highest = -120.0f;
};

// Live peak meters of a stereo float stream (full scale +-1.0): the peak of every 256-frame slot
// over the last 256 slots, read as the peak since the previous read (at least 10 slots) and a
// hold over the last 255 slots; while recording, every completed slot also feeds the histogram.
// Thread contract: Process runs on the capture thread, Read and GetHistogramLevels on the
// user-interface thread; each holds the meter's lock for its whole (short, allocation-free)
// work, so Process may wait for at most one Read.
class PeakMeter {
 public:
  static constexpr int kSlotFrames = 256;
  static constexpr int kSlotCount = 256;

  PeakMeter() = default;
  PeakMeter(const PeakMeter&) = delete;
  PeakMeter& operator=(const PeakMeter&) = delete;

  // Measures byteCount / 8 interleaved stereo float frames. Capture thread: no allocation, no
  // I/O; takes the meter's lock (held elsewhere only for a Read).
  HRESULT Process(const float* samples, std::size_t byteCount, bool recording);

  // Levels in dB for the meters; all four -144 (and S_OK) when measuring is 0. Silence reads as
  // minus infinity.
  HRESULT Read(float* leftPeak, float* rightPeak, float* leftHold, float* rightHold, int measuring);

  // The histogram's Summarise: the recording's peak and floor in dB.
  void GetHistogramLevels(float* peakDb, float* floorDb);

  // A consistent copy of the rings and the slot position, for diagnostics and tests.
  struct Snapshot {
    std::array<float, kSlotCount> leftPeaks;
    std::array<float, kSlotCount> rightPeaks;
    int currentSlot;
    int framesLeft;
  };
  Snapshot TakeSnapshot();

 private:
  std::array<float, kSlotCount> m_leftPeaks{};
  std::array<float, kSlotCount> m_rightPeaks{};
  std::int32_t m_framesLeft = kSlotFrames;
  std::int32_t m_currentSlot = 0;
  std::int32_t m_lastReadSlot = 0;
  CSingleThreadToken m_lock;
  CVuHistogram m_histogram;
};

namespace peak_search {
// The largest absolute left and right samples of frameCount interleaved stereo frames, starting
// from the given values; NaN samples are ignored. Real-time safe.
void FindPeaks(const float* samples, std::size_t frameCount, float* left, float* right);
// The same without vector instructions; gives exactly the same results.
void FindPeaksPlain(const float* samples, std::size_t frameCount, float* left, float* right);
}  // namespace peak_search

}  // namespace orlaquin

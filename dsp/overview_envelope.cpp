// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/overview_envelope.h"

#include <algorithm>

namespace orlaquin {

namespace {

// The bytes of audio in one 100 ms window; the constructor sizes the ring by it.
constexpr std::uint64_t kWindowBytes =
    std::uint64_t{OverviewEnvelope::kWindowFrames} * kCaptureFrameBytes;

// |sample| without overflow: -32768 gives 32768.
inline std::uint16_t Magnitude(std::int16_t sample) {
  const std::int32_t value = sample;
  return static_cast<std::uint16_t>(value < 0 ? -value : value);
}

}  // namespace

// Capacity rounds up so that a last, shorter window still has a slot. At least one value is
// allocated, so m_peaks always points somewhere, while a capacity of 0 sends every window to
// m_dropped.
OverviewEnvelope::OverviewEnvelope(std::uint64_t maxDataBytes)
    : m_capacity(static_cast<std::size_t>((maxDataBytes + kWindowBytes - 1) / kWindowBytes)),
      m_peaks(std::make_unique<std::uint16_t[]>(std::max<std::size_t>(m_capacity, 1))) {}

void OverviewEnvelope::Reset() {
  m_windowFill = 0;
  m_windowPeak = 0;
  m_written = 0;
  m_completed = false;
  m_count.store(0, std::memory_order_relaxed);
  m_frames.store(0, std::memory_order_relaxed);
  m_dropped.store(0, std::memory_order_relaxed);
}

void OverviewEnvelope::Publish(std::uint16_t peak) {
  if (m_written < m_capacity) {
    m_peaks[m_written] = peak;
    ++m_written;
    // The value is in place before a reader can see the count that covers it.
    m_count.store(m_written, std::memory_order_release);
  } else {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
  }
}

void OverviewEnvelope::Process(const std::int16_t* frames, std::size_t frameCount) {
  if (m_completed) return;
  // Fill and peak are kept in locals during the block and stored back at the end, so a window may
  // span several calls.
  std::uint32_t fill = m_windowFill;
  std::uint16_t peak = m_windowPeak;
  std::size_t i = 0;
  while (i < frameCount) {
    // A block is split at window ends: with 4000 of 4410 frames filled and 1000 arriving, 410
    // complete the window and the other 590 start the next one.
    const std::size_t take = std::min<std::size_t>(frameCount - i, kWindowFrames - fill);
    const std::int16_t* sample = frames + 2 * i;
    for (std::size_t n = 0; n < 2 * take; ++n) peak = std::max(peak, Magnitude(sample[n]));
    fill += static_cast<std::uint32_t>(take);
    i += take;
    if (fill == kWindowFrames) {
      // Frames are counted before the count is published, so FrameCount covers only completed
      // windows until Complete adds the last, partial one.
      m_frames.fetch_add(kWindowFrames, std::memory_order_release);
      Publish(peak);
      fill = 0;
      peak = 0;
    }
  }
  m_windowFill = fill;
  m_windowPeak = peak;
}

void OverviewEnvelope::Complete() {
  if (m_completed) return;
  m_completed = true;
  if (m_windowFill == 0) return;
  m_frames.fetch_add(m_windowFill, std::memory_order_release);
  Publish(m_windowPeak);
  m_windowFill = 0;
  m_windowPeak = 0;
}

// The count is loaded once, and every value below it is final, so the copy stays consistent while
// the writer goes on.
std::size_t OverviewEnvelope::Read(std::size_t first, std::vector<std::uint16_t>* out) const {
  const std::size_t count = Count();
  out->clear();
  if (first >= count) return 0;
  out->assign(m_peaks.get() + first, m_peaks.get() + count);
  return count - first;
}

std::vector<std::uint16_t> OverviewEnvelope::Snapshot() const {
  std::vector<std::uint16_t> peaks;
  Read(0, &peaks);
  return peaks;
}

}  // namespace orlaquin

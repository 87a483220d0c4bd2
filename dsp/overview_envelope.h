// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/wave_format.h"
#include "audio/wave_writer.h"

namespace orlaquin {

// A compact picture of a whole recording, kept while it is made: the peak of every 100 ms of the
// recorded capture-format audio (the larger magnitude of either channel, 0 to 32768), so that a
// page can draw an hour (36,000 values) without reading the file.
//
// Thread contract: thread-safe provided only one thread writes (Process, then Complete) and any
// number of threads read (Count, Read). The writer stores a value and then publishes the new
// count (release); a reader loads the count (acquire) and reads only values below it, which are
// never written again. Reset and the constructor run while no thread writes or reads.
class OverviewEnvelope {
 public:
  // 100 ms of the capture format.
  static constexpr std::uint32_t kWindowFrames = kCaptureFrameRate / 10;

  // Room for a recording of `maxDataBytes` bytes of capture-format audio (by default the
  // longest a WAV file can hold, about 6.76 hours: 243,500 values); allocated here, never later.
  // Windows beyond that are counted in DroppedWindows but not kept.
  explicit OverviewEnvelope(std::uint64_t maxDataBytes = CWaveWriter::kMaxDataBytes);
  OverviewEnvelope(const OverviewEnvelope&) = delete;
  OverviewEnvelope& operator=(const OverviewEnvelope&) = delete;

  // Empties the envelope for a new recording. Not real-time safe as a contract (no reader or
  // writer may run), though it allocates nothing.
  void Reset();

  // Adds frameCount interleaved stereo 16-bit frames, in recording order; publishes each
  // completed 100 ms window. RT safe: no lock, no allocation, no I/O.
  void Process(const std::int16_t* frames, std::size_t frameCount);

  // Publishes the window begun but not completed (the last, shorter one), if any frames are in
  // it. The writer's last call: after it Process adds nothing. RT safe.
  void Complete();

  // The windows published so far; any thread. RT safe.
  std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
  // The number of values the envelope can hold.
  std::size_t Capacity() const { return m_capacity; }
  // Completed windows that found no room (a recording longer than the capacity).
  std::uint64_t DroppedWindows() const { return m_dropped.load(std::memory_order_relaxed); }
  // Frames added so far, published with the count; any thread.
  std::uint64_t FrameCount() const { return m_frames.load(std::memory_order_acquire); }

  // The peak of published window `index` (below Count()). Any thread; RT safe.
  std::uint16_t Peak(std::size_t index) const { return m_peaks[index]; }
  // Copies the published windows from `first` on into `out` (replacing its contents) and
  // returns how many; any thread. Not real-time safe (allocates `out`).
  std::size_t Read(std::size_t first, std::vector<std::uint16_t>* out) const;
  // Every published window. Not real-time safe.
  std::vector<std::uint16_t> Snapshot() const;

 private:
  void Publish(std::uint16_t peak);

  std::size_t m_capacity;
  std::unique_ptr<std::uint16_t[]> m_peaks;
  // Writer's own state.
  std::uint32_t m_windowFill = 0;  // frames in the window being measured
  std::uint16_t m_windowPeak = 0;
  std::size_t m_written = 0;  // the writer's copy of m_count
  bool m_completed = false;
  // Published.
  std::atomic<std::size_t> m_count{0};
  std::atomic<std::uint64_t> m_frames{0};
  std::atomic<std::uint64_t> m_dropped{0};

  static_assert(std::atomic<std::size_t>::is_always_lock_free);
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

}  // namespace orlaquin

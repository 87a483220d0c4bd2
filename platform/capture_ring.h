// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/status.h"

namespace orlaquin {

// The looping capture ring behind a capture buffer: the sound server's thread appends, one
// capture thread reads in place through Lock/Unlock. Thread-safe provided only one thread writes
// and only one thread reads. Data that finds no free space is dropped and counted, never written
// over unread data; one frame always stays free, because a full ring would put the read position
// on the reader's cursor and read as empty.
class CaptureRing {
 public:
  // `frameBytes` is the unit in which data is dropped, so that a loss never splits a frame.
  CaptureRing(std::uint32_t size, std::uint32_t frameBytes);
  CaptureRing(const CaptureRing&) = delete;
  CaptureRing& operator=(const CaptureRing&) = delete;

  std::uint32_t Size() const { return m_size; }

  // Producer. Real-time safe: no allocation, no lock, no I/O. Appends what fits (whole frames)
  // and counts the rest as lost; returns the bytes stored.
  std::uint32_t Write(const void* data, std::uint32_t bytes);
  // Producer. Real-time safe. Bytes a Write could store now.
  std::uint32_t FreeBytes() const;
  // Producer. Real-time safe. Counts bytes that never arrived (a hole in the stream).
  void CountLost(std::uint64_t bytes);

  // Consumer. Real-time safe. The ring offset just past the last byte written.
  std::uint32_t ReadPosition() const;
  // Consumer. Real-time safe. Hands out `bytes` unread bytes at `offset` in one or two pieces;
  // fails with E_INVALIDARG unless `offset` is where the reader stands and that much is unread.
  HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, const void** part1, std::uint32_t* bytes1,
               const void** part2, std::uint32_t* bytes2);
  // Consumer. Real-time safe. Gives the locked bytes back for reuse.
  HRESULT Unlock(const void* part1, std::uint32_t bytes1, const void* part2, std::uint32_t bytes2);

  // Either thread.
  std::uint64_t Lost() const { return m_lost.load(std::memory_order_relaxed); }
  std::uint64_t WrittenTotal() const { return m_written.load(std::memory_order_acquire); }
  std::uint64_t ReadTotal() const { return m_read.load(std::memory_order_acquire); }

 private:
  const std::uint32_t m_size;
  const std::uint32_t m_frameBytes;
  const std::unique_ptr<std::uint8_t[]> m_data;
  // Totals since creation; only the producer stores m_written, only the consumer m_read.
  std::atomic<std::uint64_t> m_written{0};
  std::atomic<std::uint64_t> m_read{0};
  std::atomic<std::uint64_t> m_lost{0};
  // Consumer-only: the range currently locked.
  bool m_locked = false;
  std::uint32_t m_lockedBytes = 0;
};

}  // namespace orlaquin

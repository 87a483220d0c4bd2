// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/status.h"

namespace orlaquin {

// The looping playback ring behind a playback buffer, modelled on a hardware buffer: the sound
// server's thread takes bytes at the play cursor whether or not anything new was written there,
// and one writer thread fills ahead of it through Lock/Unlock. Thread-safe provided only one
// thread writes and only one thread (the server's) takes.
//
// The writer may only lock bytes it has not handed over yet (at or past the end of its last
// unlocked range) and within one ring length of the cursor, so the two threads never touch the
// same bytes. Bytes the server takes are cleared behind it, so a gap the writer skipped plays as
// silence rather than as a stale second of old audio.
class PlaybackRing {
 public:
  explicit PlaybackRing(std::uint32_t size);
  PlaybackRing(const PlaybackRing&) = delete;
  PlaybackRing& operator=(const PlaybackRing&) = delete;

  std::uint32_t Size() const { return m_size; }

  // Writer. Real-time safe. The ring offset of the next byte the server takes.
  std::uint32_t Cursor() const;
  // Writer. Real-time safe. Hands out `bytes` bytes at `offset` (read as the first such offset at
  // or after the cursor) in one or two pieces; E_FAIL when that range was already handed to the
  // server or reaches a full ring past the cursor.
  HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
               void** part2, std::uint32_t* bytes2);
  // Writer. Real-time safe. Hands the locked range to the server.
  HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2);

  // Server thread. Real-time safe. Copies `bytes` bytes from the cursor to `out` (silence where
  // nothing was handed over) and advances the cursor.
  void Take(void* out, std::uint32_t bytes);

  std::uint64_t TakenTotal() const { return m_taken.load(std::memory_order_acquire); }

 private:
  const std::uint32_t m_size;
  const std::unique_ptr<std::uint8_t[]> m_data;
  std::atomic<std::uint64_t> m_taken{0};      // stored by the server thread only
  std::atomic<std::uint64_t> m_published{0};  // stored by the writer only: end of handed-over data
  // Writer-only: the range currently locked, as totals.
  bool m_locked = false;
  std::uint64_t m_lockStart = 0;
  std::uint32_t m_lockBytes = 0;
};

}  // namespace orlaquin

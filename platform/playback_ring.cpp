// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/playback_ring.h"

#include <algorithm>
#include <cstring>

namespace orlaquin {

// The array is value-initialised, so the ring starts as silence. The size must not be zero, since
// every position is taken modulo it.
PlaybackRing::PlaybackRing(std::uint32_t size) : m_size(size), m_data(new std::uint8_t[size]()) {}

std::uint32_t PlaybackRing::Cursor() const {
  return static_cast<std::uint32_t>(m_taken.load(std::memory_order_acquire) % m_size);
}

HRESULT PlaybackRing::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                           std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) {
  if (!part1 || !bytes1 || !part2 || !bytes2 || offset >= m_size || bytes > m_size || m_locked) {
    return E_INVALIDARG;
  }
  const std::uint64_t taken = m_taken.load(std::memory_order_acquire);
  const std::uint64_t published = m_published.load(std::memory_order_relaxed);
  const auto cursor = static_cast<std::uint32_t>(taken % m_size);
  // Converts the ring offset into a running total at or after the cursor. For example, with size
  // 100 and taken 250 (cursor 50), offset 30 gives start 250 + 80 = 330.
  const std::uint64_t start = taken + (offset + m_size - cursor) % m_size;
  // Continuing that example, 20 bytes end at 350 = taken + size and pass, while 21 fail.
  if (start < published || start + bytes > taken + m_size) return E_FAIL;
  // The first piece runs to the end of the array; the rest wraps to its start.
  const std::uint32_t first = std::min(bytes, m_size - offset);
  *part1 = m_data.get() + offset;
  *bytes1 = first;
  *part2 = bytes > first ? m_data.get() : nullptr;
  *bytes2 = bytes - first;
  m_locked = true;
  m_lockStart = start;
  m_lockBytes = bytes;
  return S_OK;
}

HRESULT PlaybackRing::Unlock(void*, std::uint32_t bytes1, void*, std::uint32_t bytes2) {
  if (!m_locked) return E_INVALIDARG;
  m_locked = false;
  const std::uint32_t written = std::min(bytes1 + bytes2, m_lockBytes);
  // Release pairs with Take's acquire, so the written bytes are visible before the new end is. An
  // empty unlock publishes nothing.
  if (written > 0) m_published.store(m_lockStart + written, std::memory_order_release);
  return S_OK;
}

void PlaybackRing::Take(void* out, std::uint32_t bytes) {
  auto* dst = static_cast<std::uint8_t*>(out);
  const std::uint64_t published = m_published.load(std::memory_order_acquire);
  std::uint64_t taken = m_taken.load(std::memory_order_relaxed);
  const std::uint64_t end = taken + bytes;
  // Handed-over bytes are copied out and cleared; past them the ring plays silence.
  while (taken < end) {
    const auto at = static_cast<std::uint32_t>(taken % m_size);
    // Stops each piece at the published end, so data and silence are never mixed in one piece.
    const std::uint64_t limit = taken < published ? std::min(published, end) : end;
    const auto piece =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(limit - taken, m_size - at));
    if (taken < published) {
      std::memcpy(dst, m_data.get() + at, piece);
      // Clearing here lets a range the writer later skips play as silence.
      std::memset(m_data.get() + at, 0, piece);
    } else {
      std::memset(dst, 0, piece);
    }
    dst += piece;
    taken += piece;
  }
  m_taken.store(taken, std::memory_order_release);
}

}  // namespace orlaquin

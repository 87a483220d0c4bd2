// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture_ring.h"

#include <algorithm>
#include <cstring>

namespace orlaquin {

// Clamping frameBytes to at least 1 keeps the modulo in Write and FreeBytes from dividing by zero;
// the "()" zero-fills the buffer.
CaptureRing::CaptureRing(std::uint32_t size, std::uint32_t frameBytes)
    : m_size(size),
      m_frameBytes(std::max<std::uint32_t>(1, frameBytes)),
      m_data(new std::uint8_t[size]()) {}

std::uint32_t CaptureRing::Write(const void* data, std::uint32_t bytes) {
  const std::uint64_t written = m_written.load(std::memory_order_relaxed);
  const std::uint64_t read = m_read.load(std::memory_order_acquire);
  // Both totals are 64-bit and only grow, so their difference is the unread byte count however
  // often the ring has wrapped.
  const std::uint64_t used = written - read;
  // One frame is held back: size 4096 with frameBytes 4 gives capacity 4092, and a ring no larger
  // than a frame stores nothing.
  const std::uint64_t capacity = m_size > m_frameBytes ? m_size - m_frameBytes : 0;
  std::uint64_t room = capacity > used ? capacity - used : 0;
  std::uint32_t take = bytes;
  if (take > room) {
    // Room is cut to whole frames only when the data does not fit: room 10, frameBytes 4 and 12
    // bytes offered store 8 and count 4 as lost.
    room -= room % m_frameBytes;
    take = static_cast<std::uint32_t>(room);
    m_lost.fetch_add(bytes - take, std::memory_order_relaxed);
  }
  const auto* src = static_cast<const std::uint8_t*>(data);
  const auto at = static_cast<std::uint32_t>(written % m_size);
  const std::uint32_t first = std::min(take, m_size - at);
  std::memcpy(m_data.get() + at, src, first);
  // The part past the ring's end goes to its start; with no wrap this copies zero bytes.
  std::memcpy(m_data.get(), src + first, take - first);
  // The release store makes the copied bytes visible before a consumer's acquire load can see the
  // new total.
  m_written.store(written + take, std::memory_order_release);
  return take;
}

std::uint32_t CaptureRing::FreeBytes() const {
  const std::uint64_t used =
      m_written.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire);
  const std::uint64_t capacity = m_size > m_frameBytes ? m_size - m_frameBytes : 0;
  const std::uint64_t room = capacity > used ? capacity - used : 0;
  return static_cast<std::uint32_t>(room - room % m_frameBytes);
}

void CaptureRing::CountLost(std::uint64_t bytes) {
  m_lost.fetch_add(bytes, std::memory_order_relaxed);
}

std::uint32_t CaptureRing::ReadPosition() const {
  return static_cast<std::uint32_t>(m_written.load(std::memory_order_acquire) % m_size);
}

HRESULT CaptureRing::Lock(std::uint32_t offset, std::uint32_t bytes, const void** part1,
                          std::uint32_t* bytes1, const void** part2, std::uint32_t* bytes2) {
  if (!part1 || !bytes1 || !part2 || !bytes2) return E_INVALIDARG;
  const std::uint64_t read = m_read.load(std::memory_order_relaxed);
  const std::uint64_t written = m_written.load(std::memory_order_acquire);
  // Anything else would hand out bytes the server may be writing.
  if (m_locked || offset != read % m_size || bytes > written - read) return E_INVALIDARG;
  // A range crossing the end is split: offset 4000 and 200 bytes in a 4096-byte ring give 96 bytes
  // at the offset and 104 at the start.
  const std::uint32_t first = std::min(bytes, m_size - offset);
  *part1 = m_data.get() + offset;
  *bytes1 = first;
  *part2 = bytes > first ? m_data.get() : nullptr;
  *bytes2 = bytes - first;
  m_locked = true;
  m_lockedBytes = bytes;
  return S_OK;
}

HRESULT CaptureRing::Unlock(const void*, std::uint32_t bytes1, const void*, std::uint32_t bytes2) {
  if (!m_locked) return E_INVALIDARG;
  m_locked = false;
  // Capping at the locked amount keeps m_read from passing m_written whatever sizes are passed
  // back; the pointers are ignored.
  const std::uint32_t consumed = std::min(bytes1 + bytes2, m_lockedBytes);
  m_read.store(m_read.load(std::memory_order_relaxed) + consumed, std::memory_order_release);
  return S_OK;
}

}  // namespace orlaquin

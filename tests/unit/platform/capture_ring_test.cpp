// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace orlaquin {
namespace {

std::vector<std::uint8_t> Bytes(std::uint8_t first, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Reads everything unread the way the capture thread does and returns it.
std::vector<std::uint8_t> Drain(CaptureRing& ring, std::uint32_t* cursor, int* pieces = nullptr) {
  std::uint32_t end = ring.ReadPosition();
  if (end < *cursor) end += ring.Size();
  const std::uint32_t available = end - *cursor;
  std::vector<std::uint8_t> out;
  if (available == 0) return out;
  const void* p1;
  const void* p2;
  std::uint32_t b1, b2;
  EXPECT_EQ(ring.Lock(*cursor, available, &p1, &b1, &p2, &b2), S_OK);
  out.insert(out.end(), static_cast<const std::uint8_t*>(p1),
             static_cast<const std::uint8_t*>(p1) + b1);
  if (b2)
    out.insert(out.end(), static_cast<const std::uint8_t*>(p2),
               static_cast<const std::uint8_t*>(p2) + b2);
  if (pieces) *pieces = b2 ? 2 : 1;
  EXPECT_EQ(ring.Unlock(p1, b1, p2, b2), S_OK);
  *cursor = (*cursor + available) % ring.Size();
  return out;
}

TEST(CaptureRing, WrapsIntoTwoPiecesInOrder) {
  CaptureRing ring(16, 4);
  std::uint32_t cursor = 0;
  ASSERT_EQ(ring.Write(Bytes(0, 12).data(), 12), 12u);
  EXPECT_EQ(Drain(ring, &cursor), Bytes(0, 12));
  ASSERT_EQ(ring.Write(Bytes(12, 8).data(), 8), 8u);  // 4 bytes at the end, 4 at the start
  EXPECT_EQ(ring.ReadPosition(), 4u);
  int pieces = 0;
  EXPECT_EQ(Drain(ring, &cursor, &pieces), Bytes(12, 8));
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(cursor, 4u);
  EXPECT_EQ(ring.Lost(), 0u);
}

TEST(CaptureRing, NeverFillsCompletelyAndDropsWholeFramesOfOverrun) {
  CaptureRing ring(16, 4);
  // 14 bytes offered into 12 bytes of room: 12 stored; 2 dropped would split a frame, so the
  // cut falls on a frame edge and the loss is counted exactly.
  EXPECT_EQ(ring.Write(Bytes(0, 14).data(), 14), 12u);
  EXPECT_EQ(ring.Lost(), 2u);
  EXPECT_EQ(ring.ReadPosition(), 12u);  // never back on the reader's cursor at 0
  EXPECT_EQ(ring.Write(Bytes(50, 4).data(), 4), 0u);
  EXPECT_EQ(ring.Lost(), 6u);
  std::uint32_t cursor = 0;
  EXPECT_EQ(Drain(ring, &cursor), Bytes(0, 12));  // unread data was never overwritten
  ring.CountLost(100);
  EXPECT_EQ(ring.Lost(), 106u);
}

TEST(CaptureRing, LockRefusesRangesThatAreNotUnreadData) {
  CaptureRing ring(16, 4);
  ASSERT_EQ(ring.Write(Bytes(0, 8).data(), 8), 8u);
  const void* p1;
  const void* p2;
  std::uint32_t b1, b2;
  EXPECT_EQ(ring.Lock(0, 12, &p1, &b1, &p2, &b2), E_INVALIDARG);  // more than written
  EXPECT_EQ(ring.Lock(4, 4, &p1, &b1, &p2, &b2), E_INVALIDARG);   // not where the reader is
  ASSERT_EQ(ring.Lock(0, 4, &p1, &b1, &p2, &b2), S_OK);
  EXPECT_EQ(ring.Lock(0, 4, &p1, &b1, &p2, &b2), E_INVALIDARG);  // already locked
  ASSERT_EQ(ring.Unlock(p1, b1, p2, b2), S_OK);
  EXPECT_EQ(ring.Unlock(p1, b1, p2, b2), E_INVALIDARG);
  EXPECT_EQ(ring.ReadTotal(), 4u);
}

TEST(CaptureRing, ProducerAndConsumerThreadsPassEveryByteInOrder) {
  CaptureRing ring(4096, 4);
  constexpr std::uint32_t kFrames = 200000;
  std::thread producer([&] {
    std::uint32_t next = 0;
    while (next < kFrames) {
      std::uint32_t frames[16];
      const std::uint32_t n = std::min<std::uint32_t>(16, kFrames - next);
      for (std::uint32_t i = 0; i < n; ++i) frames[i] = next + i;
      // Retry what did not fit, so that nothing is lost on purpose.
      const std::uint32_t stored = ring.Write(frames, n * 4);
      next += stored / 4;
      if (stored == 0) std::this_thread::yield();
    }
  });
  std::vector<std::uint8_t> received;
  std::uint32_t cursor = 0;
  while (received.size() < kFrames * 4u) {
    const auto piece = Drain(ring, &cursor);
    received.insert(received.end(), piece.begin(), piece.end());
    if (piece.empty()) std::this_thread::yield();
  }
  producer.join();
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    std::uint32_t v;
    std::memcpy(&v, received.data() + 4 * i, 4);
    ASSERT_EQ(v, i);
  }
  // Refused writes were retried, so every frame arrived exactly once and nothing more.
  EXPECT_EQ(ring.ReadTotal(), kFrames * 4u);
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/playback_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlaquin {
namespace {

HRESULT WriteAt(PlaybackRing& ring, std::uint32_t offset, const std::vector<std::uint8_t>& data) {
  void* p1;
  void* p2;
  std::uint32_t b1, b2;
  const HRESULT hr = ring.Lock(offset, static_cast<std::uint32_t>(data.size()), &p1, &b1, &p2, &b2);
  if (Failed(hr)) return hr;
  std::copy_n(data.begin(), b1, static_cast<std::uint8_t*>(p1));
  std::copy_n(data.begin() + b1, b2, static_cast<std::uint8_t*>(p2));
  return ring.Unlock(p1, b1, p2, b2);
}

std::vector<std::uint8_t> Take(PlaybackRing& ring, std::uint32_t n) {
  std::vector<std::uint8_t> out(n, 0xEE);
  ring.Take(out.data(), n);
  return out;
}

using V = std::vector<std::uint8_t>;

TEST(PlaybackRing, PlaysWrittenBytesAtTheirPlaceAndSilenceInGaps) {
  PlaybackRing ring(16);
  ASSERT_EQ(WriteAt(ring, 4, {1, 2, 3, 4}), S_OK);
  EXPECT_EQ(Take(ring, 10), (V{0, 0, 0, 0, 1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(ring.Cursor(), 10u);
  // Wraps: 6 bytes to the end, 2 from the start.
  ASSERT_EQ(WriteAt(ring, 10, {1, 2, 3, 4, 5, 6, 7, 8}), S_OK);
  EXPECT_EQ(Take(ring, 8), (V{1, 2, 3, 4, 5, 6, 7, 8}));
  // What was played is cleared: a full lap later the same bytes play as silence.
  EXPECT_EQ(Take(ring, 16), V(16, 0));
}

TEST(PlaybackRing, RefusesToRewriteWhatWasHandedOverOrToLapTheCursor) {
  PlaybackRing ring(16);
  ASSERT_EQ(WriteAt(ring, 0, {1, 2, 3, 4}), S_OK);
  EXPECT_EQ(WriteAt(ring, 2, {9, 9}), E_FAIL);      // already handed over
  EXPECT_EQ(WriteAt(ring, 4, V(13, 1)), E_FAIL);    // past one lap of the cursor
  EXPECT_EQ(WriteAt(ring, 4, V(12, 1)), S_OK);      // exactly up to it
  EXPECT_EQ(WriteAt(ring, 16, {1}), E_INVALIDARG);  // offset outside the ring
  EXPECT_EQ(Take(ring, 16), (V{1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(PlaybackRing, AWriterThatFellBehindWritesForTheNextLap) {
  PlaybackRing ring(16);
  ASSERT_EQ(WriteAt(ring, 0, {1, 2}), S_OK);
  Take(ring, 12);  // underrun: the cursor passed the written data
  // Offset 2 now lies behind the cursor, so it means the next lap.
  ASSERT_EQ(WriteAt(ring, 2, {7, 7}), S_OK);
  EXPECT_EQ(Take(ring, 8), (V{0, 0, 0, 0, 0, 0, 7, 7}));
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fake_sound_services.h"

#include <gtest/gtest.h>

#include <numeric>

namespace orlaquin::testing {
namespace {

// The test reads back through the ICaptureBuffer interface while state->Feed writes into the same
// 16-byte ring from the device side.
TEST(FakeSoundServices, CaptureRingWrapsAndKeepsOneFrameFree) {
  FakeSoundServices fake;
  fake.captureDevices = {FakeSoundServices::MakeDevice("usbcodec", "USB Audio CODEC")};
  std::unique_ptr<ICaptureBuffer> buffer;
  ASSERT_EQ(fake.CreateCaptureBuffer(fake.captureDevices[0].guid, PcmSpec{}, 16, &buffer), S_OK);
  auto state = fake.LastCapture();

  std::vector<std::uint8_t> data(20);
  std::iota(data.begin(), data.end(), std::uint8_t{1});
  EXPECT_EQ(state->Feed(data.data(), 12), 12u);  // 16 minus the frame kept free
  // The ring is now full, so these 4 bytes are refused and added to LostBytes.
  EXPECT_EQ(state->Feed(data.data(), 4), 0u);
  EXPECT_EQ(buffer->LostBytes(), 4u);

  const void* p1;
  const void* p2;
  std::uint32_t b1, b2;
  // Reading 8 bytes from offset 0 fits in one piece, so the second pointer is null.
  ASSERT_EQ(buffer->Lock(0, 8, &p1, &b1, &p2, &b2), S_OK);
  EXPECT_EQ(b1, 8u);
  EXPECT_EQ(p2, nullptr);
  ASSERT_EQ(buffer->Unlock(p1, b1, p2, b2), S_OK);
  // Unlocking moved the reader to offset 8. So 8 more bytes fit: 4 go at offsets 12 to 15 and 4
  // wrap to offsets 0 to 3, leaving the write position at 4.
  EXPECT_EQ(state->Feed(data.data() + 12, 8), 8u);

  std::uint32_t position = 0;
  ASSERT_EQ(buffer->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 4u);
  // Offsets 8 to 15 hold values 9 to 16, and offsets 0 to 3 hold values 17 to 20. So a 12-byte
  // lock from 8 splits into 8 bytes starting with 9 and 4 bytes ending with 20.
  ASSERT_EQ(buffer->Lock(8, 12, &p1, &b1, &p2, &b2), S_OK);
  ASSERT_EQ(b1, 8u);
  ASSERT_EQ(b2, 4u);
  EXPECT_EQ(static_cast<const std::uint8_t*>(p1)[0], 9);
  EXPECT_EQ(static_cast<const std::uint8_t*>(p2)[3], 20);
  EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), S_OK);

  // SetLockResult makes Lock return the given error, and MarkEnded makes HasEnded report true.
  // Together they drive the reader's failure and end paths.
  state->SetLockResult(E_FAIL);
  EXPECT_EQ(buffer->Lock(4, 0, &p1, &b1, &p2, &b2), E_FAIL);
  state->MarkEnded();
  EXPECT_TRUE(buffer->HasEnded());
}

// An unknown device guid fails with E_FAIL, while GUID_NULL is accepted. Locking 8 bytes at offset
// 12 of 16 wraps, and Unlock records each piece as a separate write with its offset. The failed
// creation still counts toward createPlaybackCalls, which makes 2.
TEST(FakeSoundServices, PlaybackRecordsWritesAndUnknownDevicesFail) {
  FakeSoundServices fake;
  std::unique_ptr<IPlaybackBuffer> buffer;
  EXPECT_EQ(fake.CreatePlaybackBuffer(FakeSoundServices::MakeDevice("x", "X").guid, PcmSpec{}, 16,
                                      &buffer),
            E_FAIL);
  ASSERT_EQ(fake.CreatePlaybackBuffer(GUID_NULL, PcmSpec{}, 16, &buffer), S_OK);
  void* p1;
  void* p2;
  std::uint32_t b1, b2;
  ASSERT_EQ(buffer->Lock(12, 8, &p1, &b1, &p2, &b2), S_OK);
  std::fill_n(static_cast<std::uint8_t*>(p1), b1, 7);
  std::fill_n(static_cast<std::uint8_t*>(p2), b2, 9);
  ASSERT_EQ(buffer->Unlock(p1, b1, p2, b2), S_OK);
  const auto writes = fake.LastPlayback()->Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].offset, 12u);
  EXPECT_EQ(writes[1].offset, 0u);
  EXPECT_EQ(writes[1].bytes, std::vector<std::uint8_t>(4, 9));
  EXPECT_EQ(fake.createPlaybackCalls, 2);
}

// The guid depends only on the first argument. Data3 >> 12 keeps the top four bits, where the
// version is stored.
TEST(FakeSoundServices, DeviceGuidIsStableAndNameBased) {
  const auto a = FakeSoundServices::MakeDevice("usbcodec", "USB Audio CODEC");
  const auto b = FakeSoundServices::MakeDevice("usbcodec", "other text");
  const auto c = FakeSoundServices::MakeDevice("usbcodec2", "USB Audio CODEC");
  EXPECT_EQ(a.guid, b.guid);
  EXPECT_NE(a.guid, c.guid);
  EXPECT_FALSE(a.guid.IsNull());
  EXPECT_EQ(a.guid.Data3 >> 12, 5);  // version 5
}

}  // namespace
}  // namespace orlaquin::testing

// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/monitor_output.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/support/fake_sound_services.h"

namespace orlaquin {
namespace {

using testing::FakePlaybackState;
using testing::ScopedFakeSoundServices;

constexpr std::uint32_t kSize = 176400;

std::vector<std::uint8_t> Block(std::uint32_t bytes, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> v(bytes);
  std::iota(v.begin(), v.end(), seed);
  return v;
}

class MonitorOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(monitor.Open(GUID_NULL, nullptr, CaptureFormat(), kSize), S_OK);
    state = fake->LastPlayback();
    ASSERT_TRUE(state);
  }

  // Writes a block with the write cursor at `cursor` and returns where its bytes went.
  std::vector<testing::FakePlaybackWrite> WriteWithCursor(std::uint32_t cursor,
                                                          const std::vector<std::uint8_t>& data) {
    state->ClearWrites();
    state->SetCursors(cursor, cursor);
    monitor.Write(data.data(), static_cast<std::uint32_t>(data.size()));
    return state->Writes();
  }

  ScopedFakeSoundServices fake;
  CRecMonDSound monitor;
  std::shared_ptr<FakePlaybackState> state;
};

TEST_F(MonitorOutputTest, OpenMakesASilentBufferOfTheCaptureFormat) {
  EXPECT_EQ(state->Size(), kSize);
  EXPECT_EQ(state->Spec().sampleRate, 44100u);
  EXPECT_EQ(state->Spec().BlockAlign(), 4u);
  EXPECT_TRUE(state->Device().IsNull());
  EXPECT_FALSE(state->Playing());
  EXPECT_FALSE(monitor.Started());
}

TEST_F(MonitorOutputTest, FirstBlockGoesOneLeadAheadAndStartsPlayback) {
  const auto data = Block(1764);
  const auto writes = WriteWithCursor(0, data);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, 4096u);  // bytes 4096-5859
  EXPECT_EQ(writes[0].bytes, data);
  EXPECT_EQ(monitor.WritePosition(), 5860u);
  EXPECT_TRUE(state->Playing());
  EXPECT_EQ(state->PlayCalls(), 1);

  WriteWithCursor(1764, Block(1764));
  EXPECT_EQ(state->PlayCalls(), 1);  // started once only
}

TEST_F(MonitorOutputTest, BlockEndingAtTheBufferEndLeavesWritePosAtZero) {
  // A first block at 84096 leaves writePos at 85860, more than half the buffer past cursor
  // 171900, so the next block jumps to 171900 + 4096 = 175996 and its 404 bytes end exactly at
  // the end of the buffer.
  WriteWithCursor(80000, Block(1764));
  ASSERT_EQ(monitor.WritePosition(), 85860u);
  const auto data = Block(404);
  const auto writes = WriteWithCursor(kSize - 4096 - 404, data);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, kSize - 404);
  EXPECT_EQ(monitor.WritePosition(), 0u);
}

TEST_F(MonitorOutputTest, BlockPassingTheEndIsSplitInOrder) {
  WriteWithCursor(80000, Block(1764));
  const auto data = Block(1000);
  const auto writes = WriteWithCursor(kSize - 4096 - 600, data);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].offset, kSize - 600);
  EXPECT_EQ(writes[0].bytes, std::vector<std::uint8_t>(data.begin(), data.begin() + 600));
  EXPECT_EQ(writes[1].offset, 0u);
  EXPECT_EQ(writes[1].bytes, std::vector<std::uint8_t>(data.begin() + 600, data.end()));
  EXPECT_EQ(monitor.WritePosition(), 400u);
}

// Where the next block lands, given where the writer stands relative to the write cursor.
struct LeadCase {
  const char* name;
  std::uint32_t cursor;          // write cursor when the second block is written
  std::uint32_t expectedOffset;  // where the second block goes
};

class MonitorLeadTest : public MonitorOutputTest, public ::testing::WithParamInterface<LeadCase> {};

TEST_P(MonitorLeadTest, PlacesTheNextBlock) {
  // The first block leaves writePos at 5860; the cursor then moves as the case says.
  WriteWithCursor(0, Block(1764));
  ASSERT_EQ(monitor.WritePosition(), 5860u);
  const auto writes = WriteWithCursor(GetParam().cursor, Block(1764, 7));
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].offset, GetParam().expectedOffset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorLeadTest,
    ::testing::Values(
        // The writer fell 10000 bytes behind the cursor: resynchronise at cursor + 4096.
        LeadCase{"FallenBehind", 5860 + 10000, 5860 + 10000 + 4096},
        // writePos 8000 bytes ahead of the cursor: append without jumping.
        LeadCase{"WellAhead", kSize - (8000 - 5860), 5860},
        // Exactly the lead ahead: still appended.
        LeadCase{"ExactlyTheLead", 5860 - 4096, 5860},
        // One byte short of the lead: too close, jump.
        LeadCase{"JustTooClose", 5860 - 4095, 5860 - 4095 + 4096},
        // More than half the buffer ahead reads as behind: jump.
        LeadCase{"AheadByMoreThanHalf", (5860 + kSize / 2 - 100) % kSize,
                 (5860 + kSize / 2 - 100 + 4096) % kSize}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(MonitorOutputTest, FailedLockDropsTheBlockOnlyFromTheMonitor) {
  WriteWithCursor(0, Block(1764));
  state->SetLockResult(E_FAIL);
  EXPECT_TRUE(WriteWithCursor(1000, Block(1764)).empty());
  EXPECT_EQ(monitor.WritePosition(), 5860u);
  state->SetLockResult(S_OK);
  EXPECT_EQ(WriteWithCursor(1000, Block(1764))[0].offset, 5860u);
}

TEST_F(MonitorOutputTest, StopStopsPlayback) {
  WriteWithCursor(0, Block(1764));
  EXPECT_EQ(monitor.Stop(), S_OK);
  EXPECT_FALSE(state->Playing());
}

TEST(MonitorOutput, OpenFailureIsReturnedAndLeavesNothingToWriteTo) {
  ScopedFakeSoundServices fake;
  fake->createPlaybackResult = E_FAIL;
  CRecMonDSound monitor;
  EXPECT_EQ(monitor.Open(GUID_NULL, nullptr, CaptureFormat(), kSize), E_FAIL);
  const auto data = Block(1764);
  monitor.Write(data.data(), 1764);  // nothing to write to: ignored
  EXPECT_EQ(monitor.Stop(), E_FAIL);
}

TEST(MonitorOutput, OpensTheChosenDevice) {
  ScopedFakeSoundServices fake;
  fake->playbackDevices = {testing::FakeSoundServices::MakeDevice("speakers", "Speakers")};
  CRecMonDSound monitor;
  ASSERT_EQ(monitor.Open(fake->playbackDevices[0].guid, nullptr, CaptureFormat(), kSize), S_OK);
  EXPECT_EQ(fake->LastPlayback()->Device(), fake->playbackDevices[0].guid);
}

}  // namespace
}  // namespace orlaquin

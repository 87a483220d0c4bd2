// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "dsp/overview_envelope.h"
#include "dsp/peak_meter.h"
#include "recording/block_chain.h"
#include "tests/support/envelope_windows.h"

namespace orlaquin {
namespace {

constexpr std::uint32_t kWindow = OverviewEnvelope::kWindowFrames;
using testing::Windows;

// The envelope as a stage of the block chain: it sees what goes into the file, nothing else.
TEST(OverviewEnvelopeTest, InTheChainItFollowsTheFileUpToItsSizeLimit) {
  const std::string folder =
      std::filesystem::temp_directory_path() / ("orlaquin-envelope-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    // Room for two and a half windows.
    const std::uint64_t capacity = std::uint64_t{kWindow} * kCaptureFrameBytes * 5 / 2;
    CWaveProcessWriter writer(capacity);
    writer.SetReleaseWait([](std::chrono::milliseconds) {});
    ASSERT_EQ(S_OK, writer.Open(folder + "/temp0.wav", CaptureFormat()));
    PeakMeter meter;
    OverviewEnvelope envelope;
    BlockChain chain(BlockChainStages{&writer, &meter, nullptr, nullptr, &envelope});

    const std::vector<std::int16_t> loud = Windows(1, [](std::size_t) { return 9000; });
    const std::vector<std::int16_t> windows =
        Windows(4, [](std::size_t k) { return static_cast<std::int16_t>(1000 * (k + 1)); });
    chain.Process(loud.data(), static_cast<std::uint32_t>(loud.size() * 2));  // not recording
    EXPECT_EQ(envelope.FrameCount(), 0u);

    chain.SetRecording(true);
    chain.Process(windows.data(), static_cast<std::uint32_t>(windows.size() * 2));
    EXPECT_EQ(chain.Status().stop, RecordingStop::SizeLimit);
    envelope.Complete();
    std::uint64_t written = 0;
    writer.GetBytesWritten(&written);
    EXPECT_EQ(envelope.FrameCount() * kCaptureFrameBytes, written);
    // Two whole windows and the half of the third that reached the file.
    const std::vector<std::uint16_t> peaks = envelope.Snapshot();
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(peaks[0], 1000);
    EXPECT_EQ(peaks[1], 2000);
    EXPECT_EQ(peaks[2], 3000);
    writer.SetProcessing(0, 0, 0.0f, 0.0f);
    writer.Close();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/overview_envelope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_writer.h"
#include "dsp/peak_meter.h"
#include "tests/support/envelope_windows.h"

namespace orlaquin {
namespace {

// Each envelope value stands for this many frames, and the tests build their input one such window
// at a time.
constexpr std::uint32_t kWindow = OverviewEnvelope::kWindowFrames;
using testing::Windows;

TEST(OverviewEnvelopeTest, KeepsThePeakOfEveryWindowWhateverThePieceSizes) {
  // The marked values cycle with period seven and include both 16-bit extremes, zero and -1, so
  // window 7 again holds -32768.
  const auto peakOf = [](std::size_t k) -> std::int16_t {
    const std::int16_t peaks[] = {-32768, 32767, 0, -1, 1000, -20000, 12};
    return peaks[k % 7];
  };
  const std::vector<std::int16_t> samples = Windows(21, peakOf);
  // Pieces of one frame, a prime count, exactly one window and a whole second split the windows at
  // many different offsets, so the peaks must not depend on where a Process call begins.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{997}, std::size_t{kWindow}, std::size_t{44100}}) {
    SCOPED_TRACE(piece);
    // The capacity is given in bytes: ten seconds of capture data, far more than the 21 windows
    // need.
    OverviewEnvelope envelope(std::uint64_t{kCaptureBytesPerSecond} * 10);
    const std::size_t frames = samples.size() / 2;
    for (std::size_t at = 0; at < frames; at += piece) {
      // The last piece is cut to the frames left, so no call reads past the buffer.
      envelope.Process(samples.data() + at * 2, std::min(piece, frames - at));
    }
    ASSERT_EQ(envelope.Count(), 21u);
    EXPECT_EQ(envelope.FrameCount(), frames);
    const std::vector<std::uint16_t> peaks = envelope.Snapshot();
    for (std::size_t k = 0; k < 21; ++k) {
      const std::int32_t value = peakOf(k);
      // A window whose marked sample is below the background keeps the background's 3.
      const auto expected = static_cast<std::uint16_t>(std::max(value < 0 ? -value : value, 3));
      // For -32768 the expected peak is 32768, which still fits the unsigned 16-bit value.
      EXPECT_EQ(peaks[k], expected) << "window " << k;
    }
  }
}

TEST(OverviewEnvelopeTest, CompletePublishesTheShorterLastWindowOnce) {
  OverviewEnvelope envelope;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kWindow + 10) * 2, 0);
  // Only this right-channel sample of frame kWindow + 4 lies in the ten-frame remainder, so
  // Peak(1) checks both channel and magnitude.
  samples[(kWindow + 4) * 2 + 1] = -700;
  envelope.Process(samples.data(), kWindow + 10);
  // The ten trailing frames stay pending until Complete publishes them.
  EXPECT_EQ(envelope.Count(), 1u);
  envelope.Complete();
  ASSERT_EQ(envelope.Count(), 2u);
  EXPECT_EQ(envelope.Peak(1), 700);
  EXPECT_EQ(envelope.FrameCount(), kWindow + 10u);
  // The writer is done: nothing more is added, and a second Complete adds no window.
  envelope.Process(samples.data(), kWindow);
  envelope.Complete();
  EXPECT_EQ(envelope.Count(), 2u);

  // Reset clears the completed state, so Process adds windows again.
  envelope.Reset();
  EXPECT_EQ(envelope.Count(), 0u);
  envelope.Process(samples.data(), kWindow);
  EXPECT_EQ(envelope.Count(), 1u);
}

TEST(OverviewEnvelopeTest, HoldsTheLongestWavFileAndDropsWhatLiesBeyondItsCapacity) {
  // The default: every 100 ms of a WAV file of the largest size (about 6.76 hours).
  const OverviewEnvelope longest;
  EXPECT_GE(longest.Capacity() * std::uint64_t{kWindow} * kCaptureFrameBytes,
            CWaveWriter::kMaxDataBytes);
  // 243000 windows of 100 ms make 24300 seconds, 6.75 hours.
  EXPECT_GE(longest.Capacity(), 243000u);

  // Exactly three windows' worth of bytes gives a capacity of three, so the five windows fed next
  // overflow by two.
  OverviewEnvelope small(std::uint64_t{kWindow} * kCaptureFrameBytes * 3);
  ASSERT_EQ(small.Capacity(), 3u);
  const std::vector<std::int16_t> samples =
      Windows(5, [](std::size_t k) { return static_cast<std::int16_t>(100 * (k + 1)); });
  small.Process(samples.data(), samples.size() / 2);
  EXPECT_EQ(small.Count(), 3u);
  EXPECT_EQ(small.DroppedWindows(), 2u);
  // The earliest windows are kept; later ones are only counted as dropped.
  EXPECT_EQ(small.Snapshot(), (std::vector<std::uint16_t>{100, 200, 300}));
}

TEST(OverviewEnvelopeTest, AReaderWhileItIsWrittenSeesOnlyFinishedValues) {
  constexpr std::size_t kWindows = 3000;  // five minutes
  // Every window's peak is at least 100 and differs from its neighbours, so a stale or unfinished
  // value shows up as a mismatch.
  const auto peakOf = [](std::size_t k) { return static_cast<std::int16_t>(100 + k % 30000); };
  const std::vector<std::int16_t> samples = Windows(kWindows, peakOf);
  OverviewEnvelope envelope;
  std::atomic<bool> bad{false};
  // The reader checks only indices below Count, so a value must be finished before Count covers
  // it.
  std::thread reader([&] {
    std::size_t seen = 0;
    while (seen < kWindows) {
      const std::size_t count = envelope.Count();
      for (; seen < count; ++seen) {
        if (envelope.Peak(seen) != static_cast<std::uint16_t>(peakOf(seen))) bad = true;
      }
    }
  });
  // Pieces of 20 ms, as the capture thread delivers them.
  for (std::size_t at = 0; at < samples.size() / 2; at += 882) {
    // 882 frames make 20 ms at 44100 Hz, five pieces to a window.
    envelope.Process(samples.data() + at * 2, 882);
  }
  reader.join();
  EXPECT_FALSE(bad);
  EXPECT_EQ(envelope.Count(), kWindows);
}

}  // namespace
}  // namespace orlaquin

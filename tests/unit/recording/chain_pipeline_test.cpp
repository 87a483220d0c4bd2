// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/chain_pipeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "dsp/peak_meter.h"
#include "dsp/split_detector.h"

namespace orlaquin {
namespace {

constexpr std::uint32_t kRate = 44100;
// Each frame is a 16-bit stereo pair, 4 bytes, so a piece of kPieceBytes holds a quarter as many
// frames.
constexpr std::uint32_t kPieceFrames = BlockChain::kPieceBytes / 4;

// Seconds of music-like sound (two tones and noise) and of silence, in turn, as 16-bit stereo.
std::vector<std::int16_t> Side(const std::vector<std::pair<double, bool>>& stretches) {
  std::vector<std::int16_t> samples;
  // Fixed seed, so both runs of a test get identical input; the linear congruential step below
  // advances it once per frame.
  std::uint32_t noise = 7;
  for (const auto& [seconds, loud] : stretches) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = 0; i < frames; ++i) {
      noise = noise * 1664525u + 1013904223u;
      // Time comes from the frames already emitted, silent ones included, so the tones keep their
      // phase across stretches.
      const double t = static_cast<double>(samples.size() / 2) / kRate;
      // Keeping the top 13 bits of the signed state gives noise in about ±4096; with the tones'
      // 9000 + 3000 the sum stays below 16-bit full scale.
      const double n = static_cast<double>(static_cast<std::int32_t>(noise) >> 19);
      const double tone =
          9000.0 * std::sin(2 * M_PI * 440.0 * t) + 3000.0 * std::sin(2 * M_PI * 50 * t);
      samples.push_back(static_cast<std::int16_t>(loud ? tone + n : 0.0));
      // The right channel takes 0.8 of the tones and subtracts the noise, so the two channels
      // differ.
      samples.push_back(static_cast<std::int16_t>(loud ? 0.8 * tone - n : 0.0));
    }
  }
  return samples;
}

// Everything a run produces that the pipelined run must match exactly.
struct Result {
  std::vector<char> file;
  std::vector<float> levels;
  std::vector<TrackSpan> tracks;
  float peakDb = 0.0f;
  float floorDb = 0.0f;
  std::uint64_t frames = 0;
  RecordingStop stop = RecordingStop::None;
};

// The chain as the batch tool builds it (phono, +3 dB, file, meter, detector), fed one second per
// piece either by one thread through Process or through the pipeline.
Result RunChain(const std::vector<std::int16_t>& input, bool pipelined) {
  char pattern[] = "/tmp/orlaquin-pipeline-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string path = dir + "/temp0.wav";
  CWaveProcessWriter writer;
  // The wait given here returns at once.
  writer.SetReleaseWait([](std::chrono::milliseconds) {});
  EXPECT_EQ(S_OK, writer.Open(path, CaptureFormat()));
  PeakMeter meter;
  TrackSplitDetector detector;
  Result r;
  detector.Init(static_cast<float>(kRate), &r.tracks);
  BlockChain chain(BlockChainStages{&writer, &meter, nullptr, &detector});
  chain.SetSourceMode(SourceMode::Phono);
  // 10^(3/20) ≈ 1.413, the linear factor for +3 dB.
  chain.SetGain(std::pow(10.0f, 3.0f / 20.0f));
  chain.SetAutoSplit(true);
  chain.SetRecording(true);

  const std::size_t totalFrames = input.size() / 2;
  std::size_t at = 0;
  // Hands out up to `frames` frames from the input and returns how many it copied; once the input
  // is used up it returns 0, which ends either loop.
  auto read = [&](std::int16_t* out, std::uint32_t frames) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(frames, totalFrames - at));
    std::memcpy(out, input.data() + 2 * at, std::size_t{n} * 4);
    at += n;
    return n;
  };
  if (pipelined) {
    r.frames = RunChainPipelined(chain, read, [](std::uint32_t) {});
  } else {
    std::vector<std::int16_t> piece(std::size_t{kPieceFrames} * 2);
    // The loop ends when the chain stops recording by itself (the detector or another stop) or
    // when read returns 0; a short last piece is passed with its true byte count.
    while (chain.IsRecording()) {
      const std::uint32_t n = read(piece.data(), kPieceFrames);
      if (n == 0) break;
      chain.Process(piece.data(), n * 4);
      r.frames += n;
    }
  }
  // Both runs read status, meter, detector and writer in the same order, so any difference comes
  // only from how the pieces were fed.
  r.stop = chain.Status().stop;
  meter.GetHistogramLevels(&r.peakDb, &r.floorDb);
  r.levels = detector.Levels();
  detector.Analyse();
  writer.SetProcessing(0, 0, r.peakDb, r.floorDb);
  EXPECT_EQ(S_OK, writer.Close());
  std::ifstream in(path, std::ios::binary);
  r.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return r;
}

// Floats are compared exactly: the same samples through the same stages should give bit-identical
// values.
void ExpectSame(const Result& plain, const Result& pipelined) {
  EXPECT_EQ(plain.frames, pipelined.frames);
  EXPECT_EQ(plain.stop, pipelined.stop);
  // EXPECT_TRUE keeps a mismatch from printing both whole files.
  EXPECT_TRUE(plain.file == pipelined.file) << "the recorded files differ";
  EXPECT_EQ(plain.levels, pipelined.levels);
  ASSERT_EQ(plain.tracks.size(), pipelined.tracks.size());
  for (std::size_t i = 0; i < plain.tracks.size(); ++i) {
    EXPECT_EQ(plain.tracks[i].startFrame, pipelined.tracks[i].startFrame);
    EXPECT_EQ(plain.tracks[i].frameCount, pipelined.tracks[i].frameCount);
  }
  EXPECT_EQ(plain.peakDb, pipelined.peakDb);
  EXPECT_EQ(plain.floorDb, pipelined.floorDb);
}

TEST(ChainPipeline, GivesTheSameBytesAsOneThread) {
  // Tracks with gaps, and a last piece shorter than a second.
  const std::vector<std::int16_t> input =
      Side({{12.3, true}, {3.0, false}, {9.0, true}, {2.5, false}, {7.77, true}});
  const Result plain = RunChain(input, false);
  const Result pipelined = RunChain(input, true);
  // Without a stop, every input frame reaches the chain.
  EXPECT_EQ(plain.frames, input.size() / 2);
  // 44 header bytes plus 2 bytes per 16-bit sample.
  EXPECT_EQ(plain.file.size(), 44 + input.size() * 2);
  EXPECT_FALSE(plain.levels.empty());
  ExpectSame(plain, pipelined);
}

TEST(ChainPipeline, StopsWhereOneThreadStopsWhenTheDetectorEndsTheSide) {
  // More than a minute of quiet ends the recording; the music after it is never delivered,
  // though the helper has read some of it ahead.
  const std::vector<std::int16_t> input = Side({{15.0, true}, {64.0, false}, {10.0, true}});
  const Result plain = RunChain(input, false);
  const Result pipelined = RunChain(input, true);
  // The 64 s quiet stretch makes the detector stop the recording, so fewer frames than the input
  // are processed.
  EXPECT_EQ(plain.stop, RecordingStop::Detector);
  EXPECT_LT(plain.frames, input.size() / 2);
  ExpectSame(plain, pipelined);
}

TEST(ChainPipeline, ErrorsOfEitherSideReachTheCallerAfterTheHelperEnds) {
  PeakMeter meter;
  // Only a meter stage: no file or detector is needed to see how errors travel.
  BlockChain chain(BlockChainStages{nullptr, &meter, nullptr, nullptr});
  chain.SetRecording(true);
  // The reader fails on its third piece: the two before it are delivered first.
  int reads = 0;
  // Counts frames reported through the second callback before the exception comes out.
  std::uint64_t delivered = 0;
  EXPECT_THROW(RunChainPipelined(
                   chain,
                   [&](std::int16_t* out, std::uint32_t frames) -> std::uint32_t {
                     // The first two reads succeed with full pieces and the third throws.
                     if (++reads == 3) throw std::runtime_error("read failed");
                     std::memset(out, 0, std::size_t{frames} * 4);
                     return frames;
                   },
                   [&](std::uint32_t frames) { delivered += frames; }),
               std::runtime_error);
  // Exactly the two pieces read before the failure were delivered, each a full kPieceFrames.
  EXPECT_EQ(delivered, 2u * kPieceFrames);

  // The caller's side fails after its first piece, with an endless input behind it.
  EXPECT_THROW(RunChainPipelined(
                   chain,
                   [](std::int16_t* out, std::uint32_t frames) {
                     std::memset(out, 0, std::size_t{frames} * 4);
                     return frames;
                   },
                   [](std::uint32_t) { throw std::runtime_error("interrupted"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace orlaquin

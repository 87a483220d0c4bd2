// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of the per-piece signal stages on the capture thread: equalisation, split detector and
// meter, each on 441-frame pieces, and the three together over one hour of audio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/peak_meter.h"
#include "dsp/source_filter.h"
#include "dsp/split_detector.h"

namespace orlaquin {
namespace {

// 441 frames is 10 ms at 44100 Hz, and each benchmark's ns/frame counter is based on this piece
// size.
constexpr std::size_t kPieceFrames = 441;
// 441000 is exactly 1000 pieces, so `at` wraps back to 0 and a piece never reads past the end of
// Music(); keep this a multiple of kPieceFrames.
constexpr std::size_t kLoopFrames = 10 * 44100;  // ten seconds, reused over and over
// 158,760,000 frames, which is exactly 360,000 pieces.
constexpr std::size_t kHourFrames = 3600 * 44100;

// Music-like stereo sound: mixed sines, noise, and a gap every few seconds.
const std::vector<std::int16_t>& Music() {
  // Built once on the first call. Benchmarks call Music() before their timed loop, so the build is
  // never timed; seed 1 gives the same samples on every run.
  static const std::vector<std::int16_t> samples = [] {
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 150.0);
    std::vector<std::int16_t> s;
    s.reserve(2 * kLoopFrames);
    for (std::size_t i = 0; i < kLoopFrames; ++i) {
      const double t = static_cast<double>(i) / 44100.0;
      double v = noise(random);
      // Within every 4 s, tones play for 3.5 s, then 0.5 s is noise alone, as a gap between
      // tracks.
      if (std::fmod(t, 4.0) < 3.5) {
        v += 6000 * std::sin(2 * std::numbers::pi * 110 * t) +
             3000 * std::sin(2 * std::numbers::pi * 523 * t) +
             1500 * std::sin(2 * std::numbers::pi * 2900 * t);
      }
      // Samples are interleaved left then right, and the right channel is -0.8 times the left. The
      // tone peaks sum to 10500, so the clamp only matters for extreme noise.
      s.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
      s.push_back(static_cast<std::int16_t>(std::clamp(-0.8 * v, -32768.0, 32767.0)));
    }
    return s;
  }();
  return samples;
}

const std::vector<float>& MusicAsFloat() {
  static const std::vector<float> samples = [] {
    std::vector<float> f;
    // Dividing by 32768 maps -32768..32767 onto [-1, 1).
    for (const std::int16_t s : Music()) f.push_back(static_cast<float>(s) / 32768.0f);
    return f;
  }();
  return samples;
}

// Each filter run copies its piece out of the loop first, so that the input stays the same.
void BM_Filter(benchmark::State& state) {
  const auto& music = Music();
  SourceFilterBank bank;
  // Arguments 1 to 3 each select one SourceMode by its numeric value.
  bank.SetMode(static_cast<SourceMode>(state.range(0)));
  std::vector<std::int16_t> piece(2 * kPieceFrames);
  std::size_t at = 0;
  for (auto _ : state) {
    std::memcpy(piece.data(), music.data() + 2 * at, piece.size() * sizeof(std::int16_t));
    bank.Process(piece.data(), piece.size());
    benchmark::DoNotOptimize(piece.data());
    at = (at + kPieceFrames) % kLoopFrames;
  }
  // Frames per second, inverted, gives seconds per frame; the output prints it with an SI prefix
  // such as "n".
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPieceFrames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Filter)->Arg(1)->Arg(2)->Arg(3)->ArgName("mode");

void BM_Detector(benchmark::State& state) {
  const auto& music = Music();
  std::vector<TrackSpan> tracks;
  TrackSplitDetector detector;
  detector.Init(44100.0f, &tracks);
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detector.ProcessBlock(music.data() + 2 * at, kPieceFrames));
    at = (at + kPieceFrames) % kLoopFrames;
    // Once Levels() holds more than 20000 entries, Init starts the detector afresh, so a long run
    // does not grow that store without bound; that rare Init call is timed too.
    if (detector.Levels().size() > 20000) detector.Init(44100.0f, &tracks);
  }
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPieceFrames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Detector);

void BM_Meter(benchmark::State& state) {
  const auto& music = MusicAsFloat();
  PeakMeter meter;
  std::size_t at = 0;
  for (auto _ : state) {
    // The length is in bytes: 441 frames x 8 = 3528, which is 882 floats of 4 bytes each, matching
    // the byte count used in the hour benchmark.
    meter.Process(music.data() + 2 * at, kPieceFrames * 8, true);
    at = (at + kPieceFrames) % kLoopFrames;
  }
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPieceFrames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Meter);

// One hour in 441-frame pieces through the phono filter, a plain 16-bit to float conversion
// (standing in for the converter), the meter and the detector.
void BM_ThreeStagesOneHour(benchmark::State& state) {
  const auto& music = Music();
  for (auto _ : state) {
    // Every stage is rebuilt each iteration, so each hour starts from a fresh state, and the
    // construction is timed.
    SourceFilterBank bank;
    bank.SetMode(SourceMode::Phono);
    PeakMeter meter;
    std::vector<TrackSpan> tracks;
    TrackSplitDetector detector;
    detector.Init(44100.0f, &tracks);
    std::vector<std::int16_t> piece(2 * kPieceFrames);
    std::vector<float> floats(2 * kPieceFrames);
    std::size_t at = 0;
    for (std::size_t done = 0; done < kHourFrames; done += kPieceFrames) {
      std::memcpy(piece.data(), music.data() + 2 * at, piece.size() * sizeof(std::int16_t));
      bank.Process(piece.data(), piece.size());
      // The meter sees the filtered samples, because the conversion runs after bank.Process.
      for (std::size_t i = 0; i < piece.size(); ++i) floats[i] = piece[i] * (1.0f / 32768.0f);
      meter.Process(floats.data(), floats.size() * sizeof(float), true);
      benchmark::DoNotOptimize(detector.ProcessBlock(piece.data(), kPieceFrames));
      at = (at + kPieceFrames) % kLoopFrames;
    }
    // Analyse runs once, after the whole hour has been fed, and its cost is included.
    detector.Analyse();
    benchmark::DoNotOptimize(tracks.data());
  }
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kHourFrames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Audio seconds per wall second: for example, one hour processed in 12 s gives 300.
  state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * 3600),
                                                    benchmark::Counter::kIsRate);
}
// A single iteration of a whole hour, and UseRealTime makes the rate counters divide by wall time.
BENCHMARK(BM_ThreeStagesOneHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace orlaquin

BENCHMARK_MAIN();

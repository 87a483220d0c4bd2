// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/split_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "audio/wave_writer.h"

namespace orlaquin {
namespace {

constexpr float kRate = 44100.0f;

std::vector<std::int16_t> Sine(double hz, double amplitude, std::size_t frameCount) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < frameCount; ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    const auto s = static_cast<std::int16_t>(std::lround(amplitude * std::sin(w)));
    samples.push_back(s);
    samples.push_back(s);
  }
  return samples;
}

// A level history given as runs of (count, level), each level standing for half a second.
using Runs = std::vector<std::pair<int, float>>;

std::vector<TrackSpan> Analysed(const Runs& runs) {
  std::vector<TrackSpan> tracks;
  TrackSplitDetector detector;
  detector.Init(kRate, &tracks);
  for (const auto& [count, level] : runs) {
    for (int i = 0; i < count; ++i) detector.AddWindowLevel(level);
  }
  detector.Analyse();
  EXPECT_TRUE(detector.Levels().empty());
  return tracks;
}

// Where the recording is cut: the end of each track in bytes of 16-bit stereo.
std::vector<std::int64_t> SplitBytes(const std::vector<TrackSpan>& tracks) {
  std::vector<std::int64_t> bytes;
  for (const TrackSpan& t : tracks)
    bytes.push_back((std::int64_t{t.startFrame} + t.frameCount) * 4);
  return bytes;
}

TEST(TrackSplitDetector, InitDesignsTheBandPassAndTheWindow) {
  TrackSplitDetector detector;
  detector.Init(kRate, nullptr);
  EXPECT_EQ(detector.WindowLength(), 22050);
  const auto f = detector.Filter();
  EXPECT_EQ(f.b0, 173);
  EXPECT_EQ(f.b1, 0);
  EXPECT_EQ(f.b2, -173);
  EXPECT_EQ(f.a1, -16169);
  EXPECT_EQ(f.a2, 8018);

  detector.Init(11025.0f, nullptr);  // half of 11025 rounds away from zero
  EXPECT_EQ(detector.WindowLength(), 5513);

  // No 500 Hz band at these rates: the detector stays idle instead of misbehaving.
  for (const float rate : {1000.0f, 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN()}) {
    detector.Init(rate, nullptr);
    EXPECT_EQ(detector.WindowLength(), 0);
    const std::vector<std::int16_t> samples = Sine(500, 1000, 30000);
    EXPECT_FALSE(detector.ProcessBlock(samples.data(), 30000));
    EXPECT_TRUE(detector.Levels().empty());
  }
}

TEST(TrackSplitDetector, LevelFollowsTheBandAroundFiveHundredHertz) {
  struct Case {
    double hz;
    double amplitude;
    float level;
    float tolerance;
  };
  // 500 Hz is boosted about twice; 100 Hz mostly rejected. At amplitude 30000 the band-pass
  // output passes 16 bits, and the level still grows in proportion.
  for (const Case& c :
       {Case{500, 1000, 1260, 25}, Case{100, 1000, 110, 5}, Case{500, 30000, 30 * 1260, 30 * 25}}) {
    TrackSplitDetector detector;
    detector.Init(kRate, nullptr);
    const std::vector<std::int16_t> samples = Sine(c.hz, c.amplitude, 3 * 22050);
    detector.ProcessBlock(samples.data(), samples.size() / 2);
    ASSERT_EQ(detector.Levels().size(), 3u);
    // The first window still holds the filter's start; the later ones are steady.
    EXPECT_NEAR(detector.Levels()[1], c.level, c.tolerance) << c.hz << " Hz, " << c.amplitude;
    EXPECT_NEAR(detector.Levels()[2], detector.Levels()[1], c.level * 0.01f);
  }
}

TEST(TrackSplitDetector, SilenceStopsTheRecordingWhenTheHundredAndTwentyFirstWindowCompletes) {
  TrackSplitDetector detector;
  detector.Init(kRate, nullptr);
  const std::vector<std::int16_t> silence(2 * 22050, 0);
  for (int window = 1; window <= 120; ++window) {
    ASSERT_FALSE(detector.ProcessBlock(silence.data(), 22050)) << "window " << window;
  }
  EXPECT_FALSE(detector.ProcessBlock(silence.data(), 22049));
  EXPECT_TRUE(detector.ProcessBlock(silence.data(), 1));
  ASSERT_EQ(detector.Levels().size(), 121u);
  for (const float level : detector.Levels()) EXPECT_EQ(level, 0.0f);
}

TEST(TrackSplitDetector, AutomaticStopCountsQuietSinceTheLastLongSound) {
  struct Case {
    const char* what;
    Runs before;
    int quietUntilStop;  // quiet windows of 99 after `before` until the stop is due
  };
  const std::vector<Case> cases = {
      // Once a window has reached 500 the threshold is 100: a level of 100 is sound.
      {"threshold 100, level 100 is sound", {{1, 600}, {120, 99}, {1, 100}}, 1},
      {"20 loud windows do not reset", {{1, 600}, {100, 99}, {20, 600}}, 21},
      {"21 loud windows reset", {{1, 600}, {100, 99}, {21, 600}}, 121},
      // Before any window reaches 500, everything up to the highest level so far is quiet.
      {"quiet start", {{60, 400}, {60, 499}}, 1},
  };
  for (const Case& c : cases) {
    TrackSplitDetector detector;
    detector.Init(kRate, nullptr);
    bool due = false;
    for (const auto& [count, level] : c.before) {
      for (int i = 0; i < count; ++i) due = detector.AddWindowLevel(level);
    }
    EXPECT_FALSE(due) << c.what;
    int quiet = 0;
    while (!detector.AddWindowLevel(99.0f) && quiet < 1000) ++quiet;
    EXPECT_EQ(quiet + 1, c.quietUntilStop) << c.what;
  }
}

TEST(TrackSplitDetector, TwoSongsAreCutInTheMiddleOfTheGapAndEndAfterTheRunOut) {
  // Quiet 0-2 s, sound 2-102 s, quiet 102-105 s, sound 105-225 s, quiet 225-255 s.
  for (const float gapLevel : {20.0f, 80.0f}) {  // 80 is exactly the threshold: still quiet
    const std::vector<TrackSpan> tracks =
        Analysed({{4, 20}, {200, 1000}, {6, gapLevel}, {240, 1000}, {60, 20}});
    ASSERT_EQ(tracks.size(), 2u) << gapLevel;
    EXPECT_EQ(tracks[0].start, 0.0f);
    EXPECT_EQ(tracks[0].length, 103.5f);
    EXPECT_EQ(tracks[0].startFrame, 0);
    EXPECT_EQ(tracks[0].frameCount, 4564350);
    EXPECT_EQ(tracks[1].start, 103.5f);
    EXPECT_EQ(tracks[1].length, 126.5f);
    EXPECT_EQ(tracks[1].startFrame, 4564350);
    EXPECT_EQ(tracks[1].frameCount, 5578650);
    EXPECT_EQ(SplitBytes(tracks), (std::vector<std::int64_t>{18257400, 40572000}));
  }
  // Just above the threshold the gap is sound, and the two songs are one track.
  EXPECT_EQ(Analysed({{4, 20}, {200, 1000}, {6, 81}, {240, 1000}, {60, 20}}).size(), 1u);
}

TEST(TrackSplitDetector, ShortSongBeforeTheFirstLongOneJoinsTheFirstTrack) {
  const std::vector<TrackSpan> tracks =
      Analysed({{4, 20}, {60, 1000}, {8, 20}, {200, 1000}, {40, 20}});
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].start, 0.0f);
  EXPECT_EQ(tracks[0].length, 141.0f);
  EXPECT_EQ(tracks[0].frameCount, 6218100);
}

TEST(TrackSplitDetector, GapsAndNoisesBelowTheirShortestLengthsAreIgnored) {
  struct Case {
    const char* what;
    Runs history;
    std::vector<float> cuts;  // start of every track after the first
  };
  const std::vector<Case> cases = {
      {"1 s gap", {{4, 20}, {200, 1000}, {2, 20}, {200, 1000}, {60, 20}}, {}},
      {"1.5 s gap", {{4, 20}, {200, 1000}, {3, 20}, {200, 1000}, {60, 20}}, {102.75f}},
      // Quiet 102-112 s, a 5 s burst, quiet 117-127 s: one gap of 102-127 s.
      {"5 s burst",
       {{4, 20}, {200, 1000}, {20, 20}, {10, 1000}, {20, 20}, {200, 1000}, {20, 20}},
       {114.5f}},
      // A 10 s noise is long enough to stand between two gaps.
      {"10 s noise",
       {{4, 20}, {200, 1000}, {20, 20}, {20, 1000}, {20, 20}, {200, 1000}, {20, 20}},
       {107.0f, 127.0f}},
  };
  for (const Case& c : cases) {
    const std::vector<TrackSpan> tracks = Analysed(c.history);
    ASSERT_EQ(tracks.size(), c.cuts.size() + 1) << c.what;
    for (std::size_t i = 0; i < c.cuts.size(); ++i) {
      EXPECT_EQ(tracks[i + 1].start, c.cuts[i]) << c.what;
      EXPECT_EQ(tracks[i].start + tracks[i].length, c.cuts[i]) << c.what;
      EXPECT_EQ(tracks[i + 1].startFrame, static_cast<std::int32_t>(c.cuts[i] * 44100.0)) << c.what;
    }
  }
}

TEST(TrackSplitDetector, RunOutBeginsAfterTheLastSoundLongEnoughToBeATrack) {
  struct Case {
    const char* what;
    Runs history;
    std::vector<float> ends;  // where each track ends, in seconds
  };
  // A 100 s song from 2 s to 102 s, a 3 s gap, then what the side ends with.
  const auto side = [](Runs tail) {
    Runs runs = {{4, 20}, {200, 1000}, {6, 20}};
    runs.insert(runs.end(), tail.begin(), tail.end());
    return runs;
  };
  const std::vector<Case> cases = {
      // A short last song is a track of its own, cut from the one before in the middle of the
      // gap, and still ends 5 s after its music.
      {"30 s last song", side({{60, 1000}, {60, 20}}), {103.5f, 140.0f}},
      {"40 s last song", side({{80, 1000}, {60, 20}}), {103.5f, 150.0f}},
      {"10 s last song", side({{20, 1000}, {60, 20}}), {103.5f, 120.0f}},
      // Shorter than a track: noise in the run-out groove, trimmed with it.
      {"9.5 s noise", side({{19, 1000}, {60, 20}}), {107.0f}},
      {"burst after a short last song",
       side({{60, 1000}, {20, 20}, {10, 1000}, {40, 20}}),
       {103.5f, 140.0f}},
      // No song longer than 45 s at all: each short song is a track.
      {"short songs only", {{4, 20}, {60, 1000}, {6, 20}, {60, 1000}, {60, 20}}, {33.5f, 70.0f}},
  };
  for (const Case& c : cases) {
    const std::vector<TrackSpan> tracks = Analysed(c.history);
    ASSERT_EQ(tracks.size(), c.ends.size()) << c.what;
    float start = 0.0f;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(tracks[i].start, start) << c.what << ", track " << i + 1;
      EXPECT_EQ(tracks[i].start + tracks[i].length, c.ends[i]) << c.what << ", track " << i + 1;
      EXPECT_EQ(tracks[i].frameCount, static_cast<std::int32_t>((c.ends[i] - start) * 44100.0))
          << c.what << ", track " << i + 1;
      start = c.ends[i];
    }
  }
}

TEST(TrackSplitDetector, HistoryHoldsTheLongestWavRecordingWithoutGrowing) {
  // The capture thread adds a level per completed half second until the file is full; the
  // history must never move (allocate) on the way there.
  TrackSplitDetector detector;
  detector.Init(kRate, nullptr);
  const float* reserved = detector.Levels().data();
  const auto windows = CWaveWriter::kMaxDataBytes / (22050 * 4);
  EXPECT_GT(windows, 6u * 3600 * 2);  // more than six hours
  for (std::uint64_t i = 0; i < windows; ++i) detector.AddWindowLevel(1000.0f);
  EXPECT_EQ(detector.Levels().size(), windows);
  EXPECT_EQ(detector.Levels().data(), reserved);
}

TEST(TrackSplitDetector, UniformOrMissingHistoriesGiveOneTrackOrNone) {
  EXPECT_TRUE(Analysed({}).empty());

  for (const float level : {0.0f, 20.0f, 1000.0f}) {
    for (const int count : {1, 2, 3, 200}) {
      const std::vector<TrackSpan> tracks = Analysed({{count, level}});
      ASSERT_EQ(tracks.size(), 1u) << count << " of " << level;
      EXPECT_EQ(tracks[0].start, 0.0f);
      EXPECT_EQ(tracks[0].length, static_cast<float>(count) * 0.5f);
      EXPECT_EQ(tracks[0].frameCount, count * 22050);
    }
  }

  // Without a track list the history is measured but nothing is produced.
  TrackSplitDetector detector;
  detector.Init(kRate, nullptr);
  detector.AddWindowLevel(1000.0f);
  detector.Analyse();
}

// A few seconds of music-like sound: mixed sines with a little noise, broken by gaps.
std::vector<std::int16_t> MusicLike(std::size_t frameCount) {
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 300.0);
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < frameCount; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double s = noise(random);
    if (std::fmod(t, 1.7) < 1.2) {
      s += 12000 * std::sin(2 * std::numbers::pi * 480 * t) +
           6000 * std::sin(2 * std::numbers::pi * 95 * t) +
           3000 * std::sin(2 * std::numbers::pi * 2500 * t);
    }
    samples.push_back(static_cast<std::int16_t>(std::clamp(s, -32768.0, 32767.0)));
    samples.push_back(static_cast<std::int16_t>(std::clamp(0.8 * s, -32768.0, 32767.0)));
  }
  return samples;
}

TEST(TrackSplitDetector, LevelsDoNotDependOnPieceSize) {
  const std::vector<std::int16_t> samples = MusicLike(5 * 44100);
  std::vector<float> reference;
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{441}, std::size_t{1764}, std::size_t{44100}}) {
    TrackSplitDetector detector;
    detector.Init(kRate, nullptr);
    for (std::size_t start = 0; start < samples.size() / 2; start += piece) {
      detector.ProcessBlock(samples.data() + 2 * start,
                            std::min(piece, samples.size() / 2 - start));
    }
    ASSERT_EQ(detector.Levels().size(), 10u);
    if (reference.empty()) {
      reference = detector.Levels();
    } else {
      EXPECT_EQ(detector.Levels(), reference) << "pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace orlaquin

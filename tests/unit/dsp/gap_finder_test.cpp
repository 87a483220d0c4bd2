// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/gap_finder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/wave_format.h"
#include "audio/wave_writer.h"

namespace orlaquin {
namespace {

constexpr double kRate = kCaptureFrameRate;

// A side of a record built piece by piece: music (three tones with a slow swell, different for
// each piece), gaps, a passage played softly; then surface noise and crackle over all of it.
class Side {
 public:
  // Music of `seconds`; `fadeIn` and `fadeOut` seconds of it rise from and fall to nothing.
  Side& Music(double seconds, double fadeIn = 0.0, double fadeOut = 0.0, double gainDb = -14.0) {
    const std::size_t frames = Frames(seconds);
    const double base = 110.0 * (1 + m_pieces++ % 5);
    const double amplitude = 32768.0 * std::pow(10.0, gainDb / 20.0) / 3.0;
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      double envelope = 0.75 + 0.25 * std::sin(2.0 * std::numbers::pi * 0.4 * t);
      if (t < fadeIn) envelope *= t / fadeIn;
      if (seconds - t < fadeOut) envelope *= (seconds - t) / fadeOut;
      const double value = amplitude * envelope *
                           (std::sin(2.0 * std::numbers::pi * base * t) +
                            std::sin(2.0 * std::numbers::pi * base * 1.5 * t + 1.0) +
                            std::sin(2.0 * std::numbers::pi * base * 2.25 * t + 2.0));
      m_left.push_back(value);
      m_right.push_back(value * 0.9);
    }
    return *this;
  }
  // Nothing but the surface: a lead-in, a gap or a run-out.
  Side& Gap(double seconds, bool isGap = true) {
    if (isGap) m_gaps.push_back({Seconds(), Seconds() + seconds});
    m_left.resize(m_left.size() + Frames(seconds), 0.0);
    m_right.resize(m_right.size() + Frames(seconds), 0.0);
    return *this;
  }
  Side& LeadIn(double seconds) { return Gap(seconds, false); }

  // Surface noise at `noiseDb` (RMS, dB relative to full scale) and `clicksPerSecond` clicks of
  // up to -12 dBFS everywhere, gaps included; the samples in the capture format.
  std::vector<std::int16_t> Play(double noiseDb = -55.0, double clicksPerSecond = 8.0,
                                 unsigned seed = 7) const {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 32768.0 * std::pow(10.0, noiseDb / 20.0));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::int16_t> samples(m_left.size() * 2);
    double click = 0.0;
    for (std::size_t i = 0; i < m_left.size(); ++i) {
      if (uniform(random) < clicksPerSecond / kRate) {
        click = (uniform(random) < 0.5 ? -1.0 : 1.0) * 32768.0 *
                std::pow(10.0, (-12.0 - 30.0 * uniform(random)) / 20.0);
      }
      for (int c = 0; c < 2; ++c) {
        const double value = (c == 0 ? m_left[i] : m_right[i]) + gauss(random) + click;
        samples[2 * i + c] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
      }
      click *= 0.9;  // a click dies away within a millisecond
    }
    return samples;
  }

  double Seconds() const { return static_cast<double>(m_left.size()) / kRate; }
  const std::vector<std::pair<double, double>>& Gaps() const { return m_gaps; }

 private:
  static std::size_t Frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

  std::vector<double> m_left;
  std::vector<double> m_right;
  std::vector<std::pair<double, double>> m_gaps;
  int m_pieces = 0;
};

GapChoice Find(const std::vector<std::int16_t>& samples, int tracks) {
  GapChoice choice;
  std::string error;
  EXPECT_EQ(S_OK,
            GapFinder::FromSamples(samples.data(), samples.size() / 2, tracks, &choice, &error))
      << error;
  return choice;
}

double BoundarySeconds(const GapBoundary& boundary) {
  return static_cast<double>(boundary.frame) / kRate;
}

// Every boundary lies in its gap, in order, within `margin` of the gap's middle, inside the
// quiet stretch reported for it; the tracks end at the boundaries and then at the end of the
// recording.
void ExpectCutsInTheGaps(const GapChoice& choice,
                         const std::vector<std::pair<double, double>>& gaps,
                         std::uint64_t frameCount, double margin) {
  ASSERT_EQ(choice.boundaries.size(), gaps.size());
  ASSERT_EQ(choice.trackEnds.size(), gaps.size() + 1);
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    SCOPED_TRACE(i);
    const GapBoundary& b = choice.boundaries[i];
    const double middle = (gaps[i].first + gaps[i].second) / 2.0;
    EXPECT_NEAR(BoundarySeconds(b), middle, margin);
    EXPECT_EQ(choice.trackEnds[i], b.frame);
    EXPECT_LE(b.stretch.startFrame, b.frame);
    EXPECT_GT(b.stretch.startFrame + b.stretch.frameCount, b.frame);
    EXPECT_LT(b.stretch.levelDb, choice.quietDb);
  }
  EXPECT_EQ(choice.trackEnds.back(), frameCount);
}

TEST(GapFinderTest, CutsInTheMiddleOfEachGapFullOfCrackleAndNeverInTheLeadInOrRunOut) {
  Side side;
  side.LeadIn(6).Music(20).Gap(2.0).Music(15).Gap(1.5).Music(25).Gap(3.0).Music(12).LeadIn(20);
  const std::vector<std::int16_t> samples = side.Play();
  const GapChoice choice = Find(samples, 4);
  ExpectCutsInTheGaps(choice, side.Gaps(), samples.size() / 2, 0.3);
  // The floor is the surface noise, not the music.
  EXPECT_NEAR(choice.floorDb, -55.0, 4.0);
}

TEST(GapFinderTest, AQuietPassageInsideMusicLosesToARealGapButIsTheNextBest) {
  Side side;
  side.LeadIn(3).Music(20).Gap(1.5).Music(10).Music(6, 0, 0, -34).Music(10).Gap(2.0).Music(15);
  side.LeadIn(8);
  const std::vector<std::int16_t> samples = side.Play(-55.0, 12.0);
  ExpectCutsInTheGaps(Find(samples, 3), side.Gaps(), samples.size() / 2, 0.3);

  // One track more than there are gaps: the soft passage is the best place left.
  const GapChoice more = Find(samples, 4);
  ASSERT_EQ(more.boundaries.size(), 3u);
  EXPECT_NEAR(BoundarySeconds(more.boundaries[1]), 3 + 20 + 1.5 + 10 + 3, 3.0);
}

TEST(GapFinderTest, AFadeOutAndAQuietStartKeepTheirTailsInTheirTracks) {
  Side side;
  // Eight seconds of fading out, a gap of two seconds, six seconds of rising from nothing.
  side.LeadIn(2).Music(30, 0, 8).Gap(2.0).Music(30, 6, 0).Gap(1.2).Music(20, 0, 5).LeadIn(10);
  const std::vector<std::int16_t> samples = side.Play(-50.0);
  const GapChoice choice = Find(samples, 3);
  // The inaudible ends of the fades lie under the noise: the cut may move into them a little.
  ExpectCutsInTheGaps(choice, side.Gaps(), samples.size() / 2, 0.8);
}

TEST(GapFinderTest, MoreTracksThanGapsCutAtTheQuietestMomentsAtLeastASecondApart) {
  Side side;
  side.LeadIn(1).Music(12).Music(8, 0, 0, -24).Music(12).LeadIn(1);
  const std::vector<std::int16_t> samples = side.Play();
  const GapChoice choice = Find(samples, 6);
  ASSERT_EQ(choice.boundaries.size(), 5u);
  ASSERT_EQ(choice.trackEnds.size(), 6u);
  for (std::size_t i = 0; i < choice.trackEnds.size(); ++i) {
    const std::uint64_t start = i == 0 ? 0 : choice.trackEnds[i - 1];
    EXPECT_GE(choice.trackEnds[i] - start, kCaptureFrameRate) << "track " << i;
  }
}

// A short side without gaps: its quietest moments lie in the run-out, yet every count that fits
// into the music gets its tracks there, each at least a second of it; one that does not fit is
// refused with the music's length.
TEST(GapFinderTest, AShortSideWithoutGapsIsCutInsideItsMusic) {
  struct Case {
    double music;
    int tracks;
  };
  for (const Case c : {Case{20, 4}, Case{20, 3}, Case{20, 5}, Case{20, 6}, Case{20, 8},
                       Case{21, 12}, Case{20, 15}}) {
    SCOPED_TRACE(std::to_string(c.tracks) + " tracks on " + std::to_string(c.music) + " s");
    Side side;
    side.LeadIn(1).Music(c.music).LeadIn(6);
    const std::vector<std::int16_t> samples = side.Play();
    const GapChoice choice = Find(samples, c.tracks);
    ASSERT_EQ(choice.boundaries.size(), static_cast<std::size_t>(c.tracks - 1));
    // The music's edges as the 20 ms level frames see them, smoothed: within a tenth of a
    // second.
    constexpr std::uint64_t kEdge = kCaptureFrameRate / 10;
    std::uint64_t previous = kCaptureFrameRate;  // where the music starts
    for (const GapBoundary& b : choice.boundaries) {
      EXPECT_GE(b.frame + kEdge, previous + kCaptureFrameRate) << BoundarySeconds(b);
      previous = b.frame;
    }
    EXPECT_LE(static_cast<double>(previous) / kRate, 1.0 + c.music - 1.0 + 0.1);
  }
  const std::vector<std::int16_t> samples = Side().LeadIn(1).Music(20).LeadIn(6).Play();
  GapChoice choice;
  std::string error;
  EXPECT_EQ(GapFinder::FromSamples(samples.data(), samples.size() / 2, 22, &choice, &error),
            E_INVALIDARG);
  EXPECT_EQ(error.rfind("the music (", 0), 0u) << error;
  EXPECT_NE(error.find("is too short for 22 tracks"), std::string::npos) << error;
}

TEST(GapFinderTest, RefusesTrackCountsOutsideItsRangeAndRecordingsTooShort) {
  const std::vector<std::int16_t> samples = Side().Music(3).Play();
  struct Case {
    int tracks;
    HRESULT result;
    const char* said;
  };
  const Case cases[] = {
      {0, E_INVALIDARG, "from 1 to 40, not 0"},
      {41, E_INVALIDARG, "from 1 to 40, not 41"},
      {-3, E_INVALIDARG, "not -3"},
      {4, E_INVALIDARG, "too short for 4 tracks"},
      {2, S_OK, ""},
      {1, S_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracks);
    GapChoice choice;
    std::string error;
    EXPECT_EQ(GapFinder::FromSamples(samples.data(), samples.size() / 2, c.tracks, &choice, &error),
              c.result);
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    if (c.result == S_OK) {
      EXPECT_EQ(choice.boundaries.size(), static_cast<std::size_t>(c.tracks - 1));
      EXPECT_EQ(choice.trackEnds.back(), samples.size() / 2);
    }
  }
}

TEST(GapFinderTest, ReadsTheRecordingThroughTheWavReaderAndRefusesOtherFormats) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Side side;
  side.LeadIn(2).Music(10).Gap(2.0).Music(10).LeadIn(4);
  const std::vector<std::int16_t> samples = side.Play();
  const std::string path = dir.filePath("side.wav").toStdString();
  {
    CWaveWriter writer;
    ASSERT_EQ(S_OK, writer.Open(path, CaptureFormat()));
    writer.Write(samples.data(), static_cast<std::uint32_t>(samples.size() * 2));
    ASSERT_EQ(S_OK, writer.Close());
  }
  GapChoice fromFile;
  std::string error;
  ASSERT_EQ(S_OK, GapFinder::FromFile(path, 2, &fromFile, &error)) << error;
  const GapChoice fromMemory = Find(samples, 2);
  EXPECT_EQ(fromFile.trackEnds, fromMemory.trackEnds);
  ExpectCutsInTheGaps(fromFile, side.Gaps(), samples.size() / 2, 0.3);

  const std::string mono = dir.filePath("mono.wav").toStdString();
  {
    WAVEFORMATEX format = CaptureFormat();
    format.nChannels = 1;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 88200;
    CWaveWriter writer;
    ASSERT_EQ(S_OK, writer.Open(mono, format));
    writer.Write(samples.data(), 88200);
    ASSERT_EQ(S_OK, writer.Close());
  }
  EXPECT_EQ(E_FAIL, GapFinder::FromFile(mono, 2, &fromFile, &error));
  EXPECT_NE(error.find("not 16-bit stereo PCM at 44100 Hz"), std::string::npos) << error;
  EXPECT_EQ(E_FAIL,
            GapFinder::FromFile(dir.filePath("none.wav").toStdString(), 2, &fromFile, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
}  // namespace orlaquin

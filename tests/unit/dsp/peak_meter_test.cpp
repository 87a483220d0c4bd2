// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/peak_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace orlaquin {
namespace {

constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

std::vector<float> Constant(std::size_t frameCount, float left, float right) {
  std::vector<float> samples;
  for (std::size_t i = 0; i < frameCount; ++i) {
    samples.push_back(left);
    samples.push_back(right);
  }
  return samples;
}

HRESULT Feed(PeakMeter& meter, const std::vector<float>& samples, bool recording = false) {
  return meter.Process(samples.data(), samples.size() * sizeof(float), recording);
}

// Fills whole slots, each with one constant left and right value.
void FeedSlots(PeakMeter& meter, const std::vector<float>& leftPerSlot, bool recording = false) {
  for (const float v : leftPerSlot) Feed(meter, Constant(PeakMeter::kSlotFrames, v, v), recording);
}

struct Levels {
  float leftPeak;
  float rightPeak;
  float leftHold;
  float rightHold;
};

Levels Read(PeakMeter& meter) {
  Levels l{};
  EXPECT_EQ(meter.Read(&l.leftPeak, &l.rightPeak, &l.leftHold, &l.rightHold, 1), S_OK);
  return l;
}

float Db(float value) { return 20.0f * std::log10(value); }

TEST(PeakMeter, ABlockFillsTheSlotsAtTheirBoundaries) {
  PeakMeter meter;
  std::vector<float> samples = Constant(300, 0.1f, 0.1f);
  samples[2 * 280] = 0.9f;  // among the last 44 frames
  ASSERT_EQ(Feed(meter, samples), S_OK);
  const PeakMeter::Snapshot s = meter.TakeSnapshot();
  EXPECT_EQ(s.currentSlot, 1);
  EXPECT_EQ(s.framesLeft, 256 - 44);
  EXPECT_EQ(s.leftPeaks[0], 0.1f);
  EXPECT_EQ(s.leftPeaks[1], 0.9f);
  EXPECT_EQ(s.rightPeaks[1], 0.1f);

  // Trailing bytes short of a frame are not a frame; no samples with no bytes is fine.
  EXPECT_EQ(meter.Process(samples.data(), 7, false), S_OK);
  EXPECT_EQ(meter.TakeSnapshot().framesLeft, 256 - 44);
  EXPECT_EQ(meter.Process(nullptr, 0, false), S_OK);
  EXPECT_EQ(meter.Process(nullptr, 8, false), E_INVALIDARG);
}

TEST(PeakMeter, NegativeSampleReadsAsItsMagnitude) {
  PeakMeter meter;
  std::vector<float> samples = Constant(100, 0.0f, 0.0f);
  samples[2 * 50] = -0.5f;
  Feed(meter, samples);
  const Levels l = Read(meter);
  EXPECT_NEAR(l.leftPeak, -6.0206f, 0.0001f);
  EXPECT_EQ(l.leftHold, l.leftPeak);
  EXPECT_EQ(l.rightPeak, kMinusInfinity);
  EXPECT_EQ(l.rightHold, kMinusInfinity);
}

TEST(PeakMeter, PeakCoversTheSlotsSinceTheLastReadButAtLeastTen) {
  PeakMeter meter;
  std::vector<float> slots(15, 0.1f);
  slots[5] = 0.9f;
  slots[6] = 0.8f;
  FeedSlots(meter, slots);  // the current slot is now 15, still empty
  EXPECT_FLOAT_EQ(Read(meter).leftPeak, Db(0.9f));
  // Right away again: slots 15 down to 6.
  EXPECT_FLOAT_EQ(Read(meter).leftPeak, Db(0.8f));
  EXPECT_FLOAT_EQ(Read(meter).leftHold, Db(0.9f));

  // Measuring off: nothing is read, and it is not a failure.
  float v[4] = {0, 0, 0, 0};
  EXPECT_EQ(meter.Read(&v[0], &v[1], &v[2], &v[3], 0), S_OK);
  for (const float x : v) EXPECT_EQ(x, -144.0f);
}

TEST(PeakMeter, HoldCoversTheLast255Slots) {
  for (const int age : {254, 255}) {
    PeakMeter meter;
    std::vector<float> slots(static_cast<std::size_t>(age), 0.1f);
    slots[0] = 0.9f;
    FeedSlots(meter, slots);
    Read(meter);
    const Levels l = Read(meter);
    EXPECT_FLOAT_EQ(l.leftHold, age == 254 ? Db(0.9f) : Db(0.1f)) << "slot " << age << " slots ago";
  }
  // A read after a long pause takes in every slot since the one before.
  PeakMeter meter;
  Read(meter);
  std::vector<float> slots(200, 0.1f);
  slots[1] = 0.9f;
  FeedSlots(meter, slots);
  EXPECT_FLOAT_EQ(Read(meter).leftPeak, Db(0.9f));
  EXPECT_FLOAT_EQ(Read(meter).leftPeak, Db(0.1f));
}

TEST(PeakMeter, HistogramCountsCompletedSlotsOnlyWhileRecording) {
  PeakMeter meter;
  FeedSlots(meter, std::vector<float>(50, 0.5f), false);
  float peak = 0;
  float floor = 0;
  meter.GetHistogramLevels(&peak, &floor);
  EXPECT_EQ(peak, -120.0f);
  EXPECT_EQ(floor, -24.0f);

  // Each completed slot adds the peak of itself and the nine before: the loud slot is counted
  // ten times, then the quiet level once the loud slot has left the span.
  std::vector<float> slots(30, 0.01f);
  slots[0] = 0.5f;
  FeedSlots(meter, slots, true);
  Feed(meter, Constant(100, 1.0f, 1.0f), true);  // an incomplete slot is not counted
  meter.GetHistogramLevels(&peak, &floor);
  EXPECT_NEAR(peak, -6.0206f, 0.0001f);
  // -6.02 and -40 dB fall into the bins -5 and -39 (d + 0.5 truncated toward zero):
  // floor = -39 + 34 * 0.2.
  EXPECT_NEAR(floor, -32.2f, 0.0001f);
}

TEST(CVuHistogram, LevelsFallIntoBinsAndSummarise) {
  CVuHistogram h;
  float peak = 0;
  float floor = 0;
  h.Summarise(&peak, &floor);
  EXPECT_EQ(peak, -120.0f);
  EXPECT_EQ(floor, -24.0f);

  h.Add(std::pow(10.0f, -3.7f / 20), 0.1f);
  h.Add(0.01f, std::pow(10.0f, -4.6f / 20));
  h.Add(0.0f, 1.0f);  // silence on one side: ignored
  EXPECT_EQ(h.Count(-3), 1u);
  EXPECT_EQ(h.Count(-4), 1u);
  EXPECT_EQ(h.Total(), 2u);
  h.Summarise(&peak, &floor);
  EXPECT_NEAR(peak, -3.7f, 0.0001f);
  EXPECT_NEAR(floor, -3.8f, 0.0001f);

  // Above full scale counts as 0 dB; far below -120 dB as -120; the spread is capped at 8 dB.
  h.Add(2.0f, 2.0f);
  h.Add(1e-30f, 1e-30f);
  EXPECT_EQ(h.Count(0), 1u);
  EXPECT_EQ(h.Count(-120), 1u);
  h.Summarise(&peak, &floor);
  EXPECT_EQ(peak, 0.0f);
  EXPECT_EQ(floor, -112.0f);
}

TEST(PeakSearch, VectorAndPlainLoopsAgreeOnEveryAlignment) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  alignas(16) float buffer[2 * 64 + 4];
  for (int round = 0; round < 200; ++round) {
    for (float& x : buffer) x = value(random);
    if (round % 3 == 0)
      buffer[random() % std::size(buffer)] = std::numeric_limits<float>::quiet_NaN();
    if (round % 5 == 0)
      buffer[random() % std::size(buffer)] = -std::numeric_limits<float>::infinity();
    if (round % 7 == 0) buffer[random() % std::size(buffer)] = -0.0f;
    for (int offset = 0; offset < 4; ++offset) {
      for (std::size_t frames = 0; frames <= 64; ++frames) {
        const float start = round % 2 == 0 ? 0.0f : 0.7f;
        float vl = start;
        float vr = start;
        float pl = start;
        float pr = start;
        peak_search::FindPeaks(buffer + offset, frames, &vl, &vr);
        peak_search::FindPeaksPlain(buffer + offset, frames, &pl, &pr);
        ASSERT_EQ(std::memcmp(&vl, &pl, sizeof vl), 0) << offset << " " << frames;
        ASSERT_EQ(std::memcmp(&vr, &pr, sizeof vr), 0) << offset << " " << frames;
        ASSERT_FALSE(std::isnan(vl));
      }
    }
  }
}

// A few seconds of music-like sound: mixed sines with a little noise, broken by gaps.
std::vector<float> MusicLike(std::size_t frameCount) {
  std::mt19937 random(9);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> samples;
  for (std::size_t i = 0; i < frameCount; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    float s = noise(random);
    if (std::fmod(t, 0.9) < 0.6) {
      s += static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 220 * t) *
                              (1.0 + std::sin(2 * std::numbers::pi * 3 * t)));
    }
    samples.push_back(s);
    samples.push_back(-0.6f * s);
  }
  return samples;
}

TEST(PeakMeter, SlotsAndHistogramDoNotDependOnPieceSize) {
  const std::vector<float> samples = MusicLike(3 * 44100 + 17);
  PeakMeter::Snapshot reference{};
  float referencePeak = 0;
  float referenceFloor = 0;
  bool first = true;
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{441}, std::size_t{1764}, std::size_t{44100}}) {
    PeakMeter meter;
    const std::size_t frameCount = samples.size() / 2;
    for (std::size_t start = 0; start < frameCount; start += piece) {
      const std::size_t n = std::min(piece, frameCount - start);
      meter.Process(samples.data() + 2 * start, n * 8, true);
    }
    const PeakMeter::Snapshot s = meter.TakeSnapshot();
    float peak = 0;
    float floor = 0;
    meter.GetHistogramLevels(&peak, &floor);
    if (first) {
      reference = s;
      referencePeak = peak;
      referenceFloor = floor;
      first = false;
      EXPECT_EQ(s.currentSlot, (3 * 44100 + 17) / 256 % 256);
      continue;
    }
    EXPECT_EQ(s.leftPeaks, reference.leftPeaks) << "pieces of " << piece;
    EXPECT_EQ(s.rightPeaks, reference.rightPeaks) << "pieces of " << piece;
    EXPECT_EQ(s.currentSlot, reference.currentSlot);
    EXPECT_EQ(s.framesLeft, reference.framesLeft);
    EXPECT_EQ(peak, referencePeak);
    EXPECT_EQ(floor, referenceFloor);
  }
}

// The capture thread measures while the user-interface thread reads; every read sees either
// nothing yet or the steady level.
TEST(PeakMeter, ReadsWhileMeasuringSeeWholeSlots) {
  PeakMeter meter;
  std::atomic<bool> done{false};
  std::thread capture([&] {
    const std::vector<float> piece = Constant(441, 0.5f, 0.25f);
    for (int i = 0; i < 2000; ++i) meter.Process(piece.data(), piece.size() * sizeof(float), true);
    done = true;
  });
  int reads = 0;
  while (!done || reads < 10) {
    const Levels l = Read(meter);
    if (l.leftHold != kMinusInfinity) {
      ASSERT_NEAR(l.leftHold, -6.0206f, 0.0001f);
      ASSERT_NEAR(l.rightHold, -12.0412f, 0.0001f);
    }
    ++reads;
  }
  capture.join();
  float peak = 0;
  float floor = 0;
  meter.GetHistogramLevels(&peak, &floor);
  EXPECT_NEAR(peak, -6.0206f, 0.0001f);
}

}  // namespace
}  // namespace orlaquin

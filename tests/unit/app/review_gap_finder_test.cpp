// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/review_gap_finder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/wave_format.h"
#include "audio/wave_writer.h"
#include "dsp/gap_finder.h"

namespace orlaquin {
namespace {

constexpr std::uint64_t kSecond = kCaptureFrameRate;

// Three pieces of eight seconds, each after two seconds of quiet, and a run-out of two.
std::string WriteSide(const QTemporaryDir& dir) {
  std::vector<std::int16_t> samples;
  for (int piece = 0; piece < 3; ++piece) {
    samples.resize(samples.size() + 2 * 2 * kSecond, 0);
    for (std::uint64_t i = 0; i < 8 * kSecond; ++i) {
      const double t = static_cast<double>(i) / kSecond;
      const auto value =
          static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 220 * (piece + 1) * t));
      samples.push_back(value);
      samples.push_back(value);
    }
  }
  samples.resize(samples.size() + 2 * 2 * kSecond, 0);
  const std::string path = dir.filePath("side.wav").toStdString();
  CWaveWriter writer;
  EXPECT_EQ(S_OK, writer.Open(path, CaptureFormat()));
  writer.Write(samples.data(), static_cast<std::uint32_t>(samples.size() * 2));
  EXPECT_EQ(S_OK, writer.Close());
  return path;
}

// What the gap finder over the file answers for one number of tracks.
struct Answer {
  int trackCount = 0;
  bool found = false;
  std::vector<std::uint64_t> boundaries;
  QString error;
};

Answer FromFile(const std::string& path, int trackCount, std::uint64_t frameLimit) {
  Answer answer;
  answer.trackCount = trackCount;
  GapChoice choice;
  std::string error;
  answer.found = Succeeded(GapFinder::FromFile(path, trackCount, &choice, &error, frameLimit));
  for (const GapBoundary& boundary : choice.boundaries) answer.boundaries.push_back(boundary.frame);
  if (!answer.found) answer.error = QString::fromStdString(error);
  return answer;
}

void ExpectSameAnswer(CReviewGapFinder& finder, const Answer& expected) {
  std::vector<std::uint64_t> boundaries;
  QString error;
  EXPECT_EQ(finder.Find(expected.trackCount, &boundaries, &error), expected.found)
      << expected.trackCount << " tracks: " << error.toStdString();
  if (expected.found) {
    EXPECT_EQ(boundaries, expected.boundaries) << expected.trackCount;
  } else {
    EXPECT_EQ(error, expected.error) << expected.trackCount;
  }
}

// Every number of tracks gets what the gap finder gives over the file, the counts out of range
// and those too many for the recording included; once the first count is answered the file is
// not needed any more: its levels were read once.
TEST(ReviewGapFinderTest, AnswersAsTheFileDoesAndReadsItOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = WriteSide(dir);
  const std::uint64_t frameLimit = 30 * kSecond;  // the run-out left out
  std::vector<Answer> expected;
  for (const int count : {3, 1, 2, 4, 0, 41, 31}) {
    expected.push_back(FromFile(path, count, frameLimit));
  }
  ASSERT_TRUE(expected[0].found) << expected[0].error.toStdString();
  ASSERT_EQ(expected[0].boundaries.size(), 2u);
  EXPECT_FALSE(expected[6].found);  // 31 tracks of a second do not fit into 30 s

  CReviewGapFinder finder(path, frameLimit);
  ExpectSameAnswer(finder, expected[0]);
  std::filesystem::remove(path);
  for (const Answer& answer : expected) ExpectSameAnswer(finder, answer);
  finder.Stop();  // the levels stay
  ExpectSameAnswer(finder, expected[2]);
}

// A file that cannot be read gives the gap finder's cause for every count in range, and a count
// out of range is refused first, as the gap finder refuses it.
TEST(ReviewGapFinderTest, AFileThatCannotBeReadFailsWithItsCause) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string missing = dir.filePath("gone.wav").toStdString();
  CReviewGapFinder finder(missing, UINT64_MAX);
  for (const int count : {3, 0, 1}) {
    const Answer expected = FromFile(missing, count, UINT64_MAX);
    ASSERT_FALSE(expected.found);
    ExpectSameAnswer(finder, expected);
  }
}

}  // namespace
}  // namespace orlaquin

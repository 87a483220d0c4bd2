// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/track_cutter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "run/run_record.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

using testing::ReadWaveData;

constexpr std::uint64_t kMiB = 1048576;

// A byte pattern that differs at every position a cut could misplace.
std::vector<std::uint8_t> Pattern(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    data[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return data;
}

void WriteWav(const std::string& path, const std::vector<std::uint8_t>& data) {
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(path, CaptureFormat()), S_OK);
  writer.Write(data.data(), static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(writer.Close(), S_OK);
}

class TrackCutter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("tracks")));
  }
  std::string Recording() const { return m_dir.filePath("recording.wav").toStdString(); }
  std::string TrackFolder() const { return m_dir.filePath("tracks").toStdString(); }
  std::size_t TrackFolderEntries() const {
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(TrackFolder()), std::filesystem::directory_iterator()));
  }

  QTemporaryDir m_dir;
};

// The cases give their positions as byte offsets into the recording's data, where the bytes of
// the tracks are compared; the cutter takes frames.
std::vector<std::uint64_t> FramesOf(const std::vector<std::uint64_t>& bytes) {
  std::vector<std::uint64_t> frames;
  for (const std::uint64_t b : bytes) frames.push_back(b / kCaptureFrameBytes);
  return frames;
}

TEST_F(TrackCutter, TracksHoldExactlyTheStretchesBetweenSplits) {
  struct Case {
    const char* what;
    std::size_t recordingBytes;
    std::vector<std::uint64_t> splits;
  };
  const Case cases[] = {
      {"2 s, 3 s and 4 s of a 9 s recording", 9 * 176400, {2 * 176400, 5 * 176400, 9 * 176400}},
      {"tracks of several MiB", 7 * kMiB + 400, {3 * kMiB, 7 * kMiB + 400}},
      {"equal splits and audio after the last one", 2 * kMiB, {400, 400, kMiB + 4}},
      {"a split past the end ends at the end", 8000, {4000, 9000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto recording = Pattern(c.recordingBytes);
    WriteWav(Recording(), recording);
    std::vector<std::string> files{"kept from before"};
    ASSERT_EQ(CutTracks(Recording(), FramesOf(c.splits), &files, TrackFolder()), S_OK);
    ASSERT_EQ(files.size(), c.splits.size() + 1);
    EXPECT_EQ(files[0], "kept from before");
    EXPECT_EQ(files[1], Recording());  // shortened to the first track
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < c.splits.size(); ++i) {
      const std::uint64_t end = std::min<std::uint64_t>(c.splits[i], c.recordingBytes);
      const auto track = ReadWaveData(files[i + 1]);
      ASSERT_EQ(track.size(), end - std::min(start, end)) << "track " << i;
      EXPECT_TRUE(std::equal(track.begin(), track.end(), recording.begin() + start))
          << "track " << i;
      start = end;
    }
    for (std::size_t i = 2; i < files.size(); ++i) std::filesystem::remove(files[i]);
  }
}

TEST_F(TrackCutter, TrackFilesCarryTheRecordingsFormat) {
  WriteWav(Recording(), Pattern(8000));
  std::vector<std::string> files;
  ASSERT_EQ(CutTracks(Recording(), FramesOf({4000, 8000}), &files, TrackFolder()), S_OK);
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& file : files) {
    CWaveReader reader;
    ASSERT_EQ(reader.Open(file), S_OK);
    WAVEFORMATEX format{};
    ASSERT_EQ(reader.GetFormat(&format), S_OK);
    const WAVEFORMATEX expected = CaptureFormat();
    EXPECT_EQ(std::memcmp(&format, &expected, sizeof format), 0);
    EXPECT_EQ(std::filesystem::file_size(file), 44u + 4000u);
  }
}

TEST_F(TrackCutter, UnreadableRecordingGivesNoFilesAndAFailureThatNamesIt) {
  std::vector<std::string> files;
  std::string error;
  const std::string missing = m_dir.filePath("missing.wav").toStdString();
  EXPECT_EQ(CutTracks(missing, {100}, &files, TrackFolder(), &error), E_FAIL);
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(TrackFolderEntries(), 0u);
}

TEST_F(TrackCutter, FailurePartWayHandsOverEverythingAndNeedsOnlyTheLargestTrack) {
  const auto recording = Pattern(4 * kMiB);
  WriteWav(Recording(), recording);
  std::vector<std::string> files;
  std::string error;
  {
    // Files may grow to 1 MiB and a bit: the last track (1 MiB) fits, the 2 MiB one before it
    // does not. The recording itself only shrinks.
    test::FileSizeLimit limit(kMiB + 44 + 100);
    EXPECT_EQ(
        CutTracks(Recording(), FramesOf({kMiB, 3 * kMiB, 4 * kMiB}), &files, TrackFolder(), &error),
        E_FAIL);
  }
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  // The recording holds the first two tracks still together; the last one was cut.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(ReadWaveData(files[0]),
            std::vector<std::uint8_t>(recording.begin(), recording.begin() + 3 * kMiB));
  EXPECT_EQ(ReadWaveData(files[1]),
            std::vector<std::uint8_t>(recording.begin() + 3 * kMiB, recording.end()));
  EXPECT_EQ(TrackFolderEntries(), 1u);  // the failed track's partial file is gone
}

TEST_F(TrackCutter, AnInterruptedCutResumesFromItsNotes) {
  const auto recording = Pattern(6 * 4000);
  const std::vector<std::uint64_t> splits{8000, 16000, 24000};
  struct Case {
    const char* what;
    // The state a kill left: the recording's data length, and the notes of the cut tracks
    // (file, from, to, done; a file that exists gets its stretch written into it).
    std::uint64_t recordingBytes;
    std::vector<RunCutTrack> cut;
    bool partialFile;
  };
  const Case cases[] = {
      {"killed while copying the last track", 24000, {{"temp7.wav", 16000, 24000, false}}, true},
      {"killed after the last track was done, before shortening",
       24000,
       {{"temp7.wav", 16000, 24000, true}},
       false},
      {"killed after shortening", 16000, {{"temp7.wav", 16000, 24000, true}}, false},
      // A full file system: the track is filled from its end, a piece at a time, and the
      // recording shortened after each.
      {"killed while cutting the last track in pieces",
       20000,
       {{"temp7.wav", 16000, 24000, false, true, 20000}},
       false},
      {"killed while cutting the middle track in pieces",
       12000,
       {{"temp7.wav", 16000, 24000, true}, {"temp8.wav", 8000, 16000, false, true, 12000}},
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string runFolder = m_dir.filePath(QStringLiteral("run-%1").arg(n++)).toStdString();
    std::filesystem::create_directories(runFolder);
    const std::string path = runFolder + "/temp0.wav";
    WriteWav(path, std::vector<std::uint8_t>(
                       recording.begin(),
                       recording.begin() + static_cast<std::ptrdiff_t>(c.recordingBytes)));
    for (const RunCutTrack& t : c.cut) {
      if (t.inPieces) {
        // The whole length, with the pieces cut so far at their places and nothing before.
        std::vector<std::uint8_t> data(t.to - t.from, 0);
        std::copy(recording.begin() + static_cast<std::ptrdiff_t>(t.filledFrom),
                  recording.begin() + static_cast<std::ptrdiff_t>(t.to),
                  data.begin() + static_cast<std::ptrdiff_t>(t.filledFrom - t.from));
        WriteWav(runFolder + "/" + t.file, data);
        continue;
      }
      const std::uint64_t to = c.partialFile ? t.from + 1000 : t.to;
      WriteWav(runFolder + "/" + t.file,
               std::vector<std::uint8_t>(recording.begin() + static_cast<std::ptrdiff_t>(t.from),
                                         recording.begin() + static_cast<std::ptrdiff_t>(to)));
    }
    RunRecord record;
    record.recording = "temp0.wav";
    record.splits = FramesOf(splits);
    record.cut = c.cut;
    RunJournal journal;
    ASSERT_TRUE(journal.Begin(runFolder, record));

    std::vector<std::string> files;
    ASSERT_EQ(CutTracks(path, FramesOf(splits), &files, runFolder, nullptr, &journal), S_OK);
    ASSERT_EQ(files.size(), 3u);
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(
          ReadWaveData(files[i]),
          std::vector<std::uint8_t>(recording.begin() + static_cast<std::ptrdiff_t>(start),
                                    recording.begin() + static_cast<std::ptrdiff_t>(splits[i])))
          << "track " << i;
      start = splits[i];
    }
    RunRecord noted;
    ASSERT_TRUE(LoadRunRecord(runFolder, &noted));
    EXPECT_EQ(noted.cut.size(), 2u);
    for (const RunCutTrack& t : noted.cut) EXPECT_TRUE(t.done) << t.file;
    // Exactly the three tracks, the notes (and nothing half-made) are left.
    std::size_t waves = 0;
    for (const auto& entry : std::filesystem::directory_iterator(runFolder)) {
      waves += entry.path().extension() == ".wav" ? 1 : 0;
    }
    EXPECT_EQ(waves, 3u);
  }
}

}  // namespace
}  // namespace orlaquin

/*
 * Checks CutTracks, which splits the audio data of a WAV recording at given byte offsets into
 * separate WAV files in a track folder. Each test writes a recording through CWaveWriter in the
 * capture format, cuts it, and reads the tracks back with ReadWaveData to compare them byte for
 * byte with slices of the original pattern. The fixture gives each test a fresh temporary folder
 * with an empty tracks subfolder, and counting that subfolder shows whether a failed cut left
 * files behind. The failure cases expect E_FAIL, an empty output list, an error text and an
 * untouched recording.
 */
#include "recording/track_cutter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "tests/support/wave_data.h"
#include "tests/unit/recording/file_size_limit.h"

namespace orlaquin {
namespace {

using testing::ReadWaveData;

// A byte pattern that differs at every position a cut could misplace.
std::vector<std::uint8_t> Pattern(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    data[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return data;
}

// Writes data as the audio of a WAV file in the capture format, behind a 44-byte header. An ASSERT
// failing here returns only from this helper, not from the calling test.
void WriteWav(const std::string& path, const std::vector<std::uint8_t>& data) {
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(path, CaptureFormat()), S_OK);
  writer.Write(data.data(), static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(writer.Close(), S_OK);
}

class TrackCutter : public ::testing::Test {
 protected:
  // Each test starts from its own temporary folder holding an empty tracks subfolder, and
  // QTemporaryDir deletes all of it when the fixture is destroyed.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("tracks")));
  }
  std::string Recording() const { return m_dir.filePath("recording.wav").toStdString(); }
  std::string TrackFolder() const { return m_dir.filePath("tracks").toStdString(); }
  // Counts the entries in the tracks folder, so a failure test can prove that no track file
  // survived.
  std::size_t TrackFolderEntries() const {
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(TrackFolder()), std::filesystem::directory_iterator()));
  }

  QTemporaryDir m_dir;
};

TEST_F(TrackCutter, TracksHoldExactlyTheStretchesBetweenSplits) {
  struct Case {
    const char* what;
    std::size_t recordingBytes;
    std::vector<std::uint64_t> splits;
  };
  // Each split is the end offset of one track, in data bytes. In the third case the tracks hold
  // 400, 0 and kCutStepBytes - 396 bytes, and the last kCutStepBytes - 4 bytes of the recording go
  // into no track.
  const Case cases[] = {
      {"2 s, 3 s and 4 s of a 9 s recording", 9 * 176400, {2 * 176400, 5 * 176400, 9 * 176400}},
      // Longer than one copy step: copied in several pieces.
      {"one track over 1 MiB", 3 * kCutStepBytes + 400, {3 * kCutStepBytes + 400}},
      {"equal splits and audio after the last one",
       2 * kCutStepBytes,
       {400, 400, kCutStepBytes + 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto recording = Pattern(c.recordingBytes);
    WriteWav(Recording(), recording);
    // CutTracks appends its track paths, so an entry already in the list must stay first and
    // unchanged.
    std::vector<std::string> files{"kept from before"};
    ASSERT_EQ(CutTracks(Recording(), c.splits, &files, TrackFolder()), S_OK);
    ASSERT_EQ(files.size(), c.splits.size() + 1);
    EXPECT_EQ(files[0], "kept from before");
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < c.splits.size(); ++i) {
      const auto track = ReadWaveData(files[i + 1]);
      // Track i holds exactly the bytes from the previous split (0 for the first track) up to
      // split i.
      ASSERT_EQ(track.size(), c.splits[i] - start) << "track " << i;
      EXPECT_TRUE(std::equal(track.begin(), track.end(), recording.begin() + start))
          << "track " << i;
      start = c.splits[i];
    }
    // Deletes this case's tracks so the next case starts with an empty tracks folder.
    for (std::size_t i = 1; i < files.size(); ++i) std::filesystem::remove(files[i]);
  }
  // After the last case the recording still holds all 2 * kCutStepBytes of its data, so cutting
  // left the source at full length.
  EXPECT_EQ(ReadWaveData(Recording()).size(), 2 * kCutStepBytes);
}

TEST_F(TrackCutter, TrackFilesCarryTheRecordingsFormat) {
  WriteWav(Recording(), Pattern(4000));
  std::vector<std::string> files;
  ASSERT_EQ(CutTracks(Recording(), {4000}, &files, TrackFolder()), S_OK);
  ASSERT_EQ(files.size(), 1u);
  CWaveReader reader;
  ASSERT_EQ(reader.Open(files[0]), S_OK);
  WAVEFORMATEX format{};
  ASSERT_EQ(reader.GetFormat(&format), S_OK);
  const WAVEFORMATEX expected = CaptureFormat();
  // The whole format block must match the capture format byte for byte, and the file must be the
  // 44-byte header plus the 4000 data bytes.
  EXPECT_EQ(std::memcmp(&format, &expected, sizeof format), 0);
  EXPECT_EQ(std::filesystem::file_size(files[0]), 44u + 4000u);
}

TEST_F(TrackCutter, UnreadableRecordingGivesNoFilesAndSuccess) {
  std::vector<std::string> files;
  // A recording that cannot be opened counts as success, with nothing written and nothing
  // reported.
  EXPECT_EQ(CutTracks(m_dir.filePath("missing.wav").toStdString(), {400}, &files, TrackFolder()),
            S_OK);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(TrackFolderEntries(), 0u);
}

TEST_F(TrackCutter, ReadFailureStopsTheCuttingInsteadOfCopyingStaleBytes) {
  WriteWav(Recording(), Pattern(4000));
  std::vector<std::string> files;
  std::string error;
  // The second track would start past the end of the data, where the reader has nothing.
  EXPECT_EQ(CutTracks(Recording(), {4008, 5000}, &files, TrackFolder(), &error), E_FAIL);
  // A read failure fails the whole call: no paths are reported, the tracks folder is empty, and
  // the error text names the read.
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(TrackFolderEntries(), 0u);
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST_F(TrackCutter, WriteFailureDeletesWhatItMadeAndKeepsTheRecording) {
  const auto recording = Pattern(3 * kCutStepBytes);
  WriteWav(Recording(), recording);
  std::vector<std::string> files;
  std::string error;
  {
    // The first track fits, the second does not.
    test::FileSizeLimit limit(kCutStepBytes + 44 + 100);
    // The limit of kCutStepBytes + 44 + 100 bytes lets the first track (44-byte header plus
    // kCutStepBytes of data) through and stops the second, which needs 2 * kCutStepBytes of data.
    // It ends with the block, before the checks below read files.
    EXPECT_EQ(
        CutTracks(Recording(), {kCutStepBytes, 3 * kCutStepBytes}, &files, TrackFolder(), &error),
        E_FAIL);
  }
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(TrackFolderEntries(), 0u);
  EXPECT_NE(error.find("write"), std::string::npos) << error;
  // The recording still holds every byte it had before the cut.
  EXPECT_EQ(ReadWaveData(Recording()), recording);
}

}  // namespace
}  // namespace orlaquin

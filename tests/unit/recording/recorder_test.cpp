// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recorder.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "audio/wave_reader.h"
#include "run/recovery.h"
#include "run/run_record.h"
#include "settings/settings_store.h"
#include "tests/support/capture_waits.h"
#include "tests/support/fake_sound_services.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/reference_count.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

using testing::FakeCaptureState;
using testing::FakeSoundServices;
using testing::FeedAndWait;
using testing::ReadWaveData;
using testing::ScopedFakeSoundServices;
using testing::WaitUntil;

using testing::Counter;

// One second of capture data in bytes. The split test below shows this is 176400.
constexpr std::uint32_t kSecond = kCaptureBytesPerSecond;

// Fills the buffer with a 16-bit sample, written little-endian into each two-byte pair. For
// example, 10000 (0x2710) gives bytes 0x10, 0x27. An odd trailing byte stays zero.
std::vector<std::uint8_t> Constant(std::int16_t sample, std::uint32_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  for (std::uint32_t i = 0; i + 1 < bytes; i += 2) {
    data[i] = static_cast<std::uint8_t>(sample & 0xFF);
    data[i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
  }
  return data;
}

class RecorderTest : public ::testing::Test {
 protected:
  // The mixer source lists its line port before its microphone port, so the default "first
  // microphone" line is index 1. The recorder is built over the temporary folder made for each
  // test.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_fake->captureDevices = {FakeSoundServices::MakeDevice("usbcodec", "USB Audio CODEC"),
                              FakeSoundServices::MakeDevice("webcam", "Webcam Microphone")};
    // The USB device's own output and a digital output come first: neither may carry the monitor.
    m_fake->playbackDevices = {
        FakeSoundServices::MakeDevice("usbcodec.out", "USB Audio Codec Analog Stereo"),
        FakeSoundServices::MakeDevice("spdif", "Digital Output (S/PDIF) SPDIF"),
        FakeSoundServices::MakeDevice("builtin", "Built-in Audio Analog Stereo")};
    m_fake->mixerSources = {
        FakeSoundServices::MakeMixerSource("usbcodec", "USB Audio CODEC",
                                           {{"analog-input-line", MixerPortType::Line},
                                            {"analog-input-mic", MixerPortType::Microphone}})};
    m_row.vendorId = 0x08bb;
    m_row.productId = 0x2902;
    m_recorder = ComPtr<CRecorder>::Make(Folder());
  }

  std::string Folder() const { return m_dir.path().toStdString(); }
  // Pairs the fixture's device row with the GUID of the USB capture device, the first in the
  // capture list.
  DeviceSelection Selection() const { return {&m_row, m_fake->captureDevices[0].guid}; }
  // The recordings and track files of every run folder, and anything else in the recordings
  // folder but run folders (the notes and locks beside the recordings are left out).
  std::set<std::string> FolderFiles() const {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      // A run folder is any directory whose name starts with "run-". Everything else in the root
      // is listed by full path, so foreign files and leftovers show up in the comparisons.
      if (!entry.is_directory() || entry.path().filename().string().rfind("run-", 0) != 0) {
        files.insert(entry.path().string());
        continue;
      }
      for (const auto& inner : std::filesystem::directory_iterator(entry.path())) {
        if (inner.path().extension() == ".wav") files.insert(inner.path().string());
      }
    }
    return files;
  }
  // Counts root entries named "run-…". The count is back to zero once a run is discarded by Close.
  std::size_t RunFolders() const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      n += entry.path().filename().string().rfind("run-", 0) == 0 ? 1 : 0;
    }
    return n;
  }
  // The state of the most recently created capture. It only exists after an Open has created one.
  FakeCaptureState& Ring() const { return *m_fake->LastCapture(); }
  QVariant Stored(const char* name) const {
    QSettings profile(QSettings::NativeFormat, QSettings::UserScope, kProfileOrganization,
                      ApplicationProfileName());
    return profile.value(QStringLiteral("Settings/") + name);
  }

  // Opens with the selection, starts, and records `bytes` of the counter signal, pressing
  // "new track" at each of the given byte counts.
  void Record(std::uint32_t bytes, const std::vector<std::uint32_t>& newTrackAt = {}) {
    ASSERT_EQ(m_recorder->SetDeviceSelection(Selection()), S_OK);
    ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
    ASSERT_EQ(m_recorder->Start(), S_OK);
    std::uint32_t done = 0;
    // The total is appended as the final stop, so the loop feeds one chunk per track. NewTrack is
    // pressed between chunks but never after the last.
    std::vector<std::uint32_t> stops = newTrackAt;
    stops.push_back(bytes);
    for (const std::uint32_t stop : stops) {
      // Each chunk's counter starts at frame done/4 (four bytes per frame), so the whole recording
      // is one unbroken counter. For example, Record(3*kSecond, {kSecond}) feeds frames from 0,
      // then from kSecond/4.
      FeedAndWait(Ring(), Counter(done / 4, stop - done));
      done = stop;
      if (done < bytes) {
        EXPECT_EQ(m_recorder->NewTrack(), S_OK);
      }
    }
    ASSERT_EQ(m_recorder->Stop(), S_OK);
  }

  test::PrivateHome m_home;
  ScopedFakeSoundServices m_fake;
  QTemporaryDir m_dir;
  SupportedDevice m_row;
  ComPtr<CRecorder> m_recorder;  // last, so it closes before the services go
};

TEST_F(RecorderTest, ClosedRecorderRefusesTheRecordingCalls) {
  float levels[4] = {};
  int status[4] = {};
  EXPECT_EQ(m_recorder->Start(), E_FAIL);
  EXPECT_EQ(m_recorder->Stop(), E_FAIL);
  EXPECT_EQ(m_recorder->GetLevels(&levels[0], &levels[1], &levels[2], &levels[3], 1), E_FAIL);
  EXPECT_EQ(m_recorder->GetStatus(&status[0], &status[1], &status[2], &status[3]), E_FAIL);
  // NewTrack is not refused on a closed recorder. Close can be called any number of times.
  EXPECT_EQ(m_recorder->NewTrack(), S_OK);
  EXPECT_EQ(m_recorder->Close(), S_OK);
  EXPECT_EQ(m_recorder->Close(), S_OK);
}

TEST_F(RecorderTest, AnswersNoInterfaceQueryButCountsReferences) {
  // No interface identifier is answered, not even one naming the recorder itself.
  testing::ExpectCountedWithoutInterfaces(
      *m_recorder, 1, {GUID_NULL, *GUID::Parse("8d7a3c52-1f0e-4c3b-9a61-2b5e0f7d4c19")});
}

TEST_F(RecorderTest, SelectionWithoutCaptureDeviceAnswersOneAndOpenFails) {
  // A null capture GUID is accepted with S_FALSE and leaves CaptureGuid null. Open then returns a
  // failing (negative) HRESULT.
  EXPECT_EQ(m_recorder->SetDeviceSelection({&m_row, GUID_NULL}), S_FALSE);
  EXPECT_TRUE(m_recorder->CaptureGuid().IsNull());
  EXPECT_LT(m_recorder->Open(nullptr, 1), 0);
}

TEST_F(RecorderTest, UnknownCaptureDeviceIsAdoptedAndOnlyOpenFails) {
  const GUID unknown = *GUID::Parse("0badc0de-0000-4000-8000-000000000001");
  EXPECT_EQ(m_recorder->SetDeviceSelection({&m_row, unknown}), S_OK);
  EXPECT_EQ(m_recorder->CaptureGuid(), unknown);
  EXPECT_LT(m_recorder->Open(nullptr, 1), 0);
  // The failed input stays until the next Close, which removes its empty temporary file.
  EXPECT_NE(m_recorder->Input(), nullptr);
  m_recorder->Close();
  EXPECT_TRUE(FolderFiles().empty());
}

TEST_F(RecorderTest, MonitorAvoidsTheUsbCodecAndDigitalOutputs) {
  m_recorder->SetDeviceSelection(Selection());
  EXPECT_EQ(m_recorder->MonitorGuid(), m_fake->playbackDevices[2].guid);
  ASSERT_EQ(m_recorder->Open(nullptr, 1), S_OK);
  // The monitor playback opens on the chosen output, and the capture opens on the selected input
  // device.
  EXPECT_EQ(m_fake->LastPlayback()->Device(), m_fake->playbackDevices[2].guid);
  EXPECT_EQ(Ring().Device(), m_fake->captureDevices[0].guid);
}

TEST_F(RecorderTest, NoPlaybackDeviceLeftMeansTheDefaultOne) {
  // Keeping only the first two leaves just the excluded USB and digital outputs, so no candidate
  // remains and the monitor GUID is null.
  m_fake->playbackDevices.resize(2);
  m_recorder->SetDeviceSelection(Selection());
  EXPECT_TRUE(m_recorder->MonitorGuid().IsNull());
}

TEST_F(RecorderTest, SourceModeFiveRecordsLikeModeZero) {
  const auto signal = Counter(1000, kSecond / 2);
  std::vector<std::vector<std::uint8_t>> recorded;
  // Each round opens a fresh recording, sets the mode after Open and feeds the same half-second
  // counter. This lets the three files be compared byte for byte.
  for (const int mode : {0, 5, 1}) {
    SCOPED_TRACE(mode);
    m_recorder->SetDeviceSelection(Selection());
    ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
    m_recorder->SetSourceMode(static_cast<SourceMode>(mode));
    m_recorder->Start();
    FeedAndWait(Ring(), signal);
    std::vector<std::string> tracks;
    ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
    ASSERT_EQ(tracks.size(), 1u);
    recorded.push_back(ReadWaveData(tracks[0]));
    m_recorder->Close();
  }
  EXPECT_EQ(recorded[0], signal);
  EXPECT_EQ(recorded[1], signal);
  EXPECT_NE(recorded[2], signal);  // the phono curve does change it
}

TEST_F(RecorderTest, EachRecordingHasARunFolderOfItsOwnThatNoOtherRunTouches) {
  // Someone's file where the recordings live, and a second recorder beside the first (the batch
  // tool beside the wizard): neither is ever touched by the other.
  { std::ofstream(Folder() + "/temp0.wav") << "someone's"; }
  m_recorder->SetDeviceSelection(Selection());
  ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
  const auto second = ComPtr<CRecorder>::Make(Folder());
  second->SetDeviceSelection(Selection());
  ASSERT_EQ(second->Open(nullptr, 0), S_OK);
  EXPECT_NE(m_recorder->RunFolder(), second->RunFolder());
  // The numbering inside each run folder starts afresh.
  EXPECT_EQ(m_recorder->TempPath(), m_recorder->RunFolder() + "/temp0.wav");
  EXPECT_EQ(second->TempPath(), second->RunFolder() + "/temp0.wav");
  // A running recorder's files are nobody's orphans.
  EXPECT_TRUE(FindOrphans(Folder()).empty());

  const std::string secondPath = second->TempPath();
  m_recorder->Close();
  // After the first recorder closes, its run folder is gone. The foreign file and the second
  // recorder's recording remain.
  EXPECT_EQ(FolderFiles(), (std::set<std::string>{Folder() + "/temp0.wav", secondPath}));
  second->Close();
  EXPECT_EQ(FolderFiles(), std::set<std::string>{Folder() + "/temp0.wav"});
  EXPECT_EQ(RunFolders(), 0u);
}

TEST_F(RecorderTest, TracksKeptForRecoveryOutliveTheCloseAsAnOrphan) {
  // Three seconds split at one second: two tracks of 1 s and 2 s.
  Record(3 * kSecond, {kSecond});
  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  ASSERT_EQ(tracks.size(), 2u);
  m_recorder->NoteTags(QStringLiteral("The Band"), QStringLiteral("Live"),
                       {QStringLiteral("Intro"), QStringLiteral("Outro")});
  // KeepForRecovery returns the run folder. Close then leaves that folder in place, so FindOrphans
  // reports it with all 3 seconds of data and the noted tags.
  const std::string run = m_recorder->KeepForRecovery();
  EXPECT_EQ(run, m_recorder->RunFolder());
  m_recorder->Close();

  const std::vector<OrphanRecording> orphans = FindOrphans(Folder());
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].runFolder, run);
  EXPECT_EQ(orphans[0].dataBytes, 3u * kSecond);
  EXPECT_TRUE(orphans[0].record.tagged);
  EXPECT_EQ(orphans[0].record.titles,
            (QStringList{QStringLiteral("Intro"), QStringLiteral("Outro")}));
  COrphanClaim claim;
  ASSERT_EQ(claim.Claim(orphans[0]), S_OK);
  // The claim hands back the same paths Finish produced, with the same data. The second track's
  // counter starts at frame kSecond/4, one second in.
  EXPECT_EQ(claim.Tracks(), tracks);
  EXPECT_EQ(ReadWaveData(tracks[0]), Counter(0, kSecond));
  EXPECT_EQ(ReadWaveData(tracks[1]), Counter(kSecond / 4, 2 * kSecond));
}

TEST_F(RecorderTest, WithoutNewTrackTheRecordingIsTheOnlyTrack) {
  Record(kSecond);
  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  // With no NewTrack, Finish hands over the recording file itself and creates no separate track
  // files.
  ASSERT_EQ(tracks, std::vector<std::string>{m_recorder->TempPath()});
  EXPECT_EQ(ReadWaveData(tracks[0]), Counter(0, kSecond));
  EXPECT_TRUE(m_recorder->TrackFiles().empty());
}

// The batch tool's --seconds: the capture stops by itself at the limit, on the frame boundary at
// or below it, and the recording is exactly that much of the signal.
TEST_F(RecorderTest, LengthLimitEndsTheRecordingExactlyThere) {
  constexpr std::uint32_t kLimit = kSecond / 2 + 6;  // half a second and a frame and a half
  m_recorder->SetLengthLimit(kLimit);
  Record(kSecond);
  // A frame is 4 bytes and kSecond/2 is a multiple of 4. So the limit kSecond/2+6 rounds down to
  // kSecond/2+4, the last whole frame that fits, and the rest of the fed second is dropped.
  EXPECT_EQ(m_recorder->BytesRecorded(), kSecond / 2 + 4);
  EXPECT_EQ(m_recorder->GetCaptureStatus().stop, RecordingStop::SizeLimit);
  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(ReadWaveData(tracks[0]), Counter(0, kSecond / 2 + 4));
}

TEST_F(RecorderTest, OverviewIsThePeakOfEvery100MsOfTheFileAndOutlivesFinish) {
  EXPECT_TRUE(m_recorder->OverviewPeaks().empty());
  Record(kSecond + kSecond / 4 + 8);  // twelve whole windows and half a window more
  // While recording, only whole windows count: 12 peaks, without the trailing half window.
  EXPECT_EQ(m_recorder->OverviewPeaks().size(), 12u);

  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  const std::vector<std::uint8_t> data = ReadWaveData(tracks[0]);
  std::vector<std::uint16_t> expected;
  // After Finish, the part window at the end counts as well. The expected peaks are taken from the
  // file in windows of kWindowFrames frames at 4 bytes each; the last window is short, which makes
  // 13.
  const std::size_t windowBytes = std::size_t{OverviewEnvelope::kWindowFrames} * 4;
  for (std::size_t at = 0; at < data.size(); at += windowBytes) {
    std::int32_t peak = 0;
    for (std::size_t i = at; i < std::min(data.size(), at + windowBytes); i += 2) {
      const auto sample = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
      // The peak is the largest absolute value of the signed little-endian samples, across both
      // channels of the window.
      peak = std::max(peak, std::abs(static_cast<std::int32_t>(sample)));
    }
    expected.push_back(static_cast<std::uint16_t>(peak));
  }
  ASSERT_EQ(expected.size(), 13u);
  EXPECT_EQ(m_recorder->OverviewPeaks(), expected);
  EXPECT_EQ(m_recorder->Close(), S_OK);
  // Close clears the overview that Finish had left in place.
  EXPECT_TRUE(m_recorder->OverviewPeaks().empty());
}

TEST_F(RecorderTest, ManualSplitsCutTheRecordingIntoExactTracks) {
  // Nine seconds split at 2 s and 5 s.
  Record(9 * kSecond, {2 * kSecond, 5 * kSecond});
  int seconds = -1, recording = -1, splits = -1, reserved = -1;
  ASSERT_EQ(m_recorder->GetStatus(&seconds, &recording, &splits, &reserved), S_OK);
  // 9 - 5 = 4 seconds since the last split. recording is 0 because the capture has stopped, and
  // splits counts the two NewTrack presses.
  EXPECT_EQ(seconds, 4);  // of the current track
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(splits, 2);

  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks, m_recorder->TrackFiles());
  const std::uint32_t starts[] = {0, 2 * kSecond, 5 * kSecond};
  // Tracks of 2, 3 and 4 seconds. Since 352800 = 2 * kSecond, kSecond is 176400 bytes.
  const std::uint32_t lengths[] = {352800, 529200, 705600};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadWaveData(tracks[i]), Counter(starts[i] / 4, lengths[i])) << "track " << i;
  }

  EXPECT_EQ(tracks[0], m_recorder->TempPath());  // the recording, shortened to the first track
  // Three files: the recording, truncated to track one, plus two new track files.
  EXPECT_EQ(FolderFiles().size(), 3u);
  EXPECT_EQ(m_recorder->Close(), S_OK);
  EXPECT_TRUE(FolderFiles().empty());
  EXPECT_EQ(RunFolders(), 0u);
  // A second Close on an already-emptied run still succeeds.
  EXPECT_EQ(m_recorder->Close(), S_OK);
}

TEST_F(RecorderTest, CuttingFailureHandsOverWhatWasCutAndTheRest) {
  // Three seconds split at two: a 2 s first track and a 1 s last track.
  Record(3 * kSecond, {2 * kSecond});
  // The recording is on the disk before the disk "fills".
  ASSERT_TRUE(WaitUntil(
      [&] { return std::filesystem::file_size(m_recorder->TempPath()) == 44 + 3 * kSecond; }));
  std::vector<std::string> tracks;
  {
    // The last track (one second) fits, the first (two seconds) would not, but it needs no copy.
    test::FileSizeLimit limit(kSecond + 44 + 1000);
    ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  }
  EXPECT_TRUE(m_recorder->CutError().empty()) << m_recorder->CutError();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(ReadWaveData(tracks[0]), Counter(0, 2 * kSecond));
  EXPECT_EQ(ReadWaveData(tracks[1]), Counter(2 * kSecond / 4, kSecond));

  // A disk too full for the last track: nothing is cut, and the whole recording is handed over.
  m_recorder->Close();
  // This time the split at one second leaves a 2 s last track, which cannot fit under the same
  // limit. The cut fails, but Finish still succeeds.
  Record(3 * kSecond, {kSecond});
  ASSERT_TRUE(WaitUntil(
      [&] { return std::filesystem::file_size(m_recorder->TempPath()) == 44 + 3 * kSecond; }));
  tracks.clear();
  {
    test::FileSizeLimit limit(kSecond + 44 + 1000);
    ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  }
  EXPECT_FALSE(m_recorder->CutError().empty());
  ASSERT_EQ(tracks, std::vector<std::string>{m_recorder->TempPath()});
  EXPECT_EQ(ReadWaveData(tracks[0]), Counter(0, 3 * kSecond));
  // No partly written track file is left behind.
  EXPECT_EQ(FolderFiles(), std::set<std::string>{m_recorder->TempPath()});
}

TEST_F(RecorderTest, OpeningAgainDiscardsTheFirstRecording) {
  Record(kSecond / 2);
  const std::string first = m_recorder->TempPath();
  ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
  // Reopening removes the first recording's file, so only the new recording is in the folder.
  EXPECT_EQ(FolderFiles(), std::set<std::string>{m_recorder->TempPath()});
  EXPECT_FALSE(std::filesystem::exists(first) && first != m_recorder->TempPath());
  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  // Nothing was fed after the reopen, so the single track has no data.
  EXPECT_TRUE(ReadWaveData(tracks.at(0)).empty());
}

TEST_F(RecorderTest, FinishWithoutRecordingFailsAndLeavesTheListAlone) {
  std::vector<std::string> tracks{"untouched"};
  // Refused before any Open.
  EXPECT_EQ(m_recorder->Finish(0, 0, &tracks), E_FAIL);
  Record(kSecond / 2);
  m_recorder->Close();
  // Refused again after Close has discarded the recording. In both cases the caller's list is left
  // unchanged.
  EXPECT_EQ(m_recorder->Finish(0, 0, &tracks), E_FAIL);
  EXPECT_EQ(tracks, std::vector<std::string>{"untouched"});
}

TEST_F(RecorderTest, GainIsKeptAcrossRecordingsAndNotStored) {
  m_recorder->SetDeviceSelection(Selection());
  EXPECT_EQ(m_recorder->SetGain(-20.0f), S_OK);  // 0.1: 10000 becomes 1000
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The gain is set once, before the first Open, and must still apply in the second round after
    // reopening.
    ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
    m_recorder->Start();
    FeedAndWait(Ring(), Constant(10000, 4000));
    std::vector<std::string> tracks;
    ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
    EXPECT_EQ(ReadWaveData(tracks.at(0)), Constant(1000, 4000));
  }
  // The gain is not written to the stored profile.
  EXPECT_FALSE(Stored("Gain").isValid());
}

TEST_F(RecorderTest, CaptureDeviceChoiceByDirectoryId) {
  m_recorder->SetDeviceSelection(Selection());
  ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
  int id = 0;
  std::string name;
  // Directory ids index the capture device list. Id 1 is the webcam, and 2 is past the end, which
  // answers S_FALSE.
  ASSERT_EQ(m_recorder->GetCaptureDevice(1, &id, &name), S_OK);
  EXPECT_EQ(name, "Webcam Microphone");
  EXPECT_EQ(m_recorder->GetCaptureDevice(2, &id, &name), S_FALSE);

  // An id the directory does not know is refused and changes nothing.
  CRecordInputDSound* const input = m_recorder->Input();
  const std::string path = m_recorder->TempPath();
  EXPECT_EQ(m_recorder->SelectCaptureDevice(99), E_INVALIDARG);
  EXPECT_EQ(m_recorder->Input(), input);
  EXPECT_EQ(m_recorder->TempPath(), path);
  EXPECT_FALSE(Stored("Record Device").isValid());

  ASSERT_EQ(m_recorder->GetCaptureDevice(1, &id, &name), S_OK);
  // Switching creates a capture on the new device and stores its GUID as 16 raw bytes under
  // "Record Device". The folder still holds a single recording, so the previous one was removed.
  EXPECT_EQ(m_recorder->SelectCaptureDevice(id), S_OK);
  EXPECT_EQ(Ring().Device(), m_fake->captureDevices[1].guid);
  int current = 0;
  EXPECT_EQ(m_recorder->GetCurrentCaptureDevice(&current), S_OK);
  EXPECT_EQ(current, id);
  const auto stored = m_fake->captureDevices[1].guid.ToBytes();
  EXPECT_EQ(Stored("Record Device").toByteArray(),
            QByteArray(reinterpret_cast<const char*>(stored.data()), 16));
  EXPECT_EQ(FolderFiles(), std::set<std::string>{m_recorder->TempPath()});
}

TEST_F(RecorderTest, RecordLevelAndInputLineGoThroughTheSettings) {
  EXPECT_EQ(m_recorder->SetRecordLevel(0.5f), S_OK);
  // The level is stored as an integer, with 0.5 kept as 134217728, and reads back exactly as 0.5.
  EXPECT_EQ(Stored("Record Level").toLongLong(), 134217728);
  float level = 0;
  EXPECT_EQ(m_recorder->GetRecordLevel(&level), S_OK);
  EXPECT_EQ(level, 0.5f);

  // Open reads both back: the level, and the default line (the first microphone line).
  SaveRecordLevel(0.25f);
  m_recorder->SetDeviceSelection(Selection());
  ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
  EXPECT_EQ(m_recorder->GetRecordLevel(&level), S_OK);
  EXPECT_EQ(level, 0.25f);
  int line = -1;
  EXPECT_EQ(m_recorder->GetCurrentInputLine(&line), S_OK);
  // The default line is 1, the microphone port, because port 0 is the line port.
  EXPECT_EQ(line, 1);
  std::string name;
  EXPECT_EQ(m_recorder->GetInputLine(0, &line, &name), S_OK);
  // The fixture's ports have no descriptions, so the port name is what GetInputLine reports.
  EXPECT_EQ(name, "analog-input-line");

  EXPECT_EQ(m_recorder->SelectInputLine(0, &m_row), S_OK);
  EXPECT_EQ(Stored("Record Device Channel").toLongLong(), 0);
  // A line the device lacks is still stored, and refused.
  EXPECT_EQ(m_recorder->SelectInputLine(7, &m_row), E_FAIL);
  EXPECT_EQ(Stored("Record Device Channel").toLongLong(), 7);
  EXPECT_EQ(m_recorder->GetCurrentInputLine(&line), S_OK);
  // The refused line does not replace the current one, which stays 0.
  EXPECT_EQ(line, 0);
}

TEST_F(RecorderTest, NoPrivateTemporaryFolderMeansNoRecording) {
  // The recordings folder does not exist, so Open fails before any capture is created. There is no
  // temporary path and nothing for Finish.
  const ComPtr<CRecorder> recorder = ComPtr<CRecorder>::Make(Folder() + "/missing");
  recorder->SetDeviceSelection(Selection());
  EXPECT_EQ(recorder->Open(nullptr, 0), E_FAIL);
  EXPECT_TRUE(recorder->TempPath().empty());
  EXPECT_EQ(m_fake->createCaptureCalls, 0);
  std::vector<std::string> tracks;
  EXPECT_EQ(recorder->Finish(0, 0, &tracks), E_FAIL);
}

// Reviewing the cuts of a recording split automatically. The side: two 20 s "songs" of a 500 Hz
// tone with a 4 s gap of digital silence, then 10 s of silence.
class ReviewTest : public RecorderTest {
 protected:
  static std::vector<std::uint8_t> Side() {
    // 54 seconds of frames, with the same sample in both channels. A 500 Hz sine of amplitude 4000
    // sounds in [0,20) and [24,44) seconds; every other sample is zero.
    const std::uint32_t frames = 54 * kCaptureFrameRate;
    std::vector<std::uint8_t> data(std::size_t{frames} * 4);
    for (std::uint32_t n = 0; n < frames; ++n) {
      const double t = static_cast<double>(n) / kCaptureFrameRate;
      const bool sound = t < 20 || (t >= 24 && t < 44);
      const auto v = static_cast<std::int16_t>(
          sound ? std::lround(4000.0 * std::sin(2.0 * M_PI * 500.0 * t)) : 0);
      for (int c = 0; c < 2; ++c) {
        data[n * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
        data[n * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      }
    }
    return data;
  }

  // Records the side with automatic splitting, stops and completes the recording.
  void RecordSide() {
    ASSERT_EQ(m_recorder->SetDeviceSelection(Selection()), S_OK);
    ASSERT_EQ(m_recorder->Open(nullptr, 1), S_OK);
    ASSERT_EQ(m_recorder->Start(), S_OK);
    FeedAndWait(Ring(), m_side);
    // The order is enforced. CompleteRecording is refused while capturing. Detected splits and
    // reviews stay unavailable until after both Stop and CompleteRecording. A repeated
    // CompleteRecording just succeeds.
    EXPECT_EQ(m_recorder->CompleteRecording(), E_FAIL) << "not while it records";
    EXPECT_TRUE(m_recorder->DetectedSplits().empty()) << "nothing before Stop";
    EXPECT_EQ(m_recorder->UseReviewedSplits({}), E_FAIL) << "nothing before Stop";
    ASSERT_EQ(m_recorder->Stop(), S_OK);
    EXPECT_TRUE(m_recorder->DetectedSplits().empty()) << "nothing before it is complete";
    EXPECT_EQ(m_recorder->UseReviewedSplits({}), E_FAIL) << "nothing before it is complete";
    ASSERT_EQ(m_recorder->CompleteRecording(), S_OK);
    ASSERT_EQ(m_recorder->CompleteRecording(), S_OK) << "complete already";
  }

  // Track boundaries are frames; a stretch of the side's data is bytes.
  static constexpr std::uint64_t kSecondFrames = kCaptureFrameRate;
  // Turns frame positions into byte offsets with kCaptureFrameBytes, so reviewed boundaries can be
  // compared with the raw side.
  std::vector<std::uint8_t> SideBetween(std::uint64_t fromFrame, std::uint64_t toFrame) const {
    return {m_side.begin() + static_cast<long>(fromFrame * kCaptureFrameBytes),
            m_side.begin() + static_cast<long>(toFrame * kCaptureFrameBytes)};
  }

  const std::vector<std::uint8_t> m_side = Side();
};

TEST_F(ReviewTest, DetectedSplitsAreWhereFinishCutsWithoutAReview) {
  RecordSide();
  const std::vector<std::uint64_t> detected = m_recorder->DetectedSplits();
  const std::uint64_t end = m_recorder->TracksEnd();
  ASSERT_EQ(detected.size(), 1u);
  // The single split falls in the 4 s gap between 20 and 24 s, within a second of its middle.
  EXPECT_NEAR(static_cast<double>(detected[0]) / kSecondFrames, 22.0, 1.0);
  // The recording is complete on the disk while it is reviewed, and its notes hold the positions.
  EXPECT_EQ(std::filesystem::file_size(m_recorder->TempPath()), 44 + m_side.size());
  RunRecord noted;
  ASSERT_TRUE(LoadRunRecord(m_recorder->RunFolder(), &noted));
  // The noted splits end with TracksEnd. Nothing is marked as reviewed yet.
  EXPECT_EQ(noted.splits, (std::vector<std::uint64_t>{detected[0], end}));
  EXPECT_FALSE(noted.reviewed);

  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  // Without a review, Finish cuts at the detected splits.
  EXPECT_EQ(m_recorder->Splits(), detected) << "the boundaries, as DetectedSplits gives them";
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(ReadWaveData(tracks[1]).size(), (end - detected[0]) * kCaptureFrameBytes);
  // Without automatic splitting there is nothing to review.
  Record(2 * kSecond, {kSecond});
  ASSERT_EQ(m_recorder->CompleteRecording(), S_OK);
  EXPECT_TRUE(m_recorder->DetectedSplits().empty());
  EXPECT_EQ(m_recorder->TracksEnd(), 2u * kSecondFrames);
}

TEST_F(ReviewTest, ReviewedSplitsAreCheckedKeptAndCutBitExact) {
  RecordSide();
  const std::uint64_t end = m_recorder->TracksEnd();
  ASSERT_GT(end, 40u * kSecondFrames);
  struct Case {
    const char* what;
    std::vector<std::uint64_t> splits;
  };
  // Each refused case breaks one rule. Splits must rise strictly and not start at 0 or pass the
  // end. Every track, including the first and last, must be at least a second long. There may be
  // no more than 40 tracks.
  const Case refused[] = {
      {"falling", {20 * kSecondFrames, 10 * kSecondFrames}},
      {"the same twice", {10 * kSecondFrames, 10 * kSecondFrames}},
      {"a first track under a second", {kSecondFrames - 1}},
      {"a track under a second", {10 * kSecondFrames, 11 * kSecondFrames - 1}},
      {"a last track under a second", {end - kSecondFrames + 1}},
      {"past the end", {end + 4 * kSecondFrames}},
      {"at 0", {0}},
      {"41 tracks",
       [] {
         std::vector<std::uint64_t> s;
         for (std::uint64_t i = 1; i <= 40; ++i) s.push_back(i * kSecondFrames);
         return s;
       }()},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(m_recorder->UseReviewedSplits(c.splits), E_INVALIDARG) << c.what;
  }
  RunRecord noted;
  ASSERT_TRUE(LoadRunRecord(m_recorder->RunFolder(), &noted));
  // A refused review leaves the run's notes unreviewed.
  EXPECT_FALSE(noted.reviewed) << "nothing refused is kept";

  // Forty tracks are allowed; the last choice counts.
  std::vector<std::uint64_t> forty;
  // 39 splits make 40 tracks, which is allowed. The next call then replaces them.
  for (std::uint64_t i = 1; i < 40; ++i) forty.push_back(i * kSecondFrames);
  ASSERT_EQ(m_recorder->UseReviewedSplits(forty), S_OK);
  const std::vector<std::uint64_t> chosen{7 * kSecondFrames + 1234, 22 * kSecondFrames,
                                          end - kSecondFrames};
  ASSERT_EQ(m_recorder->UseReviewedSplits(chosen), S_OK);
  ASSERT_TRUE(LoadRunRecord(m_recorder->RunFolder(), &noted));
  EXPECT_TRUE(noted.reviewed);
  std::vector<std::uint64_t> full = chosen;
  full.push_back(end);
  EXPECT_EQ(noted.reviewedSplits, full);

  std::vector<std::string> tracks;
  // Finish(1, 0) is refused with E_INVALIDARG once the recording is complete, and the track list
  // stays empty.
  EXPECT_EQ(m_recorder->Finish(1, 0, &tracks), E_INVALIDARG) << "the file is complete already";
  EXPECT_TRUE(tracks.empty());
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  ASSERT_EQ(tracks.size(), 4u);
  std::uint64_t from = 0;
  // Each track is exactly the side's data between consecutive boundaries, with the end appended as
  // the last one.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(ReadWaveData(tracks[i]), SideBetween(from, full[i])) << "track " << i;
    from = full[i];
  }
}

TEST_F(ReviewTest, ClickRepairCutsAtTheReviewedSplits) {
  m_recorder->SetClickRepair(true);
  RecordSide();
  const std::uint64_t end = m_recorder->TracksEnd();
  const std::vector<std::uint64_t> chosen{5 * kSecondFrames, 30 * kSecondFrames};
  ASSERT_EQ(m_recorder->UseReviewedSplits(chosen), S_OK);
  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  EXPECT_TRUE(m_recorder->ClickRepairError().empty()) << m_recorder->ClickRepairError();
  ASSERT_EQ(tracks.size(), 3u);
  // Even with click repair on, the tracks match the reviewed boundaries exactly: 5 s, 25 s and the
  // rest.
  EXPECT_EQ(ReadWaveData(tracks[0]).size(), 5u * kSecond);
  EXPECT_EQ(ReadWaveData(tracks[1]).size(), 25u * kSecond);
  EXPECT_EQ(ReadWaveData(tracks[2]).size(), (end - 30 * kSecondFrames) * kCaptureFrameBytes);
}

TEST_F(ReviewTest, ARunLeftAfterTheReviewIsRecoveredWithTheReviewedSplits) {
  RecordSide();
  const std::uint64_t end = m_recorder->TracksEnd();
  const std::vector<std::uint64_t> chosen{3 * kSecondFrames, 11 * kSecondFrames};
  ASSERT_EQ(m_recorder->UseReviewedSplits(chosen), S_OK);
  // The process ends before Finish: the run is left as it is, its lock let go.
  m_recorder->KeepForRecovery();
  m_recorder->Close();

  const std::vector<OrphanRecording> orphans = FindOrphans(Folder());
  ASSERT_EQ(orphans.size(), 1u);
  COrphanClaim claim;
  ASSERT_EQ(claim.Claim(orphans[0]), S_OK);
  ASSERT_EQ(claim.Tracks().size(), 3u);
  // Recovery cuts at the reviewed splits, not at the detected one near 22 s, and numbers the
  // tracks 0, 1, 2.
  const std::uint64_t ends[] = {3 * kSecondFrames, 11 * kSecondFrames, end};
  std::uint64_t from = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadWaveData(claim.Tracks()[i]), SideBetween(from, ends[i])) << "track " << i;
    EXPECT_EQ(claim.TrackNumbers()[i], i);
    from = ends[i];
  }
}

}  // namespace
}  // namespace orlaquin

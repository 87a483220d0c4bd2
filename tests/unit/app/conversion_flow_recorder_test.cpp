// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion flow over the real recorder, the real exporter and real folders: the pages are
// scripted and the capture device is the sound-services double, fed by the test while the
// recording page is up, so real audio goes from the capture ring through the temporary files
// into the exported album.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/conversion_flow.h"
#include "audio/wave_reader.h"
#include "recording/recorder.h"
#include "settings/settings_store.h"
#include "tests/support/capture_waits.h"
#include "tests/support/fake_sound_services.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scripted_wizard.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeCaptureState;
using testing::FakeSoundServices;
using testing::FeedAndWait;
using testing::ReadWaveData;
using testing::WaitUntil;

using S = ConversionState;
constexpr PageOutcome kNext = PageOutcome::Next;
constexpr PageOutcome kBack = PageOutcome::Back;
constexpr PageOutcome kClose = PageOutcome::Close;

using testing::Counter;

constexpr std::uint32_t kSecond = kCaptureBytesPerSecond;

class ConversionFlowRecorderTest : public test::FlowOverRecorderTest {
 protected:
  ConversionFlowRecorderTest() {
    m_fake->captureDevices = {FakeSoundServices::MakeDevice("usbcodec", "USB Audio CODEC")};
    m_fake->playbackDevices = {
        FakeSoundServices::MakeDevice("speakers", "Built-in Audio Analog Stereo")};
    m_fake->mixerSources = {FakeSoundServices::MakeMixerSource(
        "usbcodec", "USB Audio CODEC", {{"analog-input-line", MixerPortType::Line}})};
    MakeRecorder();
    // A turntable-and-tape deck played as a normal tape records flat: the files hold the fed
    // bytes unchanged.
    wizard.selectDevice.tapePlayer = true;
    wizard.tapeSelect.chrome = false;
  }

  // Every page answers next `rounds` times: that many recordings from the start-record page to
  // the finished page.
  void ScriptRecordings(int rounds = 1) {
    for (test::OutcomeScript* script :
         {&wizard.startRecord.script, &wizard.recording.script, &wizard.tagSingle.script,
          &wizard.exporting.script, &wizard.finished.script}) {
      script->outcomes.assign(static_cast<std::size_t>(rounds), kNext);
    }
    wizard.tagMultiple.script.outcomes.assign(static_cast<std::size_t>(rounds), kNext);
    wizard.connect.script.outcomes = {kNext};
    wizard.selectDevice.script.outcomes = {kNext};
    wizard.tapeSelect.script.outcomes = {kNext};
  }

  // Records tracks of the counter signal from `firstFrame` on into the running recording,
  // pressing "new track" between them.
  void Record(std::uint64_t firstFrame, const std::vector<std::uint32_t>& trackBytes) {
    for (std::size_t i = 0; i < trackBytes.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(recorder->NewTrack(), S_OK);
      }
      FeedAndWait(*m_fake->LastCapture(), Counter(firstFrame, trackBytes[i]));
      firstFrame += trackBytes[i] / 4;
    }
  }

  ~ConversionFlowRecorderTest() override { recorder.Reset(); }  // before the services go

  HRESULT Run() {
    return FlowOverRecorderTest::Run([] { return std::vector<UsbIdentity>{{0x08BB, 0x2902}}; });
  }

  std::vector<fs::path> FilesIn(const fs::path& folder) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder));
    std::sort(files.begin(), files.end());
    return files;
  }
  std::vector<fs::path> ExportedFiles() const { return FilesIn(m_exportFolder); }
  // The recordings and track files in the temporary folder, by name (each recording lives in a
  // run folder of its own there, beside its notes and lock).
  std::vector<fs::path> TempFiles() const {
    std::vector<fs::path> names;
    for (const fs::path& file : FilesIn(m_tempFolder)) {
      if (file.extension() == ".wav") names.push_back(file.filename());
    }
    return names;
  }
  fs::path Exported(const fs::path& relative) const { return m_exportFolder / relative; }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& e : log)
      if (e.rfind("box ", 0) == 0) boxes.push_back(e);
    return boxes;
  }

  testing::ScopedFakeSoundServices m_fake;
};

TEST_F(ConversionFlowRecorderTest, OneTrackIsExportedWithExactlyTheFedAudio) {
  ScriptRecordings();
  wizard.tagSingle.typed = {"The Band", "Live", {"Intro"}};
  const std::uint32_t length = kSecond + kSecond / 2;
  wizard.recording.script.onShow = [&] { Record(0, {length}); };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(states, ElementsAre(S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export,
                                  S::Finished, S::End));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(wizard.tagMultiple.counts.empty());
  EXPECT_EQ(recorder->CaptureGuid(), m_fake->captureDevices[0].guid);
  ASSERT_EQ(ExportedFiles(), std::vector<fs::path>{"The Band Live/Intro.wav"});
  EXPECT_EQ(ReadWaveData(Exported("The Band Live/Intro.wav")), Counter(0, length));
  EXPECT_TRUE(TempFiles().empty()) << "the run left temporary files behind";
  EXPECT_EQ(recorder->RefCount(), 1u);
}

TEST_F(ConversionFlowRecorderTest, ManualSplitsBecomeSeparatelyNamedTracks) {
  ScriptRecordings();
  wizard.startRecord.split = false;
  wizard.tagMultiple.typed = {"The Band", "Live", {"Intro", "Song", "Outro"}};
  wizard.recording.script.onShow = [&] { Record(0, {kSecond, 2 * kSecond, kSecond / 2}); };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(wizard.tagMultiple.counts, ElementsAre(3));
  EXPECT_EQ(wizard.tagSingle.script.shown, 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ExportedFiles().size(), 3u);
  EXPECT_EQ(ReadWaveData(Exported("The Band Live/Intro.wav")), Counter(0, kSecond));
  EXPECT_EQ(ReadWaveData(Exported("The Band Live/Song.wav")), Counter(kSecond / 4, 2 * kSecond));
  EXPECT_EQ(ReadWaveData(Exported("The Band Live/Outro.wav")),
            Counter(3 * kSecond / 4, kSecond / 2));
  EXPECT_TRUE(TempFiles().empty()) << "the run left temporary files behind";
}

TEST_F(ConversionFlowRecorderTest, BackFromRecordingDiscardsTheFirstRecording) {
  ScriptRecordings();
  wizard.startRecord.script.outcomes = {kNext, kNext};
  wizard.recording.script.outcomes = {kBack, kNext};
  wizard.tagSingle.typed = {"A", "B", {"Take"}};
  constexpr std::uint64_t kSecondTake = 1'000'000;
  wizard.recording.script.onShow = [&] {
    if (wizard.recording.script.shown == 1) {
      Record(0, {kSecond});
      return;
    }
    // The fresh Open left nothing of the first take: one empty recording in the folder.
    EXPECT_EQ(TempFiles(), std::vector<fs::path>{fs::path(recorder->TempPath()).filename()});
    EXPECT_EQ(recorder->Input()->BytesWritten(), 0u);
    Record(kSecondTake, {kSecond / 2});
  };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(states, ElementsAre(S::Detect, S::Source, S::Ready, S::Ready, S::Cut, S::Tag,
                                  S::Export, S::Finished, S::End));
  ASSERT_EQ(ExportedFiles(), std::vector<fs::path>{"A B/Take.wav"});
  EXPECT_EQ(ReadWaveData(Exported("A B/Take.wav")), Counter(kSecondTake, kSecond / 2));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConversionFlowRecorderTest, RecordingSomethingElseKeepsDeviceModeAndTheFirstAlbum) {
  ScriptRecordings(2);
  wizard.finished.recordAgain = {true, false};
  wizard.tagSingle.typed = {"A", "B", {"Side"}};
  constexpr std::uint64_t kSecondSide = 2'000'000;
  wizard.startRecord.script.onShow = [&] {
    if (wizard.startRecord.script.shown != 2) return;
    // Closed and opened again on the same capture device; only the new recording is left.
    EXPECT_EQ(m_fake->LastCapture()->Device(), m_fake->captureDevices[0].guid);
    EXPECT_EQ(TempFiles(), std::vector<fs::path>{fs::path(recorder->TempPath()).filename()});
    EXPECT_EQ(ExportedFiles(), std::vector<fs::path>{"A B/Side.wav"});
  };
  wizard.recording.script.onShow = [&] {
    Record(wizard.recording.script.shown == 1 ? 0 : kSecondSide, {kSecond});
  };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_EQ(wizard.connect.script.shown, 1);
  EXPECT_EQ(wizard.selectDevice.script.shown, 1);
  EXPECT_EQ(wizard.tapeSelect.script.shown, 1);
  ASSERT_EQ(ExportedFiles(), (std::vector<fs::path>{"A B/Side.wav", "A B 1/Side.wav"}));
  EXPECT_EQ(ReadWaveData(Exported("A B/Side.wav")), Counter(0, kSecond));
  // Still flat: the source mode chosen once holds for the second recording.
  EXPECT_EQ(ReadWaveData(Exported("A B 1/Side.wav")), Counter(kSecondSide, kSecond));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConversionFlowRecorderTest, FlowEndingDuringTheExportStillExportsEveryTrack) {
  ScriptRecordings();
  wizard.exporting.closeAtOnce = true;
  wizard.exporting.script.outcomes = {kClose};
  constexpr int kTracks = kMaxTracks;
  constexpr std::uint32_t kTrackBytes = kSecond / 10;
  wizard.tagMultiple.typed = {"The Band", "Live", {}};
  for (int i = 0; i < kTracks; ++i)
    wizard.tagMultiple.typed.titles.push_back(QStringLiteral("Song %1").arg(i + 1));
  wizard.recording.script.onShow = [&] {
    Record(0, std::vector<std::uint32_t>(static_cast<std::size_t>(kTracks), kTrackBytes));
  };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(states,
              ElementsAre(S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export, S::End));
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(ExportedFiles().size(), std::size_t{kMaxTracks});
  for (int i = 0; i < kTracks; ++i) {
    const fs::path file = "The Band Live/Song " + std::to_string(i + 1) + ".wav";
    EXPECT_EQ(ReadWaveData(Exported(file)),
              Counter(std::uint64_t{kTrackBytes} / 4 * static_cast<std::uint64_t>(i), kTrackBytes))
        << file;
  }
  EXPECT_TRUE(TempFiles().empty());
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder against a private PulseAudio server: a pipe source that stands in for the USB
// codec, a null sink named like the codec's own output and one ordinary null sink for the monitor.

#include "recording/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "audio/wave_reader.h"
#include "platform/pulse_sound_services.h"
#include "platform/sound_services.h"
#include "run/run_record.h"
#include "tests/support/capture_waits.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FirstCounterMismatch;
using testing::FirstSoundFrame;
using testing::PipeFeeder;
using testing::PulseServer;
using testing::ReadWaveData;

constexpr std::uint32_t kRate = kCaptureFrameRate;
constexpr std::uint32_t kFrameBytes = kCaptureFrameBytes;
constexpr std::uint32_t kByteRate = kCaptureBytesPerSecond;

// Checks that the track files, in order, are the recording's data cut at consecutive positions
// from its start to its end, and returns those positions (the end of each track).
std::vector<std::uint64_t> CheckTracksTileTheRecording(const std::vector<std::string>& tracks,
                                                       const std::vector<std::uint8_t>& recording,
                                                       bool toTheEnd) {
  std::vector<std::uint64_t> ends;
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto track = ReadWaveData(tracks[i]);
    EXPECT_LE(position + track.size(), recording.size()) << "track " << i;
    if (position + track.size() > recording.size()) break;
    EXPECT_TRUE(
        std::equal(track.begin(), track.end(), recording.begin() + static_cast<long>(position)))
        << "track " << i << " is not the stretch of the recording at " << position;
    position += track.size();
    ends.push_back(position);
  }
  if (toTheEnd) {
    EXPECT_EQ(position, recording.size());
  }
  return ends;
}

class RecorderIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The codec's own output is listed first; the monitor must not go there.
    m_server = PulseServer::StartWithCodec(
        &error, {{"usbcodec_out", "USB Audio Codec Analog Stereo"}, {"speakers", "Speakers"}});
    ASSERT_TRUE(m_server) << error;
    m_source = m_server->Codec();
    SetSoundServices(CreatePulseSoundServices());

    char pattern[] = "/tmp/orlaquin-recorder-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_recorder = ComPtr<CRecorder>::Make(m_dir);
    m_row.vendorId = 0x08bb;
    m_row.productId = 0x2902;
    ASSERT_EQ(m_recorder->SetDeviceSelection({&m_row, PulseDeviceGuid("usbcodec")}), 0);
  }

  void TearDown() override {
    m_recorder.Reset();
    SetSoundServices(nullptr);
    m_server.reset();
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  // The recordings and track files in the recordings folder (each recording has a run folder of
  // its own there), and anything else but run folders.
  std::size_t FolderEntries() const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir)) {
      const bool run =
          entry.is_directory() && entry.path().filename().string().rfind("run-", 0) == 0;
      // The run's own bookkeeping: its lock, its notes and the room it keeps for cutting.
      const bool notes = entry.path().filename() == "lock" ||
                         entry.path().filename() == RunRecord::kFileName ||
                         entry.path().filename() == RunRecord::kReserveFileName;
      n += run || notes ? 0 : 1;
    }
    return n;
  }

  // The recording's data as written, once the writer's disk thread has all of it in the file.
  // Cutting consumes the recording (it becomes the first track), so tests keep this copy first.
  std::vector<std::uint8_t> RecordingAsWritten() const {
    const std::string path = m_recorder->TempPath();
    const std::uint64_t bytes = m_recorder->Input()->BytesWritten();
    EXPECT_TRUE(testing::WaitUntil([&] { return std::filesystem::file_size(path) == 44 + bytes; }));
    std::ifstream in(path, std::ios::binary);
    in.seekg(44);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  test::PrivateHome m_home;
  std::unique_ptr<PulseServer> m_server;
  std::optional<PulseServer::PipeSource> m_source;
  std::string m_dir;
  SupportedDevice m_row;
  ComPtr<CRecorder> m_recorder;
};

TEST_F(RecorderIntegration, MonitorGoesToTheSpeakersNotTheUsbCodec) {
  EXPECT_EQ(m_recorder->MonitorGuid(), PulseDeviceGuid("speakers"));
  EXPECT_EQ(m_recorder->CaptureGuid(), PulseDeviceGuid("usbcodec"));
}

TEST_F(RecorderIntegration, ManualSplitsGiveTracksThatTileTheRecording) {
  ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
  m_recorder->SetSourceMode(SourceMode::Flat);
  ASSERT_EQ(m_recorder->Start(), S_OK);

  // Long enough that the last track passes 1 MiB and is copied in several pieces.
  const std::uint64_t frames = 20ull * kRate;
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 4.0, frames);
  feeder.Start();
  // Two presses while the signal flows; each split lies between the byte counts seen around it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pressed;
  for (int press = 0; press < 2; ++press) {
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const std::uint64_t before = m_recorder->Input()->BytesWritten();
    ASSERT_EQ(m_recorder->NewTrack(), S_OK);
    pressed.emplace_back(before, m_recorder->Input()->BytesWritten());
  }
  ASSERT_TRUE(feeder.WaitDone(60));
  ASSERT_FALSE(feeder.Broken());
  // The source may deliver silence before the signal: wait past the signal's length.
  testing::WaitWritten(*m_recorder->Input(), frames * kFrameBytes + 2 * kByteRate);
  ASSERT_EQ(m_recorder->Stop(), S_OK);
  const auto recording = RecordingAsWritten();

  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  ASSERT_EQ(tracks.size(), 3u);
  const auto ends = CheckTracksTileTheRecording(tracks, recording, true);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_GT(ends[2] - ends[1], 1048576u) << "the last track must need more than one copy step";
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(ends[i], pressed[i].first) << "split " << i;
    EXPECT_LE(ends[i], pressed[i].second) << "split " << i;
    EXPECT_GT(ends[i], i == 0 ? 0 : ends[0]) << "no track may be empty";
  }

  // The recording itself holds the fed signal bit-exact after the source's leading silence.
  const std::size_t first = FirstSoundFrame(recording);
  ASSERT_GE(first, 1u);
  const std::size_t start = (first - 1) * kFrameBytes;
  ASSERT_GE(recording.size() - start, frames * kFrameBytes);
  const std::vector<std::uint8_t> signal(
      recording.begin() + static_cast<long>(start),
      recording.begin() + static_cast<long>(start + frames * kFrameBytes));
  EXPECT_EQ(FirstCounterMismatch(0, signal), std::nullopt);
  EXPECT_EQ(m_recorder->GetCaptureStatus().lostBytes, 0u);

  EXPECT_EQ(FolderEntries(), 3u);  // the recording is the first track
  EXPECT_EQ(m_recorder->Close(), S_OK);
  EXPECT_EQ(FolderEntries(), 0u);
}

TEST_F(RecorderIntegration, FinishWithoutARecordingFailsAndOpeningAgainDiscardsTheFirst) {
  std::vector<std::string> tracks{"kept"};
  EXPECT_EQ(m_recorder->Finish(0, 0, &tracks), E_FAIL);
  EXPECT_EQ(tracks, std::vector<std::string>{"kept"});

  ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
  ASSERT_EQ(m_recorder->Start(), S_OK);
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 4.0, 4ull * kRate);
  feeder.Start();
  ASSERT_TRUE(feeder.WaitDone(60));
  testing::WaitWritten(*m_recorder->Input(), 4ull * kByteRate);
  ASSERT_GT(m_recorder->Input()->BytesWritten(), 0u);

  // Opening again (the wizard's back button) closes the first recording and deletes its file;
  // the new one starts empty and is not written until Start.
  ASSERT_EQ(m_recorder->Open(nullptr, 0), S_OK);
  EXPECT_EQ(FolderEntries(), 1u);
  EXPECT_EQ(m_recorder->Input()->BytesWritten(), 0u);
  EXPECT_EQ(std::filesystem::file_size(m_recorder->TempPath()), 44u);
  EXPECT_EQ(m_recorder->Close(), S_OK);
  EXPECT_EQ(FolderEntries(), 0u);
}

// Two 50 s stretches of a 500 Hz tone with a 4 s gap, then silence until the detector stops.
constexpr double kSoundSeconds = 50;
constexpr double kGapSeconds = 4;
constexpr double kTailSeconds = 70;

void TwoSongs(std::uint64_t firstFrame, std::uint32_t frameCount, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    const std::uint64_t n = firstFrame + i;
    const double t = static_cast<double>(n) / kRate;
    const bool sound = t < kSoundSeconds ||
                       (t >= kSoundSeconds + kGapSeconds && t < 2 * kSoundSeconds + kGapSeconds);
    const auto v = static_cast<std::int16_t>(
        sound ? std::lround(4000.0 * std::sin(2.0 * M_PI * 500.0 * static_cast<double>(n) / kRate))
              : 0);
    std::memcpy(out + i * kFrameBytes, &v, 2);
    std::memcpy(out + i * kFrameBytes + 2, &v, 2);
  }
}

TEST_F(RecorderIntegration, AutomaticSplittingCutsInTheGapAndStopsAfterAMinuteOfQuiet) {
  ASSERT_EQ(m_recorder->Open(nullptr, 1), S_OK);
  m_recorder->SetSourceMode(SourceMode::Flat);
  ASSERT_EQ(m_recorder->Start(), S_OK);

  const auto frames =
      static_cast<std::uint64_t>((2 * kSoundSeconds + kGapSeconds + kTailSeconds) * kRate);
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 10.0, frames, TwoSongs);
  feeder.Start();
  ASSERT_TRUE(feeder.WaitDone(120));
  testing::WaitWritten(*m_recorder->Input(), frames * kFrameBytes);
  int seconds = 0, recording = 1, splits = 0, reserved = 0;
  ASSERT_EQ(m_recorder->GetStatus(&seconds, &recording, &splits, &reserved), S_OK);
  EXPECT_EQ(recording, 0) << "the detector should have stopped the recording by itself";
  EXPECT_EQ(m_recorder->GetCaptureStatus().stop, RecordingStop::Detector);

  const auto data = RecordingAsWritten();
  std::vector<std::string> tracks;
  ASSERT_EQ(m_recorder->Finish(0, 0, &tracks), S_OK);
  ASSERT_EQ(tracks.size(), 2u);
  const auto ends = CheckTracksTileTheRecording(tracks, data, false);
  ASSERT_EQ(ends.size(), 2u);

  // Where the tone began in the recording (the source may deliver silence first). The cuts lie
  // on half-second windows that are not aligned with the tone, hence a tolerance of one window
  // plus the band-pass filter's settling.
  const double lead = static_cast<double>(FirstSoundFrame(data)) / kRate;
  const double firstEnd = static_cast<double>(ends[0]) / kByteRate - lead;
  const double secondEnd = static_cast<double>(ends[1]) / kByteRate - lead;
  EXPECT_NEAR(firstEnd, kSoundSeconds + kGapSeconds / 2, 1.0);
  EXPECT_NEAR(secondEnd, 2 * kSoundSeconds + kGapSeconds + 5, 1.0);
  // The recording ended itself a little over a minute after the music.
  EXPECT_NEAR(static_cast<double>(data.size()) / kByteRate - lead,
              2 * kSoundSeconds + kGapSeconds + 60.5, 1.0);

  EXPECT_EQ(m_recorder->Close(), S_OK);
  EXPECT_EQ(FolderEntries(), 0u);
}

}  // namespace
}  // namespace orlaquin

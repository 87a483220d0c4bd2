// SPDX-License-Identifier: GPL-3.0-or-later
// The player of a finished recording against a private PulseAudio server: what it plays on a
// null sink, recorded from the sink's monitor source.

#include "recording/recording_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "audio/wave_writer.h"
#include "platform/pulse_sound_services.h"
#include "platform/sound_services.h"
#include "tests/support/capture_waits.h"
#include "tests/support/pulse_server.h"

namespace orlaquin {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Counter;
using testing::PulseServer;
using testing::SourceRecorder;

constexpr std::uint32_t kRate = kCaptureFrameRate;
constexpr std::uint32_t kFrameBytes = kCaptureFrameBytes;

// Played before each test and left out of what is compared: a new server, its sink and the
// recorder of its monitor may take a while to carry sound on a busy machine.
constexpr std::uint32_t kWarmUpFrame = 19 * kRate;

// What the sink played, with the silence between the stretches and the warm-up left out (the
// counter signal has no silent frame after its first: a frame's bytes are its number).
std::vector<std::uint8_t> Sounding(const std::vector<std::uint8_t>& played) {
  std::vector<std::uint8_t> sounding;
  for (std::size_t i = 0; i + kFrameBytes <= played.size(); i += kFrameBytes) {
    const std::uint32_t frame = played[i] | played[i + 1] << 8 | played[i + 2] << 16 |
                                static_cast<std::uint32_t>(played[i + 3]) << 24;
    if (frame != 0 && frame < kWarmUpFrame) {
      sounding.insert(sounding.end(), played.begin() + static_cast<long>(i),
                      played.begin() + static_cast<long>(i + kFrameBytes));
    }
  }
  return sounding;
}

class RecordingPlayerIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_server = PulseServer::StartWithCodec(&error);
    ASSERT_TRUE(m_server) << error;
    SetSoundServices(CreatePulseSoundServices());
    char pattern[] = "/tmp/orlaquin-player-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // Twenty seconds of the counter signal: every frame says where it is in the recording.
    CWaveWriter writer;
    ASSERT_EQ(writer.Open(Path(), CaptureFormat()), S_OK);
    const auto data = Counter(0, 20 * kCaptureBytesPerSecond);
    writer.Write(data.data(), static_cast<std::uint32_t>(data.size()));
    ASSERT_EQ(writer.Close(), S_OK);
  }

  void TearDown() override {
    SetSoundServices(nullptr);
    m_server.reset();
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  std::string Path() const { return m_dir + "/temp0.wav"; }

  // Plays a quarter of a second from kWarmUpFrame and waits for its end, so that sound reaches
  // the recorder of the sink's monitor before the stretches that are compared.
  void WarmUp() {
    CRecordingPlayer player(Path(), PulseDeviceGuid("speakers"));
    ASSERT_EQ(player.Play(kWarmUpFrame, kRate / 4), S_OK);
    ASSERT_EQ(FollowToTheEnd(player, 20.0).back(), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Follows PlayingFrame until it is -1 (at most `seconds`); the frames it gave on the way.
  static std::vector<std::int64_t> FollowToTheEnd(const IRecordingPlayer& player, double seconds) {
    std::vector<std::int64_t> frames;
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < limit) {
      const std::int64_t frame = player.PlayingFrame();
      if (frame < 0) {
        frames.push_back(frame);
        break;
      }
      frames.push_back(frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return frames;
  }

  std::unique_ptr<PulseServer> m_server;
  std::string m_dir;
};

TEST_F(RecordingPlayerIntegration, PlaysTheStretchInOrderWithARisingFrameAndEnds) {
  SourceRecorder sink(*m_server, "speakers.monitor");
  ASSERT_TRUE(sink.Running());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the recorder connect
  WarmUp();

  const auto sizeBefore = std::filesystem::file_size(Path());
  const auto timeBefore = std::filesystem::last_write_time(Path());
  CRecordingPlayer player(Path(), PulseDeviceGuid("speakers"));
  EXPECT_EQ(player.PlayingFrame(), -1);
  const std::uint64_t first = 5 * kRate + 123;
  const std::uint64_t count = 2 * kRate;
  ASSERT_EQ(player.Play(first, count), S_OK);
  const std::vector<std::int64_t> frames = FollowToTheEnd(player, 10.0);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), -1) << "the player must say when the stretch is over";
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    EXPECT_GE(frames[i], static_cast<std::int64_t>(first));
    EXPECT_LT(frames[i], static_cast<std::int64_t>(first + count));
    if (i + 2 < frames.size()) EXPECT_LE(frames[i], frames[i + 1]) << "at " << i;
  }
  EXPECT_GT(frames[frames.size() - 2], static_cast<std::int64_t>(first + count / 2))
      << "the frame heard must advance through the stretch";

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<std::uint8_t> played = sink.Stop();
  // The stretch, every frame of it in order, and nothing else.
  EXPECT_EQ(Sounding(played), Counter(first, static_cast<std::uint32_t>(count * kFrameBytes)));
  // The recording is read only.
  EXPECT_EQ(std::filesystem::file_size(Path()), sizeBefore);
  EXPECT_EQ(std::filesystem::last_write_time(Path()), timeBefore);
}

TEST_F(RecordingPlayerIntegration, StopStopsAndPlayStartsAfreshAtTheNewStretch) {
  SourceRecorder sink(*m_server, "speakers.monitor");
  ASSERT_TRUE(sink.Running());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  WarmUp();

  CRecordingPlayer player(Path(), PulseDeviceGuid("speakers"));
  ASSERT_EQ(player.Play(0, 10 * kRate), S_OK);
  ASSERT_TRUE(testing::WaitUntil([&] { return player.PlayingFrame() > 0; }))
      << "the frame heard must move";
  player.Stop();
  EXPECT_EQ(player.PlayingFrame(), -1);

  // Playing again while the first stretch plays stops it at once.
  const std::uint64_t second = 15 * kRate;
  ASSERT_EQ(player.Play(kRate, 10 * kRate), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(player.Play(second, kRate / 2), S_OK);
  EXPECT_EQ(FollowToTheEnd(player, 10.0).back(), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<std::uint8_t> sounding = Sounding(sink.Stop());

  // Three stretches, each in order from where it was asked to start: the first two cut short
  // (long before their ten seconds), the last one whole, and nothing after it.
  // The counter's frame 0 is silent: the first stretch sounds from frame 1.
  const std::uint64_t starts[] = {1, kRate, second};
  std::size_t at = 0;
  for (int stretch = 0; stretch < 3; ++stretch) {
    SCOPED_TRACE(stretch);
    std::uint64_t n = 0;
    while (at + kFrameBytes <= sounding.size() &&
           Counter(starts[stretch] + n, kFrameBytes) ==
               std::vector<std::uint8_t>(sounding.begin() + static_cast<long>(at),
                                         sounding.begin() + static_cast<long>(at + kFrameBytes))) {
      ++n;
      at += kFrameBytes;
    }
    if (stretch < 2) {
      EXPECT_GT(n, 0u);
      EXPECT_LT(n, 3u * kRate) << "a stopped stretch must not play on";
    } else {
      EXPECT_EQ(n, kRate / 2);
    }
  }
  EXPECT_EQ(at, sounding.size()) << "nothing but the three stretches";
}

TEST_F(RecordingPlayerIntegration, RefusesWhatItCannotPlay) {
  CRecordingPlayer missing(m_dir + "/none.wav", PulseDeviceGuid("speakers"));
  EXPECT_EQ(missing.Play(0, kRate), E_FAIL);
  EXPECT_EQ(missing.PlayingFrame(), -1);
  CRecordingPlayer player(Path(), PulseDeviceGuid("speakers"));
  EXPECT_EQ(player.Play(20 * kRate, kRate), S_FALSE) << "past the end: nothing to play";
  EXPECT_EQ(player.PlayingFrame(), -1);
  // Clipped to the recording: the last half second plays and ends.
  ASSERT_EQ(player.Play(20 * kRate - kRate / 2, 5 * kRate), S_OK);
  EXPECT_EQ(FollowToTheEnd(player, 10.0).back(), -1);
}

}  // namespace
}  // namespace orlaquin

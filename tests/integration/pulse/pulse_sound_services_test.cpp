// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse_sound_services.h"

#include <gtest/gtest.h>
#include <pulse/volume.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/pulse_connection.h"
#include "recording/monitor_output.h"
#include "tests/support/pulse_server.h"

namespace orlaquin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRing = kCaptureBytesPerSecond;  // one second, as the capture input asks
constexpr std::uint32_t kBytesPerSecond = kCaptureBytesPerSecond;

class PulseServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server = PulseServer::StartWithCodec(&error, {{"monitor", "Speakers"}});
    ASSERT_TRUE(server) << error;
    codec = server->Codec();
    services = CreatePulseSoundServices();
  }

  std::unique_ptr<PulseServer> server;
  PulseServer::PipeSource codec;
  std::shared_ptr<ISoundServices> services;
};

// Reads a capture buffer as the capture thread does: every 10 ms, everything up to the read
// position, locked, copied, unlocked. Checks each byte against the counter signal on the way.
class CounterReader {
 public:
  explicit CounterReader(ICaptureBuffer& buffer) : m_buffer(buffer) {}

  // One poll; returns the bytes taken.
  std::uint32_t Poll() {
    std::uint32_t end = 0;
    if (Failed(m_buffer.GetCurrentPosition(&end))) return 0;
    if (end < m_cursor) end += m_buffer.Size();
    const std::uint32_t available = end - m_cursor;
    if (available == 0) return 0;
    const void* p1;
    const void* p2;
    std::uint32_t b1, b2;
    if (Failed(m_buffer.Lock(m_cursor, available, &p1, &b1, &p2, &b2))) {
      ++failedLocks;
      return 0;
    }
    Check(p1, b1);
    Check(p2, b2);
    m_buffer.Unlock(p1, b1, p2, b2);
    m_cursor = (m_cursor + available) % m_buffer.Size();
    return available;
  }

  // Polls every 10 ms until `done` holds or `seconds` pass.
  template <typename Done>
  bool PollUntil(Done done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
      Poll();
    }
    return true;
  }

  std::uint64_t received = 0;
  std::optional<std::uint64_t> firstBadFrame;
  int failedLocks = 0;

 private:
  void Check(const void* data, std::uint32_t bytes) {
    if (bytes == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The counter is checked frame by frame; a piece may end inside a frame.
    std::uint8_t expected[4];
    for (std::uint32_t i = 0; i < bytes; ++i) {
      const std::uint64_t at = received + i;
      if (i == 0 || at % 4 == 0) CounterFrames(at / 4, 1, expected);
      if (p[i] != expected[at % 4] && !firstBadFrame) firstBadFrame = at / 4;
    }
    received += bytes;
  }

  ICaptureBuffer& m_buffer;
  std::uint32_t m_cursor = 0;
};

TEST_F(PulseServicesTest, ListsRealInputsAndOutputsUnderStableNameBasedGuids) {
  std::vector<SoundDevice> first, second, again, playback;
  ASSERT_EQ(services->EnumerateCaptureDevices(&first), S_OK);
  ASSERT_EQ(services->EnumerateCaptureDevices(&again), S_OK);
  ASSERT_EQ(CreatePulseSoundServices()->EnumerateCaptureDevices(&second), S_OK);
  ASSERT_EQ(services->EnumeratePlaybackDevices(&playback), S_OK);

  // The null sink's monitor source is no input a record could come from.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].description, "USB Audio CODEC");
  EXPECT_EQ(first[0].name, "usbcodec");
  EXPECT_EQ(first[0].channels, 2u);
  EXPECT_EQ(first[0].guid, PulseDeviceGuid("usbcodec"));
  EXPECT_EQ(again[0].guid, first[0].guid);
  EXPECT_EQ(second[0].guid, first[0].guid);

  ASSERT_EQ(playback.size(), 1u);
  EXPECT_EQ(playback[0].description, "Speakers");
  EXPECT_EQ(playback[0].guid, PulseDeviceGuid("monitor"));

  // A second device of the same description gets a GUID of its own.
  std::string error;
  ASSERT_TRUE(server->AddPipeSource("usbcodec2", "USB Audio CODEC", 44100, 2, &error)) << error;
  ASSERT_EQ(services->EnumerateCaptureDevices(&again), S_OK);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].description, again[1].description);
  EXPECT_NE(again[0].guid, again[1].guid);
}

// PulseAudio runs its devices at 44100 Hz unless told otherwise.
TEST_F(PulseServicesTest, ServerInfoNamesTheServerAndItsRate) {
  SoundServerInfo info;
  ASSERT_EQ(services->GetServerInfo(&info), S_OK);
  EXPECT_EQ(info.name, "pulseaudio");
  EXPECT_FALSE(info.IsPipeWire());
  EXPECT_EQ(info.sampleRate, 44100u);
  EXPECT_EQ(services->GetServerInfo(nullptr), E_INVALIDARG);
}

TEST_F(PulseServicesTest, MixerShowsAndSetsTheSourceVolume) {
  std::vector<MixerSource> sources;
  ASSERT_EQ(services->EnumerateMixerSources(&sources), S_OK);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].name, "usbcodec");
  EXPECT_EQ(sources[0].description, "USB Audio CODEC");
  EXPECT_EQ(sources[0].volumeMin, PA_VOLUME_MUTED);
  EXPECT_EQ(sources[0].volumeMax, PA_VOLUME_NORM);
  ASSERT_EQ(sources[0].volumes.size(), 2u);
  EXPECT_TRUE(sources[0].ports.empty());  // a pipe source has no ports
  EXPECT_TRUE(sources[0].activePort.empty());

  ASSERT_EQ(services->SetSourceVolume("usbcodec", {PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 4}), S_OK);
  ASSERT_EQ(services->EnumerateMixerSources(&sources), S_OK);
  EXPECT_EQ(sources[0].volumes,
            (std::vector<std::uint32_t>{PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 4}));
  ASSERT_EQ(services->SetSourceVolume("usbcodec", {PA_VOLUME_NORM}), S_OK);
  ASSERT_EQ(services->EnumerateMixerSources(&sources), S_OK);
  EXPECT_EQ(sources[0].volumes, (std::vector<std::uint32_t>{PA_VOLUME_NORM, PA_VOLUME_NORM}));

  EXPECT_EQ(services->SetSourceVolume("usbcodec", {1, 2, 3}), E_INVALIDARG);
  EXPECT_EQ(services->SetSourceVolume("nothing", {PA_VOLUME_NORM}), E_FAIL);
  EXPECT_TRUE(Failed(services->SetActivePort("usbcodec", "analog-input-mic")));
}

TEST_F(PulseServicesTest, TenMinutesAtTwentyTimesRealTimeArriveBitExact) {
  constexpr double kSpeed = 20.0;
  constexpr std::uint64_t kFrames = 44100ull * 600;
  std::unique_ptr<ICaptureBuffer> buffer;
  ASSERT_EQ(services->CreateCaptureBuffer(PulseDeviceGuid("usbcodec"), PcmSpec{}, kRing, &buffer),
            S_OK);
  ASSERT_EQ(buffer->Size(), kRing);
  ASSERT_EQ(buffer->Start(), S_OK);

  PipeFeeder feeder(codec.fifo, kBytesPerSecond, 4, kSpeed, kFrames);
  feeder.Start();
  CounterReader reader(*buffer);
  const bool all =
      reader.PollUntil([&] { return reader.received >= kFrames * 4; }, 600 / kSpeed + 60);
  EXPECT_TRUE(all) << "received " << reader.received << " of " << kFrames * 4;
  EXPECT_EQ(reader.firstBadFrame, std::nullopt) << "frame " << *reader.firstBadFrame;
  EXPECT_EQ(buffer->LostBytes(), 0u);
  EXPECT_EQ(reader.failedLocks, 0);
  // Nothing more than was sent: no frame repeated.
  std::this_thread::sleep_for(100ms);
  reader.Poll();
  EXPECT_EQ(reader.received, kFrames * 4);
  EXPECT_FALSE(buffer->HasEnded());
  EXPECT_EQ(buffer->Stop(), S_OK);
}

TEST_F(PulseServicesTest, RemovedDeviceEndsCaptureAndKeepsWhatCameBefore) {
  std::unique_ptr<ICaptureBuffer> buffer;
  ASSERT_EQ(services->CreateCaptureBuffer(PulseDeviceGuid("usbcodec"), PcmSpec{}, kRing, &buffer),
            S_OK);
  ASSERT_EQ(buffer->Start(), S_OK);
  PipeFeeder feeder(codec.fifo, kBytesPerSecond, 4, 10.0, 44100ull * 3600);
  feeder.Start();
  CounterReader reader(*buffer);
  ASSERT_TRUE(reader.PollUntil([&] { return reader.received >= 2 * kBytesPerSecond; }, 30));

  std::string error;
  ASSERT_TRUE(server->UnloadModule(codec.module, &error)) << error;
  EXPECT_TRUE(reader.PollUntil([&] { return buffer->HasEnded(); }, 10));
  // The server's word for it, for the user: the device removed, or the stream's error.
  const std::string cause = buffer->EndCause();
  EXPECT_NE(cause.find("the sound server"), std::string::npos) << cause;
  RecordProperty("end_cause", cause);
  reader.Poll();
  const std::uint64_t atEnd = reader.received;
  std::this_thread::sleep_for(300ms);
  reader.Poll();
  EXPECT_EQ(reader.received, atEnd);
  EXPECT_EQ(reader.firstBadFrame, std::nullopt);
  // Whatever was still queued when the device went is counted as lost, not delivered.
  RecordProperty("lost_bytes", static_cast<int>(buffer->LostBytes()));
  feeder.Stop();
  // The device is gone: a new capture on it fails instead of recording something else.
  std::unique_ptr<ICaptureBuffer> again;
  EXPECT_TRUE(
      Failed(services->CreateCaptureBuffer(PulseDeviceGuid("usbcodec"), PcmSpec{}, kRing, &again)));
}

TEST_F(PulseServicesTest, UnknownDevicesAndBadFormatsAreRefused) {
  std::unique_ptr<ICaptureBuffer> capture;
  std::unique_ptr<IPlaybackBuffer> playback;
  EXPECT_EQ(services->CreateCaptureBuffer(PulseDeviceGuid("nothing"), PcmSpec{}, kRing, &capture),
            E_FAIL);
  // A monitor source is not offered as an input, so it cannot be opened as one either.
  EXPECT_EQ(
      services->CreateCaptureBuffer(PulseDeviceGuid("monitor.monitor"), PcmSpec{}, kRing, &capture),
      E_FAIL);
  EXPECT_EQ(
      services->CreateCaptureBuffer(PulseDeviceGuid("usbcodec"), PcmSpec{}, kRing + 2, &capture),
      E_INVALIDARG);
  EXPECT_EQ(services->CreateCaptureBuffer(PulseDeviceGuid("usbcodec"), PcmSpec{44100, 2, 8}, kRing,
                                          &capture),
            E_INVALIDARG);
  EXPECT_EQ(services->CreatePlaybackBuffer(PulseDeviceGuid("nothing"), PcmSpec{}, kRing, &playback),
            E_FAIL);
  EXPECT_FALSE(capture);
  EXPECT_FALSE(playback);
}

// Connections made and dropped again and again by several threads beside threads that keep the
// processors busy: connecting threads are pre-empted at every point of a connection's start and
// end while the loops' own threads run. Any use of a loop without its lock shows as libpulse's
// abort (or a failed listing) within a few hundred connections.
TEST_F(PulseServicesTest, ManyConnectionsUnderLoadEachListTheDevices) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (int i = 0; i < 2; ++i) {
    load.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  constexpr int kThreads = 6;
  constexpr int kCycles = 150;
  std::atomic<int> listed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < kCycles; ++i) {
        std::vector<SoundDevice> devices;
        if (CreatePulseSoundServices()->EnumerateCaptureDevices(&devices) == S_OK &&
            devices.size() == 1) {
          listed.fetch_add(1);
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  stop = true;
  for (auto& l : load) l.join();
  EXPECT_EQ(listed.load(), kThreads * kCycles);
}

TEST(PulseServicesWithoutServer, FailCleanlyAndQuickly) {
  const char* previous = std::getenv("PULSE_SERVER");
  const std::string saved = previous ? previous : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/orlaquin/native", 1);
  auto services = CreatePulseSoundServices();
  const auto start = Clock::now();
  std::vector<SoundDevice> devices;
  std::unique_ptr<ICaptureBuffer> capture;
  std::unique_ptr<IPlaybackBuffer> playback;
  std::vector<MixerSource> sources;
  EXPECT_EQ(services->EnumerateCaptureDevices(&devices), E_FAIL);
  EXPECT_EQ(services->EnumeratePlaybackDevices(&devices), E_FAIL);
  EXPECT_EQ(services->CreateCaptureBuffer(PulseDeviceGuid("x"), PcmSpec{}, kRing, &capture),
            E_FAIL);
  EXPECT_EQ(services->CreatePlaybackBuffer(GUID_NULL, PcmSpec{}, kRing, &playback), E_FAIL);
  EXPECT_EQ(services->EnumerateMixerSources(&sources), E_FAIL);
  EXPECT_EQ(services->SetSourceVolume("x", {1}), E_FAIL);
  EXPECT_EQ(services->SetActivePort("x", "y"), E_FAIL);
  SoundServerInfo info;
  EXPECT_EQ(services->GetServerInfo(&info), E_FAIL);
  EXPECT_EQ(info.sampleRate, 0u);
  // Each call gives up within the connection timeout; together far below a hang.
  EXPECT_LT(Clock::now() - start, 8 * PulseConnection::kTimeout);
  if (previous) {
    setenv("PULSE_SERVER", saved.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

TEST_F(PulseServicesTest, ServerThatVanishesEndsCapture) {
  std::unique_ptr<ICaptureBuffer> buffer;
  ASSERT_EQ(services->CreateCaptureBuffer(PulseDeviceGuid("usbcodec"), PcmSpec{}, kRing, &buffer),
            S_OK);
  ASSERT_EQ(buffer->Start(), S_OK);
  server.reset();
  const auto end = Clock::now() + 10s;
  while (!buffer->HasEnded() && Clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(buffer->HasEnded());
  EXPECT_EQ(buffer->Stop(), S_OK);
  std::vector<SoundDevice> devices;
  EXPECT_EQ(services->EnumerateCaptureDevices(&devices), E_FAIL);
}

// The monitor output plays through the null sink; what its monitor source hears is the signal,
// delayed, with at most stretches of silence where the writer fell behind.
TEST_F(PulseServicesTest, MonitorOutputIsHeardOnTheSink) {
  SourceRecorder recorder(*server, "monitor.monitor");
  ASSERT_TRUE(recorder.Running());
  std::this_thread::sleep_for(300ms);

  CRecMonDSound monitor;
  SetSoundServices(services);
  ASSERT_EQ(monitor.Open(PulseDeviceGuid("monitor"), nullptr, CaptureFormat(), kRing), S_OK);
  SetSoundServices(nullptr);
  constexpr std::uint32_t kBlockFrames = 441;  // 10 ms
  constexpr int kBlocks = 300;                 // 3 s
  std::vector<std::uint8_t> block(kBlockFrames * 4);
  auto next = Clock::now();
  for (int i = 0; i < kBlocks; ++i) {
    // Frame numbers from 1, so that no frame of the signal is silence.
    CounterFrames(1 + std::uint64_t{kBlockFrames} * i, kBlockFrames, block.data());
    monitor.Write(block.data(), static_cast<std::uint32_t>(block.size()));
    next += 10ms;
    std::this_thread::sleep_until(next);
  }
  EXPECT_TRUE(monitor.Started());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(monitor.Stop(), S_OK);
  const auto heard = recorder.Stop();

  // Every frame heard is a frame of the signal, in order, each at most once. Where the sound
  // server's own thread was held up (the machine is shared), the server skips what came late,
  // as real-time playback must; so a loaded machine may skip frames, never reorder or repeat them.
  std::uint64_t previous = 0;
  std::uint64_t framesHeard = 0;
  std::uint64_t skips = 0;
  for (std::size_t at = 0; at + 4 <= heard.size(); at += 4) {
    std::uint32_t frame;
    std::memcpy(&frame, heard.data() + at, 4);
    if (frame == 0) continue;  // silence: before the start, in an underrun, after the end
    ASSERT_GT(frame, previous) << "frame " << frame << " after " << previous;
    ASSERT_LE(frame, std::uint64_t{kBlocks} * kBlockFrames);
    if (frame != previous + 1) {
      ++skips;
      RecordProperty(
          "skip_" + std::to_string(skips),
          std::to_string(previous) + "->" + std::to_string(frame) + "@" + std::to_string(at / 4));
    }
    previous = frame;
    ++framesHeard;
  }
  EXPECT_GE(framesHeard, 44100u) << "less than a second of the signal was heard";
  RecordProperty("frames_heard", static_cast<int>(framesHeard));
  RecordProperty("skips", static_cast<int>(skips));
}

}  // namespace
}  // namespace orlaquin::testing

// The capture input against a private PulseAudio server: a pipe source that stands in for the
// USB codec, a null sink whose monitor source shows what the monitor output played.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pulse_sound_services.h"
#include "platform/sound_services.h"
#include "recording/record_input.h"
#include "recording/source_filter.h"
#include "tests/integration/capture/bank_switch_check.h"
#include "tests/support/capture_waits.h"
#include "tests/support/pulse_server.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

using Clock = std::chrono::steady_clock;
using testing::CounterFrames;
using testing::FirstCounterMismatch;
using testing::PipeFeeder;
using testing::PulseServer;
using testing::SourceRecorder;

using testing::FirstSoundFrame;
using testing::ReadWav;
using testing::WavFile;

constexpr std::uint32_t kRate = kCaptureFrameRate;
constexpr std::uint32_t kFrameBytes = kCaptureFrameBytes;
constexpr std::uint32_t kByteRate = kCaptureBytesPerSecond;

std::int16_t Left(const std::vector<std::uint8_t>& d, std::size_t frame) {
  std::int16_t v;
  std::memcpy(&v, d.data() + frame * kFrameBytes, 2);
  return v;
}
std::int16_t Right(const std::vector<std::uint8_t>& d, std::size_t frame) {
  std::int16_t v;
  std::memcpy(&v, d.data() + frame * kFrameBytes + 2, 2);
  return v;
}

// Not periodic, never silent for long: every stretch of a few dozen frames occurs once.
void NoiseFrames(std::uint64_t firstFrame, std::uint32_t frameCount, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    std::uint32_t h = static_cast<std::uint32_t>((firstFrame + i + 1) * 2654435761u);
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    const auto left = static_cast<std::int16_t>(static_cast<int>(h & 0x3FFF) - 8192);
    const auto right = static_cast<std::int16_t>(static_cast<int>((h >> 16) & 0x3FFF) - 8192);
    std::memcpy(out + i * kFrameBytes, &left, 2);
    std::memcpy(out + i * kFrameBytes + 2, &right, 2);
  }
}

void ConstantFrames(std::uint64_t, std::uint32_t frameCount, std::uint8_t* out) {
  const std::int16_t v = 1000;
  for (std::uint32_t i = 0; i < frameCount * 2; ++i) std::memcpy(out + i * 2, &v, 2);
}

class CaptureIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_server = PulseServer::StartWithCodec(&error);
    ASSERT_TRUE(m_server) << error;
    m_source = m_server->Codec();
    SetSoundServices(CreatePulseSoundServices());

    char pattern[] = "/tmp/orlaquin-capture-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    m_path = m_dir + "/temp0.wav";
    m_input =
        ComPtr<CRecordInputDSound>::Make(PulseDeviceGuid("usbcodec"), PulseDeviceGuid("speakers"));
    ASSERT_EQ(S_OK, m_input->OpenTempFile(m_path));
    m_input->SetProcessingFlags(0, 0);
  }

  void TearDown() override {
    if (m_input) m_input->Close();
    m_input.Reset();
    SetSoundServices(nullptr);
    m_server.reset();
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  std::unique_ptr<PulseServer> m_server;
  std::optional<PulseServer::PipeSource> m_source;
  std::string m_dir;
  std::string m_path;
  ComPtr<CRecordInputDSound> m_input;
};

TEST_F(CaptureIntegration, TenMinutesAtTenTimesRealTimeArriveBitExact) {
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  m_input->SetGain(0.0f);
  m_input->SetSourceMode(SourceMode::Flat);
  ASSERT_EQ(S_OK, m_input->StartRecording());

  const std::uint64_t frames = 600ull * kRate;
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 10.0, frames);
  feeder.Start();
  ASSERT_TRUE(feeder.WaitDone(300));
  ASSERT_FALSE(feeder.Broken());
  testing::WaitWritten(*m_input, frames * kFrameBytes + 2 * kByteRate);
  ASSERT_EQ(S_OK, m_input->Close());

  const CaptureStatus status = m_input->GetCaptureStatus();
  EXPECT_EQ(0u, status.lostBytes);
  EXPECT_EQ(RecordingStop::None, status.stop);
  EXPECT_FALSE(status.deviceEnded);

  const WavFile file = ReadWav(m_path);
  // The source may deliver silence before the feeder begins; the counter's frame 0 is silent too.
  const std::size_t first = FirstSoundFrame(file.data);
  ASSERT_GE(first, 1u);
  ASSERT_EQ(1, Left(file.data, first)) << "the recording does not begin with the signal";
  const std::size_t start = (first - 1) * kFrameBytes;
  ASSERT_GE(file.data.size() - start, frames * kFrameBytes);
  const std::vector<std::uint8_t> signal(
      file.data.begin() + static_cast<long>(start),
      file.data.begin() + static_cast<long>(start + frames * kFrameBytes));
  const auto mismatch = FirstCounterMismatch(0, signal);
  EXPECT_EQ(std::nullopt, mismatch) << "first wrong frame " << mismatch.value_or(0);
}

TEST_F(CaptureIntegration, MonitorPlaysTheProcessedSignalOnTheSink) {
  SourceRecorder sink(*m_server, "speakers.monitor");
  ASSERT_TRUE(sink.Running());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the recorder connect

  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  m_input->SetGain(3.0f);
  m_input->SetSourceMode(SourceMode::ChromeTape);
  ASSERT_EQ(S_OK, m_input->StartRecording());  // the file shows what the chain made of it
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 1.0, 6 * kRate, NoiseFrames);
  feeder.Start();
  ASSERT_TRUE(feeder.WaitDone(30));
  testing::WaitWritten(*m_input, 6ull * kByteRate);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the monitor's lead plays out
  const std::vector<std::uint8_t> played = sink.Stop();
  ASSERT_EQ(S_OK, m_input->Close());

  const WavFile file = ReadWav(m_path);
  const std::size_t first = FirstSoundFrame(file.data);
  // Stretches of 0.2 s from the processed signal, each found in what the sink played by its first
  // 64 frames, then compared whole. The monitor jumps ahead after an underrun (a held-up capture
  // thread, a slow sanitizer build), so not every stretch need be unbroken, but one must be.
  const std::size_t stretchFrames = kRate / 5;
  int found = 0;
  int whole = 0;
  const std::uint8_t* stretch = nullptr;
  for (std::size_t second = 2; second <= 4; ++second) {
    const std::size_t from = (first + second * kRate) * kFrameBytes;
    ASSERT_LE(from + stretchFrames * kFrameBytes, file.data.size());
    stretch = file.data.data() + from;
    for (std::size_t p = 0; p + stretchFrames * kFrameBytes <= played.size(); p += kFrameBytes) {
      if (std::memcmp(played.data() + p, stretch, 64 * kFrameBytes) == 0) {
        ++found;
        if (std::memcmp(played.data() + p, stretch, stretchFrames * kFrameBytes) == 0) ++whole;
        break;
      }
    }
  }
  EXPECT_EQ(3, found) << "the processed signal did not reach the sink (" << played.size()
                      << " bytes recorded there)";
  EXPECT_GE(whole, 1) << "no stretch arrived unbroken";
  // Sanity of the comparison: the processed signal is not the raw one.
  std::vector<std::uint8_t> raw(64 * kFrameBytes);
  NoiseFrames(4 * kRate, 64, raw.data());
  EXPECT_NE(0, std::memcmp(raw.data(), stretch, raw.size()));
}

TEST_F(CaptureIntegration, UnloadingTheSourceEndsCaptureWithACompleteFile) {
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  ASSERT_EQ(S_OK, m_input->StartRecording());
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 2.0, 120ull * kRate);
  feeder.Start();
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (m_input->BytesWritten() < 3ull * kByteRate && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(m_input->BytesWritten(), 3ull * kByteRate);

  std::string error;
  ASSERT_TRUE(m_server->UnloadModule(m_source->module, &error)) << error;
  const auto endDeadline = Clock::now() + std::chrono::seconds(10);
  while (!m_input->CaptureEnded() && Clock::now() < endDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(m_input->CaptureEnded());
  feeder.Stop();

  int seconds = 0, recording = 1, splits = 0, reserved = 0;
  m_input->GetStatus(&seconds, &recording, &splits, &reserved);
  EXPECT_EQ(0, recording);
  EXPECT_GE(seconds, 3);
  const std::uint64_t written = m_input->BytesWritten();
  ASSERT_EQ(S_OK, m_input->Close());
  const CaptureStatus status = m_input->GetCaptureStatus();
  EXPECT_TRUE(status.deviceEnded);
  EXPECT_EQ(RecordingStop::DeviceEnded, status.stop);

  const WavFile file = ReadWav(m_path);
  ASSERT_EQ(written, file.data.size());
  ASSERT_EQ(0u, file.data.size() % kFrameBytes);
  const std::size_t first = FirstSoundFrame(file.data);
  ASSERT_GE(first, 1u);
  const std::vector<std::uint8_t> signal(
      file.data.begin() + static_cast<long>((first - 1) * kFrameBytes), file.data.end());
  EXPECT_EQ(std::nullopt, FirstCounterMismatch(0, signal));
}

TEST(BankModelTest, MatchesTheRealBank) {
  for (SourceMode mode : {SourceMode::Phono, SourceMode::PhonoBass}) {
    SourceFilterBank bank;
    bank.SetMode(mode);
    auto model = testing::BankModel::Fresh(mode);
    std::vector<std::int16_t> samples(2000, 1000);
    bank.Process(samples.data(), samples.size());
    for (std::size_t i = 0; i < samples.size(); i += 2) ASSERT_EQ(model.Step(1000), samples[i]);
  }
}

// Switches the source mode hundreds of times while a constant signal is captured; every frame of
// the recording must come from one complete bank (see bank_switch_check.h).
TEST_F(CaptureIntegration, ModeSwitchesNeverLetAPieceThroughAHalfBuiltBank) {
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  m_input->SetSourceMode(SourceMode::Phono);
  ASSERT_EQ(S_OK, m_input->StartRecording());
  const std::uint64_t frames = 60ull * kRate;
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 10.0, frames, ConstantFrames);
  feeder.Start();
  int switches = 0;
  while (!feeder.Done()) {
    // Phono, bass, bass, phono, ...: changes of mode and restarts of the same mode.
    m_input->SetSourceMode(switches % 3 == 0 ? SourceMode::Phono : SourceMode::PhonoBass);
    ++switches;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  ASSERT_FALSE(feeder.Broken());
  testing::WaitWritten(*m_input, frames * kFrameBytes + 2 * kByteRate);
  ASSERT_EQ(S_OK, m_input->Close());
  EXPECT_GE(switches, 300);

  const WavFile file = ReadWav(m_path);
  const std::size_t first = FirstSoundFrame(file.data);
  ASSERT_GE(file.data.size() / kFrameBytes, first + frames);
  const auto* samples = reinterpret_cast<const std::int16_t*>(file.data.data()) + 2 * first;
  const testing::BankSwitchResult check = testing::CheckBankSwitches(samples, frames, 1000);
  ASSERT_FALSE(check.error.has_value()) << *check.error;
  // The switches must really have shown in the signal, or the check proves nothing.
  EXPECT_GE(check.restarts, 100);
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
// The capture input against a private sound server (PulseAudio, and PipeWire with its graph at
// 44100 Hz and at 48000 Hz): a pipe source that stands in for the USB codec, a null sink whose
// monitor source shows what the monitor output played.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dsp/source_filter.h"
#include "platform/pulse_sound_services.h"
#include "platform/sound_services.h"
#include "recording/record_input.h"
#include "tests/integration/capture/bank_switch_check.h"
#include "tests/support/capture_waits.h"
#include "tests/support/pulse_server.h"
#include "tests/support/tone_fit.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

using Clock = std::chrono::steady_clock;
using testing::CounterFrames;
using testing::FirstCounterMismatch;
using testing::PipeFeeder;
using testing::PulseServer;
using testing::SoundServerKind;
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

// What the tests feed beyond the frames they check: PipeWire's pipe source passes its FIFO on in
// whole graph periods, so the last part of a period stays behind when the feeding stops.
constexpr std::uint64_t kFedTail = kRate;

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

constexpr double kToneHz = 997.0;           // shares no period with either rate
constexpr double kToneAmplitude = 16384.0;  // -6 dBFS
constexpr double kPi = 3.14159265358979323846;

double TonePhase(double frame) { return 2.0 * kPi * kToneHz * frame / kRate + kPi / 4; }

constexpr std::uint64_t kToneFrames = 10ull * kRate;

// Ten seconds of the tone on both channels, beginning away from a zero crossing so its first
// frame is sound, then silence.
void ToneFrames(std::uint64_t firstFrame, std::uint32_t frameCount, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    const double at = static_cast<double>(firstFrame + i);
    const auto v = static_cast<std::int16_t>(
        firstFrame + i < kToneFrames ? std::lround(kToneAmplitude * std::sin(TonePhase(at))) : 0);
    std::memcpy(out + i * kFrameBytes, &v, 2);
    std::memcpy(out + i * kFrameBytes + 2, &v, 2);
  }
}

// The left channel of `count` frames from `from`, for the tone fit.
std::vector<std::int16_t> LeftChannel(const std::vector<std::uint8_t>& d, std::size_t from,
                                      std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = Left(d, from + i);
  return samples;
}

void ConstantFrames(std::uint64_t, std::uint32_t frameCount, std::uint8_t* out) {
  const std::int16_t v = 1000;
  for (std::uint32_t i = 0; i < frameCount * 2; ++i) std::memcpy(out + i * 2, &v, 2);
}

class CaptureIntegration : public ::testing::TestWithParam<SoundServerKind> {
 protected:
  void SetUp() override {
    if (const auto why = GetParam().Unavailable()) GTEST_SKIP() << *why;
    std::string error;
    m_server = PulseServer::StartWithCodec(&error, {{"speakers", "Speakers"}}, kRate, GetParam());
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
    if (HasFailure() && m_server) std::cout << m_server->GraphXrunReport();
    m_server.reset();
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  // PipeWire reads a pipe source at its graph's pace only, never ahead of real time.
  bool RealTimeOnly() const { return GetParam().program == SoundServerKind::Program::PipeWire; }

  std::unique_ptr<PulseServer> m_server;
  std::optional<PulseServer::PipeSource> m_source;
  std::string m_dir;
  std::string m_path;
  ComPtr<CRecordInputDSound> m_input;
};

// Ten minutes where the server reads the pipe as fast as it is fed, twenty seconds where it keeps
// to real time.
class BitExactCapture : public CaptureIntegration {};
class ToneCapture : public CaptureIntegration {};

TEST_P(BitExactCapture, LongRecordingArrivesBitExact) {
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  m_input->SetGain(0.0f);
  m_input->SetSourceMode(SourceMode::Flat);
  ASSERT_EQ(S_OK, m_input->StartRecording());

  const std::uint64_t frames = (RealTimeOnly() ? 20ull : 600ull) * kRate;
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 10.0, frames + kFedTail);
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

TEST_P(BitExactCapture, MonitorPlaysTheProcessedSignalOnTheSink) {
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

TEST_P(BitExactCapture, UnloadingTheSourceEndsCaptureWithACompleteFile) {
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
  EXPECT_FALSE(status.endCause.empty());

  const WavFile file = ReadWav(m_path);
  ASSERT_EQ(written, file.data.size());
  ASSERT_EQ(0u, file.data.size() % kFrameBytes);
  const std::size_t first = FirstSoundFrame(file.data);
  ASSERT_GE(first, 1u);
  const std::vector<std::uint8_t> signal(
      file.data.begin() + static_cast<long>((first - 1) * kFrameBytes), file.data.end());
  const auto mismatch = FirstCounterMismatch(0, signal);
  EXPECT_EQ(std::nullopt, mismatch)
      << "first wrong frame " << mismatch.value_or(0) << " of " << signal.size() / kFrameBytes
      << " (left " << Left(signal, mismatch.value_or(0)) << "), " << status.lostBytes
      << " bytes lost";
}

// A tone fed for ten seconds comes back complete, as long as it was, at its frequency and level;
// where the server resamples, what the resampling left is the residual after fitting the sine.
TEST_P(ToneCapture, ToneArrivesWholeAtItsFrequencyAndLevel) {
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  m_input->SetGain(0.0f);
  m_input->SetSourceMode(SourceMode::Flat);
  ASSERT_EQ(S_OK, m_input->StartRecording());
  const std::uint64_t frames = kToneFrames;
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 4.0, frames + kFedTail, ToneFrames);
  feeder.Start();
  ASSERT_TRUE(feeder.WaitDone(60));
  ASSERT_FALSE(feeder.Broken());
  testing::WaitWritten(*m_input, (frames + kFedTail) * kFrameBytes + 2 * kByteRate);
  ASSERT_EQ(S_OK, m_input->Close());
  EXPECT_EQ(0u, m_input->GetCaptureStatus().lostBytes);

  const WavFile file = ReadWav(m_path);
  // The tone's span: from its first to its last sample above what a resampler's ringing leaves
  // before and after it.
  const std::size_t total = file.data.size() / kFrameBytes;
  const auto loud = [&](std::size_t f) { return std::abs(Left(file.data, f)) > 100; };
  std::size_t first = 0;
  while (first < total && !loud(first)) ++first;
  std::size_t last = total;
  while (last > first && !loud(last - 1)) --last;
  ASSERT_LT(first, total) << "no tone in the recording";
  const double lengthErrorMs =
      (static_cast<double>(last - first) - static_cast<double>(frames)) * 1000.0 / kRate;

  // Half a second in from either end, clear of the edges.
  ASSERT_GE(last - first, frames / 2);
  const testing::ToneFit fit = testing::FitTone(
      LeftChannel(file.data, first + kRate / 2, last - first - kRate), kRate, kToneHz);
  const double levelDb = 20 * std::log10(fit.amplitude / kToneAmplitude);
  std::cout << GetParam().Name() << ": length error " << lengthErrorMs << " ms, frequency "
            << fit.crossingHz << " Hz, level " << levelDb << " dB, residual after fitting the sine "
            << fit.residualDb << " dB (worst 0.1 s " << fit.worstBlockDb << " dB)\n";
  RecordProperty("length_error_ms", std::to_string(lengthErrorMs));
  RecordProperty("residual_db", std::to_string(fit.residualDb));

  EXPECT_LE(std::abs(lengthErrorMs), 10.0);
  EXPECT_NEAR(fit.crossingHz, kToneHz, 0.01);
  EXPECT_NEAR(levelDb, 0.0, 0.1);
  // A break or a slip would leave the fitted sine out of phase: near 0 dB in that stretch.
  EXPECT_LT(fit.worstBlockDb, -60.0);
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
TEST_P(BitExactCapture, ModeSwitchesNeverLetAPieceThroughAHalfBuiltBank) {
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  m_input->SetSourceMode(SourceMode::Phono);
  ASSERT_EQ(S_OK, m_input->StartRecording());
  const std::uint64_t frames = (RealTimeOnly() ? 20ull : 60ull) * kRate;
  PipeFeeder feeder(m_source->fifo, kByteRate, kFrameBytes, 10.0, frames + kFedTail,
                    ConstantFrames);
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
  ASSERT_FALSE(check.error.has_value())
      << *check.error << "; " << m_input->GetCaptureStatus().lostBytes << " bytes lost";
  // The switches must really have shown in the signal, or the check proves nothing.
  EXPECT_GE(check.restarts, 100);
}

std::string KindName(const ::testing::TestParamInfo<SoundServerKind>& info) {
  return info.param.Name();
}

// PipeWire at 48000 Hz resamples the deck's audio on the way in and out, so it cannot be
// bit-exact; at 44100 Hz it passes it through untouched, as PulseAudio does.
INSTANTIATE_TEST_SUITE_P(Servers, BitExactCapture,
                         ::testing::Values(SoundServerKind::PulseAudio(),
                                           SoundServerKind::PipeWire(44100)),
                         KindName);
INSTANTIATE_TEST_SUITE_P(Servers, ToneCapture,
                         ::testing::Values(SoundServerKind::PulseAudio(),
                                           SoundServerKind::PipeWire(44100),
                                           SoundServerKind::PipeWire(48000)),
                         KindName);

}  // namespace
}  // namespace orlaquin

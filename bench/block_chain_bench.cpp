// SPDX-License-Identifier: GPL-3.0-or-later
// The whole block chain on one core: gain, phono equalisation, the temporary file, conversion and
// metering, the monitor output (into a playback ring in memory) and the split detector.
//
//   bench_block_chain                         Google Benchmark: one hour in 1764-byte pieces
//   bench_block_chain --process IN.wav OUT.wav  one whole file through the same chain (for the
//                                              side-by-side run against sox, see
//                                              block_chain_vs_sox.sh)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "dsp/peak_meter.h"
#include "dsp/split_detector.h"
#include "platform/sound_services.h"
#include "recording/block_chain.h"
#include "recording/monitor_output.h"

namespace orlaquin {
namespace {

constexpr std::uint32_t kPieceBytes = 1764;  // 10 ms, as the capture thread sees it
constexpr std::uint32_t kSecondBytes = 176400;

// A playback ring in memory that a virtual listener drains exactly as fast as it is written
// ahead, so the monitor keeps writing without jumping.
class MemoryPlaybackBuffer : public IPlaybackBuffer {
 public:
  explicit MemoryPlaybackBuffer(std::uint32_t size) : m_ring(size) {}
  std::uint32_t Size() const override { return static_cast<std::uint32_t>(m_ring.size()); }
  HRESULT GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
    *play = m_play;
    *write = m_play;
    return S_OK;
  }
  HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
               void** part2, std::uint32_t* bytes2) override {
    const std::uint32_t size = Size();
    const std::uint32_t first = std::min(bytes, size - offset);
    *part1 = m_ring.data() + offset;
    *bytes1 = first;
    *part2 = bytes > first ? m_ring.data() : nullptr;
    *bytes2 = bytes - first;
    return S_OK;
  }
  HRESULT Unlock(void*, std::uint32_t bytes1, void*, std::uint32_t bytes2) override {
    m_play = (m_play + bytes1 + bytes2) % Size();
    return S_OK;
  }
  HRESULT Play() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }

 private:
  std::vector<std::uint8_t> m_ring;
  std::uint32_t m_play = 0;
};

class MemorySoundServices : public ISoundServices {
 public:
  HRESULT GetServerInfo(SoundServerInfo*) override { return E_NOTIMPL; }
  HRESULT EnumerateCaptureDevices(std::vector<SoundDevice>*) override { return E_NOTIMPL; }
  HRESULT EnumeratePlaybackDevices(std::vector<SoundDevice>*) override { return E_NOTIMPL; }
  HRESULT CreateCaptureBuffer(const GUID&, const PcmSpec&, std::uint32_t,
                              std::unique_ptr<ICaptureBuffer>*) override {
    return E_NOTIMPL;
  }
  HRESULT CreatePlaybackBuffer(const GUID&, const PcmSpec&, std::uint32_t bytes,
                               std::unique_ptr<IPlaybackBuffer>* buffer) override {
    *buffer = std::make_unique<MemoryPlaybackBuffer>(bytes);
    return S_OK;
  }
  HRESULT EnumerateMixerSources(std::vector<MixerSource>*) override { return E_NOTIMPL; }
  HRESULT SetActivePort(const std::string&, const std::string&) override { return E_NOTIMPL; }
  HRESULT SetSourceVolume(const std::string&, const std::vector<std::uint32_t>&) override {
    return E_NOTIMPL;
  }
};

// The chain as the capture input builds it, gain +3 dB, phono curve, recording, auto-split.
struct ChainUnderTest {
  explicit ChainUnderTest(const std::string& path) {
    SetSoundServices(std::make_shared<MemorySoundServices>());
    writer.SetReleaseWait([](std::chrono::milliseconds) {});
    CWaveWriter::WriteBehind behind;  // as the batch tool writes its temporary recording
    behind.bufferBytes = 2u << 20;
    behind.waitWhenFull = true;
    ok = Succeeded(writer.Open(path, CaptureFormat())) &&
         Succeeded(writer.StartWriteBehind(behind)) &&
         Succeeded(monitor.Open(GUID_NULL, nullptr, CaptureFormat(), kSecondBytes));
    detector.Init(44100.0f, &tracks);
    chain = std::make_unique<BlockChain>(BlockChainStages{&writer, &meter, &monitor, &detector});
    chain->SetGain(std::pow(10.0f, 3.0f / 20.0f));
    chain->SetSourceMode(SourceMode::Phono);
    chain->SetAutoSplit(true);
    chain->SetRecording(true);
  }
  ~ChainUnderTest() {
    writer.SetProcessing(0, 0, 0.0f, 0.0f);
    writer.Close();
    SetSoundServices(nullptr);
  }

  bool ok = false;
  CWaveProcessWriter writer;
  PeakMeter meter;
  CRecMonDSound monitor;
  TrackSplitDetector detector;
  std::vector<TrackSpan> tracks;
  std::unique_ptr<BlockChain> chain;
};

// One second of a record-like signal: two tones and a little noise, never silent, so the
// detector never stops the recording.
std::vector<std::uint8_t> MusicSecond() {
  std::vector<std::int16_t> samples(kSecondBytes / 2);
  std::uint32_t noise = 1;
  for (std::size_t frame = 0; frame < samples.size() / 2; ++frame) {
    const double t = static_cast<double>(frame) / 44100.0;
    noise = noise * 1664525u + 1013904223u;
    const double n = static_cast<double>(static_cast<std::int32_t>(noise) >> 20);
    const double left = 6000.0 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                        2000 * std::sin(2 * std::numbers::pi * 60 * t);
    const double right = 6000.0 * std::sin(2 * std::numbers::pi * 523.0 * t) + n;
    samples[2 * frame] = static_cast<std::int16_t>(left + n);
    samples[2 * frame + 1] = static_cast<std::int16_t>(right);
  }
  std::vector<std::uint8_t> bytes(kSecondBytes);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::string BenchFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/orlaquin-bench-chain-" + std::to_string(::getpid()) +
         ".wav";
}

void BM_BlockChainOneHour(benchmark::State& state) {
  const std::vector<std::uint8_t> second = MusicSecond();
  const std::string path = BenchFile();
  for (auto _ : state) {
    ChainUnderTest c(path);
    if (!c.ok) {
      state.SkipWithError("cannot open the file or the monitor");
      break;
    }
    for (int s = 0; s < 3600; ++s) {
      for (std::uint32_t at = 0; at < kSecondBytes; at += kPieceBytes) {
        c.chain->Process(second.data() + at, kPieceBytes);
      }
    }
    if (!c.chain->IsRecording()) state.SkipWithError("recording stopped early");
  }
  std::filesystem::remove(path);
  state.counters["realtime_x"] = benchmark::Counter(
      3600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3600 * kSecondBytes);
}
// CPU time of the whole process, so that the writer's disk thread counts too.
BENCHMARK(BM_BlockChainOneHour)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The chain without the file, to separate the computing from the writing.
void BM_BlockChainOneMinuteNoFile(benchmark::State& state) {
  const std::vector<std::uint8_t> second = MusicSecond();
  SetSoundServices(std::make_shared<MemorySoundServices>());
  PeakMeter meter;
  CRecMonDSound monitor;
  monitor.Open(GUID_NULL, nullptr, CaptureFormat(), kSecondBytes);
  TrackSplitDetector detector;
  std::vector<TrackSpan> tracks;
  detector.Init(44100.0f, &tracks);
  BlockChain chain(BlockChainStages{nullptr, &meter, &monitor, &detector});
  chain.SetGain(std::pow(10.0f, 3.0f / 20.0f));
  chain.SetSourceMode(SourceMode::Phono);
  chain.SetAutoSplit(true);
  chain.SetRecording(true);
  for (auto _ : state) {
    for (int s = 0; s < 60; ++s) {
      for (std::uint32_t at = 0; at < kSecondBytes; at += kPieceBytes) {
        chain.Process(second.data() + at, kPieceBytes);
      }
    }
  }
  SetSoundServices(nullptr);
  state.counters["realtime_x"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockChainOneMinuteNoFile)->Unit(benchmark::kMillisecond);

// Runs a whole WAV file through the chain into another; 0 on success.
int ProcessFile(const std::string& in, const std::string& out) {
  CWaveReader reader;
  if (Failed(reader.Open(in))) {
    std::fprintf(stderr, "cannot read %s\n", in.c_str());
    return 1;
  }
  std::uint64_t length = 0;
  reader.GetDataLength(&length);
  ChainUnderTest c(out);
  if (!c.ok) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  // Read in large steps, feed the chain in capture-sized pieces.
  std::vector<std::uint8_t> buffer(kSecondBytes * 8);
  for (std::uint64_t at = 0; at < length;) {
    const auto step =
        static_cast<std::int32_t>(std::min<std::uint64_t>(buffer.size(), length - at));
    if (Failed(reader.ReadAt(buffer.data(), static_cast<std::int64_t>(at), step))) {
      std::fprintf(stderr, "read failed at %llu\n", static_cast<unsigned long long>(at));
      return 1;
    }
    for (std::int32_t p = 0; p < step; p += static_cast<std::int32_t>(kPieceBytes)) {
      c.chain->Process(buffer.data() + p,
                       static_cast<std::uint32_t>(std::min<std::int32_t>(kPieceBytes, step - p)));
    }
    at += static_cast<std::uint64_t>(step);
  }
  const BlockChainStatus status = c.chain->Status();
  if (status.errorNumber != 0) {
    std::fprintf(stderr, "%s\n", status.errorText.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace orlaquin

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--process") == 0) {
    return orlaquin::ProcessFile(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

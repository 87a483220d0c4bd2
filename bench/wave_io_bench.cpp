// SPDX-License-Identifier: GPL-3.0-or-later
// WAV writer and reader throughput on one hour of the capture format (635,040,000 bytes): the
// capture thread's 1764-byte writes, the recorder's 1 MiB ReadAt steps, and the normalising pass.
//
//   bench_wave_io [benchmark flags]        Google Benchmark runs (files under $TMPDIR or /tmp)
//   bench_wave_io --record IN.raw OUT.wav  whole file: raw bytes in 1764-byte writes into a WAV
//   bench_wave_io --cut IN.wav FOLDER [N]  whole file: IN.wav cut in place into tracks in FOLDER
//   bench_wave_io --move FROM TO           whole file: the exporter's move (another file system:
//                                          a copy flushed to the disk, then FROM deleted)
// The whole-file modes are what bench/wave_io_vs_cp.sh and bench/cut_vs_cp.sh time against cp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "platform/file.h"
#include "platform/move_file.h"
#include "run/track_cutter.h"

namespace orlaquin {
namespace {

constexpr std::uint64_t kHourBytes = 635040000;  // 3600 s x 176400 bytes
constexpr std::uint32_t kPieceBytes = 1764;      // 10 ms, what the capture thread writes
constexpr std::int32_t kReadStep = 1048576;

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return (std::filesystem::path(dir && *dir ? dir : "/tmp") /
          (std::string("orlaquin-bench-") + std::to_string(::getpid()) + "-" + name))
      .string();
}

// Bytes that look like audio to nobody but cost the same to move: a fixed pattern.
std::vector<unsigned char> Pattern(std::size_t n) {
  std::vector<unsigned char> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + (i >> 9));
  return b;
}

void WriteHour(const std::string& path) {
  const auto piece = Pattern(kPieceBytes);
  CWaveWriter writer;
  if (writer.Open(path, CaptureFormat()) != S_OK) std::abort();
  for (std::uint64_t n = 0; n < kHourBytes; n += kPieceBytes)
    writer.Write(piece.data(), kPieceBytes);
  writer.Close();
}

void BM_WriteHourIn10msPieces(benchmark::State& state) {
  const std::string path = TempPath("write.wav");
  for (auto _ : state) {
    WriteHour(path);
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHourBytes));
}
BENCHMARK(BM_WriteHourIn10msPieces)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReadHourIn1MiBSteps(benchmark::State& state) {
  const std::string path = TempPath("read.wav");
  WriteHour(path);
  std::vector<unsigned char> buffer(kReadStep);
  for (auto _ : state) {
    CWaveReader reader;
    if (reader.Open(path) != S_OK) std::abort();
    std::uint64_t length = 0;
    reader.GetDataLength(&length);
    for (std::uint64_t at = 0; at < length; at += kReadStep) {
      if (reader.ReadAt(buffer.data(), static_cast<std::int64_t>(at), kReadStep) != S_OK) {
        std::abort();
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHourBytes));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadHourIn1MiBSteps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The pass that Close runs when asked to normalise: read, to float, gain, back, write in place.
void BM_NormalisePassOneHour(benchmark::State& state) {
  const std::string path = TempPath("pass.wav");
  const auto piece = Pattern(kPieceBytes);
  for (auto _ : state) {
    state.PauseTiming();
    CWaveProcessWriter writer;
    if (writer.Open(path, CaptureFormat()) != S_OK) std::abort();
    for (std::uint64_t n = 0; n < kHourBytes; n += kPieceBytes) {
      writer.Write(piece.data(), kPieceBytes);
    }
    writer.SetProcessing(1, 0, -3.0f, -60.0f);
    state.ResumeTiming();
    writer.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHourBytes));
  std::filesystem::remove(path);
}
BENCHMARK(BM_NormalisePassOneHour)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int Record(const std::string& in, const std::string& out) {
  CFile source = CFile::OpenForReading(in);
  std::vector<unsigned char> chunk(kPieceBytes * 600);
  CWaveWriter writer;
  if (writer.Open(out, CaptureFormat()) != S_OK) return 1;
  for (std::size_t n; (n = source.Read(chunk.data(), chunk.size())) > 0;) {
    for (std::size_t at = 0; at < n; at += kPieceBytes) {
      writer.Write(chunk.data() + at,
                   static_cast<std::uint32_t>(std::min<std::size_t>(kPieceBytes, n - at)));
    }
  }
  return writer.Close() == S_OK ? 0 : 1;
}

// Cuts the recording `in` in place into new files in `folder`. With no `tracks`: three tracks
// whose copies hold every byte but the first frame (the first track, which stays in the
// recording, is one frame long), the same bytes cp copies. With `tracks`: that many tracks of
// one length (the last takes the rest), as a side cut into songs.
int Cut(const std::string& in, const std::string& folder, int tracks) {
  CWaveReader reader;
  std::uint64_t length = 0;
  if (reader.Open(in) != S_OK || reader.GetDataLength(&length) != S_OK) return 1;
  // Track ends in frames.
  const std::uint64_t frames = length / kCaptureFrameBytes;
  std::vector<std::uint64_t> splits = {1, frames / 3, frames};
  if (tracks > 0) {
    splits.clear();
    for (int i = 1; i < tracks; ++i) splits.push_back(frames * i / tracks);
    splits.push_back(frames);
  }
  std::vector<std::string> files;
  std::string error;
  if (CutTracks(in, splits, &files, folder, &error) != S_OK || files.size() != splits.size()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Move(const std::string& from, const std::string& to) {
  int error = 0;
  if (MoveFileNoReplace(from, to, &error) == MoveResult::Moved) return 0;
  std::fprintf(stderr, "move failed: %s\n", std::strerror(error));
  return 1;
}

}  // namespace
}  // namespace orlaquin

int main(int argc, char** argv) {
  const auto mode = [&](const char* name) { return argc >= 4 && std::strcmp(argv[1], name) == 0; };
  if (mode("--record") || mode("--cut") || mode("--move")) {
    try {
      if (mode("--record")) return orlaquin::Record(argv[2], argv[3]);
      if (mode("--move")) return orlaquin::Move(argv[2], argv[3]);
      return orlaquin::Cut(argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : 0);
    } catch (const orlaquin::CFileError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

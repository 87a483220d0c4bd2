// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a recording into tracks against cp on the same bytes: ten minutes of the capture
// format cut into three tracks whose copies hold every byte but the first frame (cutting works
// in place, so each run cuts a fresh copy, made untimed), and the same file copied whole by cp.
//
//   bench_track_cutter [--benchmark_filter=...]
//
// Both read from the page cache (the file is read once before timing) and write into the same
// temporary folder; compare the bytes_per_second columns.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "run/track_cutter.h"

namespace orlaquin {
namespace {

constexpr std::uint64_t kBytes = 600ull * 176400;

struct Input {
  std::string folder;
  std::string recording;

  Input() {
    char pattern[] = "/tmp/orlaquin-cut-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    recording = folder + "/recording.wav";
    CWaveWriter writer;
    writer.Open(recording, CaptureFormat());
    std::vector<std::uint8_t> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 31);
    for (std::uint64_t done = 0; done < kBytes;) {
      const auto n =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(block.size(), kBytes - done));
      writer.Write(block.data(), n);
      done += n;
    }
    writer.Close();
  }
  ~Input() { std::filesystem::remove_all(folder); }
};

const Input& TheInput() {
  static const Input input;
  return input;
}

void BM_CutTracks(benchmark::State& state) {
  const Input& input = TheInput();
  const std::string tracks = input.folder + "/tracks";
  const std::string recording = input.folder + "/cutme.wav";
  std::filesystem::create_directory(tracks);
  const std::vector<std::uint64_t> splits = {1, kBytes / 3 / kCaptureFrameBytes,
                                             kBytes / kCaptureFrameBytes};  // frames
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(input.recording, recording,
                               std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    std::vector<std::string> files;
    if (CutTracks(recording, splits, &files, tracks) != S_OK || files.size() != 3) {
      state.SkipWithError("cutting failed");
      break;
    }
    state.PauseTiming();
    for (const auto& f : files) std::filesystem::remove(f);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_CutTracks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cp(benchmark::State& state) {
  const Input& input = TheInput();
  const std::string copy = input.folder + "/copy.wav";
  const std::string command = "cp '" + input.recording + "' '" + copy + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    ::unlink(copy.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orlaquin

BENCHMARK_MAIN();

// SPDX-License-Identifier: GPL-3.0-or-later
// CPU cost of a real-time capture through a private PulseAudio server: our process's CPU seconds
// (user + system, from getrusage) per hour of audio, read the way the capture thread reads.
// Not Google Benchmark: the figure is wall-clock bound, one run of ORLAQUIN_CAPTURE_SECONDS
// (default 30) seconds.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pulse_sound_services.h"
#include "tests/support/pulse_server.h"

using namespace orlaquin;
using namespace std::chrono_literals;

namespace {
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main() {
  const char* env = std::getenv("ORLAQUIN_CAPTURE_SECONDS");
  const int seconds = env ? std::atoi(env) : 30;
  std::string error;
  auto server = testing::PulseServer::Start(&error);
  if (!server) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  auto source = server->AddPipeSource("usbcodec", "USB Audio CODEC", 44100, 2, &error);
  if (!source) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  auto services = CreatePulseSoundServices();
  std::unique_ptr<ICaptureBuffer> buffer;
  if (Failed(
          services->CreateCaptureBuffer(PulseDeviceGuid("usbcodec"), PcmSpec{}, 176400, &buffer)) ||
      Failed(buffer->Start())) {
    return std::fprintf(stderr, "cannot capture\n"), 1;
  }
  // The feeder thread runs in this process too, so the figure includes it: an upper bound.
  testing::PipeFeeder feeder(source->fifo, 176400, 4, 1.0, 44100ull * seconds);
  std::vector<std::uint8_t> copy(176400);
  std::uint32_t cursor = 0;
  std::uint64_t received = 0;
  const double cpuStart = CpuSeconds();
  feeder.Start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 2);
  while (std::chrono::steady_clock::now() < end && received < 176400ull * seconds) {
    std::this_thread::sleep_for(10ms);
    std::uint32_t pos = 0;
    buffer->GetCurrentPosition(&pos);
    std::uint32_t to = pos < cursor ? pos + 176400 : pos;
    if (to == cursor) continue;
    const void* p1;
    const void* p2;
    std::uint32_t b1, b2;
    if (Failed(buffer->Lock(cursor, to - cursor, &p1, &b1, &p2, &b2))) continue;
    std::memcpy(copy.data(), p1, b1);
    if (b2) std::memcpy(copy.data() + b1, p2, b2);
    buffer->Unlock(p1, b1, p2, b2);
    received += to - cursor;
    cursor = to % 176400;
  }
  const double cpu = CpuSeconds() - cpuStart;
  // Per thread, so the feeder's share can be told apart (ticks since each thread began).
  const long ticks = sysconf(_SC_CLK_TCK);
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoul(field);
      if (i == 15) stime = std::stoul(field);
    }
    std::printf("  thread %s %s: %.2f s\n", task.path().filename().c_str(),
                line.substr(line.find('('), close - line.find('(') + 1).c_str(),
                static_cast<double>(utime + stime) / static_cast<double>(ticks));
  }
  feeder.Stop();
  const double audioSeconds = static_cast<double>(received) / 176400.0;
  std::printf("captured %.1f s of audio, lost %llu bytes, process CPU %.3f s (incl. feeder)\n",
              audioSeconds, static_cast<unsigned long long>(buffer->LostBytes()), cpu);
  std::printf("=> %.1f CPU seconds per hour of audio (%.3f %% of one core)\n",
              cpu / audioSeconds * 3600.0, cpu / audioSeconds * 100.0);
  return 0;
}

// Click repair on music with clicks added at known places.
//
//   bench_click_repair FILE.wav...            quality and speed on each file (16-bit stereo
//                                             44100 Hz), then the totals
//   bench_click_repair --benchmark_...        Google Benchmark: the repairer on synthetic audio
//
// Into each file go clicks a few times a second at known places: impulses of 2 to 4 samples and
// decaying bursts of 2 to 60 samples, peaks from -34 to -6 dBFS, on one channel or both. Printed
// for each file: the clicks' energy after the repair relative to before (dB, all clicks
// together), the share of clicks reduced by at least 20 dB, what changed outside the clicks (the
// RMS of the change in dBFS and the share of samples touched), the same for the music without
// clicks, and the speed against real time (one core, the calling thread's CPU time).
// bench/click_repair_music.sh decodes the music and runs this.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "audio/wave_reader.h"
#include "recording/click_repair.h"

namespace {

using orlaquin::ClickRepairStats;
using orlaquin::RepairClicks;

constexpr double kRate = 44100.0;

struct Click {
  std::size_t from = 0;  // frame
  std::size_t length = 0;
  bool channel[2] = {false, false};
};

struct Clicked {
  std::vector<std::int16_t> pcm;
  std::vector<std::uint8_t> mask;  // per sample: 1 inside a click
  std::vector<Click> clicks;
};

// Clicks at known places: about `perSecond` a second, at least 20 ms apart.
Clicked AddClicks(const std::vector<std::int16_t>& clean, double perSecond, unsigned seed) {
  Clicked out{clean, std::vector<std::uint8_t>(clean.size(), 0), {}};
  const std::size_t frames = clean.size() / 2;
  std::mt19937_64 random(seed);
  std::exponential_distribution<double> gap(perSecond);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  double at = 0.02;
  for (;;) {
    at += 0.02 + gap(random);
    const auto from = static_cast<std::size_t>(at * kRate);
    if (from + 64 >= frames) break;
    Click click;
    click.from = from;
    const bool impulse = unit(random) < 0.4;
    click.length = impulse ? 2 + static_cast<std::size_t>(unit(random) * 3)
                           : 2 + static_cast<std::size_t>(unit(random) * 59);
    const double peakDb = -34.0 + 28.0 * unit(random);
    const double peak = 32768.0 * std::pow(10.0, peakDb / 20.0);
    const double pick = unit(random);
    click.channel[0] = pick < 0.75;
    click.channel[1] = pick >= 0.25;
    // The shape: an impulse decays at once with one sign, a burst is noise under a decay.
    std::vector<double> shape(click.length);
    const double sign = unit(random) < 0.5 ? -1.0 : 1.0;
    const double decay = std::log(0.05) / static_cast<double>(click.length);
    double top = 0.0;
    for (std::size_t i = 0; i < click.length; ++i) {
      const double envelope = std::exp(decay * static_cast<double>(i));
      shape[i] = impulse ? sign * envelope : normal(random) * envelope;
      top = std::max(top, std::fabs(shape[i]));
    }
    for (int c = 0; c < 2; ++c) {
      if (!click.channel[c]) continue;
      // The second channel of a click on both gets the same shape, a little weaker or stronger.
      const double scale =
          peak / top * (c == 1 && click.channel[0] ? 0.6 + 0.8 * unit(random) : 1.0);
      for (std::size_t i = 0; i < click.length; ++i) {
        const std::size_t s = 2 * (from + i) + static_cast<std::size_t>(c);
        const double v =
            std::clamp(std::nearbyint(out.pcm[s] + scale * shape[i]), -32768.0, 32767.0);
        out.pcm[s] = static_cast<std::int16_t>(v);
        out.mask[s] = 1;
      }
    }
    out.clicks.push_back(click);
  }
  return out;
}

double Db(double ratio) { return ratio > 0 ? 10.0 * std::log10(ratio) : -999.0; }

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Outside {
  double sumSquares = 0;
  std::size_t touched = 0;
  std::size_t samples = 0;
  double RmsDbfs() const {
    return samples ? Db(sumSquares / static_cast<double>(samples) / (32768.0 * 32768.0)) : -999.0;
  }
  double TouchedPercent() const {
    return samples ? 100.0 * static_cast<double>(touched) / static_cast<double>(samples) : 0.0;
  }
  void Add(const Outside& o) {
    sumSquares += o.sumSquares;
    touched += o.touched;
    samples += o.samples;
  }
};

Outside Compare(const std::vector<std::int16_t>& before, const std::vector<std::int16_t>& after,
                const std::vector<std::uint8_t>* mask) {
  Outside o;
  for (std::size_t s = 0; s < before.size(); ++s) {
    if (mask && (*mask)[s]) continue;
    const double d = static_cast<double>(after[s]) - before[s];
    o.sumSquares += d * d;
    o.touched += d != 0;
    ++o.samples;
  }
  return o;
}

struct Totals {
  double clickBefore = 0, clickAfter = 0;
  std::size_t clicks = 0, reduced = 0;
  Outside clicked, clean;
  double seconds = 0, cpu = 0;
  ClickRepairStats stats;
};

bool ReadPcm(const std::string& path, std::vector<std::int16_t>* pcm) {
  orlaquin::CWaveReader reader;
  orlaquin::WAVEFORMATEX format{};
  std::uint64_t bytes = 0;
  if (orlaquin::Failed(reader.Open(path)) || orlaquin::Failed(reader.GetFormat(&format)) ||
      orlaquin::Failed(reader.GetDataLength(&bytes))) {
    return false;
  }
  if (format.nChannels != 2 || format.wBitsPerSample != 16 || format.nSamplesPerSec != 44100) {
    std::fprintf(stderr, "%s: not 16-bit stereo 44100 Hz\n", path.c_str());
    return false;
  }
  pcm->resize(bytes / 2);
  std::uint64_t done = 0;
  while (done < bytes) {
    const auto piece = static_cast<std::int32_t>(std::min<std::uint64_t>(bytes - done, 1 << 20));
    if (orlaquin::Failed(reader.ReadAt(reinterpret_cast<char*>(pcm->data()) + done,
                                       static_cast<std::int64_t>(done), piece))) {
      return false;
    }
    done += static_cast<std::uint64_t>(piece);
  }
  return true;
}

void PrintRow(const char* name, const Totals& t) {
  std::printf(
      "%-28s %7.1f s %5zu clicks  residual %6.1f dB  >=20 dB %5.1f %%  outside: %6.1f dBFS "
      "%6.3f %%  clean: %6.1f dBFS %6.3f %%  %6.0fx real time  (runs %llu, too long %llu, "
      "rejected %llu)\n",
      name, t.seconds, t.clicks, Db(t.clickAfter / t.clickBefore),
      t.clicks ? 100.0 * static_cast<double>(t.reduced) / static_cast<double>(t.clicks) : 0.0,
      t.clicked.RmsDbfs(), t.clicked.TouchedPercent(), t.clean.RmsDbfs(), t.clean.TouchedPercent(),
      t.cpu > 0 ? t.seconds / t.cpu : 0.0, static_cast<unsigned long long>(t.stats.runsRepaired),
      static_cast<unsigned long long>(t.stats.runsTooLong),
      static_cast<unsigned long long>(t.stats.runsRejected));
}

int RunFiles(int argc, char** argv) {
  Totals all;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::int16_t> clean;
    if (!ReadPcm(argv[i], &clean)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    Clicked clicked = AddClicks(clean, 4.0, 1234u + static_cast<unsigned>(i));
    Totals t;
    t.seconds = static_cast<double>(clean.size() / 2) / kRate;
    std::vector<std::int16_t> repaired = clicked.pcm;
    const double start = CpuSeconds();
    t.stats = RepairClicks(repaired.data(), repaired.size() / 2);
    t.cpu = CpuSeconds() - start;
    for (const Click& click : clicked.clicks) {
      double before = 0, after = 0;
      for (int c = 0; c < 2; ++c) {
        if (!click.channel[c]) continue;
        for (std::size_t k = 0; k < click.length; ++k) {
          const std::size_t s = 2 * (click.from + k) + static_cast<std::size_t>(c);
          const double b = static_cast<double>(clicked.pcm[s]) - clean[s];
          const double a = static_cast<double>(repaired[s]) - clean[s];
          before += b * b;
          after += a * a;
        }
      }
      t.clickBefore += before;
      t.clickAfter += after;
      ++t.clicks;
      if (after <= before * 0.01) ++t.reduced;
    }
    t.clicked = Compare(clicked.pcm, repaired, &clicked.mask);
    std::vector<std::int16_t> cleanRepaired = clean;
    RepairClicks(cleanRepaired.data(), cleanRepaired.size() / 2);
    t.clean = Compare(clean, cleanRepaired, nullptr);
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    PrintRow(name.c_str(), t);
    all.clickBefore += t.clickBefore;
    all.clickAfter += t.clickAfter;
    all.clicks += t.clicks;
    all.reduced += t.reduced;
    all.clicked.Add(t.clicked);
    all.clean.Add(t.clean);
    all.seconds += t.seconds;
    all.cpu += t.cpu;
    all.stats.runsRepaired += t.stats.runsRepaired;
    all.stats.runsTooLong += t.stats.runsTooLong;
    all.stats.runsRejected += t.stats.runsRejected;
  }
  PrintRow("all", all);
  return 0;
}

// Speed on ten seconds of synthetic music-like audio (tones over a little noise) with clicks.
void BM_RepairClicks(benchmark::State& state) {
  std::vector<std::int16_t> clean(2 * 441000);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 30.0);
  for (std::size_t i = 0; i < clean.size() / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = 6000 * std::sin(2 * 3.14159265 * 220 * t) +
                     3000 * std::sin(2 * 3.14159265 * 1318 * t) + noise(random);
    clean[2 * i] = static_cast<std::int16_t>(v);
    clean[2 * i + 1] = static_cast<std::int16_t>(0.8 * v);
  }
  const Clicked clicked = AddClicks(clean, 4.0, 99);
  for (auto _ : state) {
    std::vector<std::int16_t> pcm = clicked.pcm;
    benchmark::DoNotOptimize(RepairClicks(pcm.data(), pcm.size() / 2));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(clean.size() / 2));
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10.0,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RepairClicks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--benchmark", 11) != 0) return RunFiles(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

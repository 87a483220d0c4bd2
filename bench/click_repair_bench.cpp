// SPDX-License-Identifier: GPL-3.0-or-later
// Click repair on music with clicks added at known places.
//
//   bench_click_repair FILE.wav...            quality and speed on each file (16-bit stereo
//                                             44100 Hz), then the totals
//   bench_click_repair --detail FILE.wav...   and for each file the residual broken down by the
//                                             clicks' length, peak, kind and channels and by
//                                             what the repairer did with each (found or not,
//                                             rejected and why, the run's reach against the
//                                             click's), the worst clicks, and every change the
//                                             repairer made to the music without clicks
//   CLICK_REPAIR_SETTINGS="pad=2,certainty=5" settings other than the defaults, to try them
//   bench_click_repair --bound FILE.wav...    and for each file what repairing every click at its
//                                             own place would give: the plain interpolation,
//                                             refined as the repairer refines, and solved with
//                                             each sample's true click power (the most this
//                                             kind of repair can do on that music)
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "audio/wave_reader.h"
#include "dsp/click_repair.h"

namespace {

using orlaquin::ClickRepairRun;
using orlaquin::ClickRepairStats;
using orlaquin::RepairClicks;

constexpr double kRate = 44100.0;

struct Click {
  std::size_t from = 0;  // frame
  std::size_t length = 0;
  bool channel[2] = {false, false};
  bool impulse = false;
  double peakDb = 0;
  // Per channel and sample of the click: its power (a burst's envelope squared, an impulse's
  // value squared), what a repair knowing the click but not its values would take it as.
  std::vector<double> power[2];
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
    click.impulse = impulse;
    click.peakDb = peakDb;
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
      click.power[c].resize(click.length);
      for (std::size_t i = 0; i < click.length; ++i) {
        const double level =
            scale * (impulse ? shape[i] : std::exp(decay * static_cast<double>(i)));
        click.power[c][i] = level * level;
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
  double boundAfter[3] = {};  // --bound: the clicks after each repair at their own places
};

// The clicks repaired at their own places, each of the three ways (--bound): their energy after.
void AddBound(const Clicked& clicked, const std::vector<std::int16_t>& clean,
              const orlaquin::ClickRepairSettings& settings, double* after) {
  using orlaquin::KnownRunRepair;
  const KnownRunRepair hows[3] = {KnownRunRepair::Interpolated, KnownRunRepair::Refined,
                                  KnownRunRepair::KnownPower};
  for (const Click& click : clicked.clicks) {
    const auto first = static_cast<std::int64_t>(click.from);
    const auto last = first + static_cast<std::int64_t>(click.length) - 1;
    for (int c = 0; c < 2; ++c) {
      if (!click.channel[c]) continue;
      for (int h = 0; h < 3; ++h) {
        std::vector<std::int16_t> run =
            orlaquin::RepairKnownRun(clicked.pcm.data(), clicked.pcm.size() / 2, c, first, last,
                                     hows[h], click.power[c], settings);
        for (std::size_t k = 0; k < click.length; ++k) {
          const std::size_t s = 2 * (click.from + k) + static_cast<std::size_t>(c);
          const double a = static_cast<double>(run.empty() ? clicked.pcm[s] : run[k]) - clean[s];
          after[h] += a * a;
        }
      }
    }
  }
}

void PrintBound(const Totals& t) {
  std::printf(
      "  %-26s at the clicks' own places: interpolated %6.1f dB  refined %6.1f dB  with the "
      "true click power %6.1f dB\n",
      "", Db(t.boundAfter[0] / t.clickBefore), Db(t.boundAfter[1] / t.clickBefore),
      Db(t.boundAfter[2] / t.clickBefore));
}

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

const char* OutcomeName(ClickRepairRun::Outcome o) {
  switch (o) {
    case ClickRepairRun::Outcome::Repaired:
      return "repaired";
    case ClickRepairRun::Outcome::TooLong:
      return "too long";
    case ClickRepairRun::Outcome::NoFit:
      return "no fit";
    case ClickRepairRun::Outcome::SmallGain:
      return "small gain";
    case ClickRepairRun::Outcome::Uncertain:
      return "uncertain";
    case ClickRepairRun::Outcome::PoorFit:
      return "poor fit";
  }
  return "?";
}

// The residual broken down by the clicks' kinds and what the repairer did with each (one
// channel of a click at a time).
struct Bins {
  std::vector<std::string> names;
  std::vector<double> before, after;
  std::vector<std::size_t> count, reduced;
  void Add(const std::string& name, double b, double a) {
    std::size_t k = 0;
    while (k < names.size() && names[k] != name) ++k;
    if (k == names.size()) {
      names.push_back(name);
      before.push_back(0);
      after.push_back(0);
      count.push_back(0);
      reduced.push_back(0);
    }
    before[k] += b;
    after[k] += a;
    ++count[k];
    reduced[k] += a <= 0.01 * b;
  }
  void Print(const char* title, double totalAfter) const {
    std::printf("  by %s:\n", title);
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::printf(
          "    %-34s %4zu  residual %6.1f dB  >=20 dB %5.1f %%  share of residual %5.1f %%\n",
          names[k].c_str(), count[k], Db(after[k] / before[k]),
          100.0 * static_cast<double>(reduced[k]) / static_cast<double>(count[k]),
          100.0 * after[k] / totalAfter);
    }
  }
};

void PrintDetail(const Clicked& clicked, const std::vector<std::int16_t>& clean,
                 const std::vector<std::int16_t>& repaired,
                 const std::vector<ClickRepairRun>& log) {
  Bins byOutcome, byLength, byLevel, byKind, byChannels;
  double totalAfter = 0;
  struct Worst {
    double after, before;
    std::string text;
  };
  std::vector<Worst> worst;
  for (const Click& click : clicked.clicks) {
    const auto from = static_cast<std::int64_t>(click.from);
    const auto to = from + static_cast<std::int64_t>(click.length) - 1;
    for (int c = 0; c < 2; ++c) {
      if (!click.channel[c]) continue;
      double before = 0, after = 0;
      for (std::size_t k = 0; k < click.length; ++k) {
        const std::size_t s = 2 * (click.from + k) + static_cast<std::size_t>(c);
        const double b = static_cast<double>(clicked.pcm[s]) - clean[s];
        const double a = static_cast<double>(repaired[s]) - clean[s];
        before += b * b;
        after += a * a;
      }
      totalAfter += after;
      // What the repairer did here: a repaired run over it if there is one, else the last.
      std::string outcome = "not found";
      std::int64_t head = 0, tail = 0;
      bool found = false;
      std::string runs;
      for (const ClickRepairRun& run : log) {
        if (run.channel != c || run.last < from || run.first > to) continue;
        runs += " [" + std::to_string(run.first - from) + "," + std::to_string(run.last - from) +
                " " + OutcomeName(run.outcome) + "]";
        if (found && run.outcome != ClickRepairRun::Outcome::Repaired) continue;
        found = true;
        outcome = OutcomeName(run.outcome);
        head = std::max<std::int64_t>(run.first - from, 0);
        tail = std::max<std::int64_t>(to - run.last, 0);
      }
      if (outcome == "repaired") {
        outcome = head && tail ? "repaired, head and tail missed"
                  : head       ? "repaired, head missed"
                  : tail       ? "repaired, tail missed"
                               : "repaired, covered";
      }
      const std::size_t l = click.length;
      const char* length = l <= 4    ? "2-4"
                           : l <= 15 ? "5-15"
                           : l <= 30 ? "16-30"
                           : l <= 45 ? "31-45"
                                     : "46-60";
      char level[32];
      const int lv = static_cast<int>(std::floor((click.peakDb + 34.0) / 7.0));
      std::snprintf(level, sizeof level, "%d..%d dBFS", -34 + 7 * lv, -27 + 7 * lv);
      byOutcome.Add(outcome, before, after);
      byLength.Add(length, before, after);
      byLevel.Add(level, before, after);
      byKind.Add(click.impulse ? "impulse" : "burst", before, after);
      byChannels.Add(click.channel[0] && click.channel[1] ? "both" : "one", before, after);
      char text[400];
      std::snprintf(text, sizeof text,
                    "frame %8zu ch %d len %2zu %-7s %6.1f dBFS  %-32s head %lld tail %lld%s",
                    click.from, c, click.length, click.impulse ? "impulse" : "burst", click.peakDb,
                    outcome.c_str(), static_cast<long long>(head), static_cast<long long>(tail),
                    runs.c_str());
      worst.push_back({after, before, text});
    }
  }
  byOutcome.Print("outcome", totalAfter);
  byLength.Print("length", totalAfter);
  byLevel.Print("peak", totalAfter);
  byKind.Print("kind", totalAfter);
  byChannels.Print("channels", totalAfter);
  std::sort(worst.begin(), worst.end(),
            [](const Worst& a, const Worst& b) { return a.after > b.after; });
  std::printf("  worst:\n");
  for (std::size_t k = 0; k < worst.size() && k < 12; ++k) {
    std::printf("    %s  %5.1f dB, %4.1f %% of the residual\n", worst[k].text.c_str(),
                Db(worst[k].after / worst[k].before), 100.0 * worst[k].after / totalAfter);
  }
}

// Settings other than the defaults, for trying them: CLICK_REPAIR_SETTINGS="pad=3,certainty=4".
orlaquin::ClickRepairSettings SettingsFromEnvironment() {
  orlaquin::ClickRepairSettings s;
  const char* text = std::getenv("CLICK_REPAIR_SETTINGS");
  if (!text) return s;
  std::string all = text;
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq);
    const double v = std::atof(item.c_str() + eq + 1);
#define SETTING(name) \
  if (key == #name) s.name = static_cast<decltype(s.name)>(v)
    SETTING(detectOrder);
    SETTING(blockLength);
    SETTING(hop);
    SETTING(threshold);
    SETTING(jointThreshold);
    SETTING(jointFloor);
    SETTING(edgeThreshold);
    SETTING(repairOrder);
    SETTING(contextLength);
    SETTING(whiteNoise);
    SETTING(prior);
    SETTING(pad);
    SETTING(mergeGap);
    SETTING(maxRun);
    SETTING(acceptRatio);
    SETTING(certainty);
    SETTING(growRounds);
    SETTING(growThreshold);
    SETTING(growGap);
    SETTING(residualLimit);
    SETTING(refineRounds);
    SETTING(keepWeight);
    SETTING(errorScale);
    SETTING(errorMargin);
    SETTING(ignoreAbove);
    SETTING(refineOnset);
    SETTING(certainRatio);
    SETTING(burstWindow);
    SETTING(burstThreshold);
    SETTING(burstFloor);
    SETTING(tailGrow);
    SETTING(tailPower);
    SETTING(tailFlat);
    SETTING(tailVisible);
    SETTING(tailKeep);
#undef SETTING
  }
  return s;
}

int RunFiles(int argc, char** argv) {
  const orlaquin::ClickRepairSettings settings = SettingsFromEnvironment();
  Totals all;
  bool detail = false, bound = false;
  while (argc > 1 &&
         (std::strcmp(argv[1], "--detail") == 0 || std::strcmp(argv[1], "--bound") == 0)) {
    (std::strcmp(argv[1], "--detail") == 0 ? detail : bound) = true;
    ++argv;
    --argc;
  }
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
    std::vector<ClickRepairRun> log;
    t.stats = RepairClicks(repaired.data(), repaired.size() / 2, settings, detail ? &log : nullptr);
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
    std::vector<ClickRepairRun> cleanLog;
    RepairClicks(cleanRepaired.data(), cleanRepaired.size() / 2, settings,
                 detail ? &cleanLog : nullptr);
    t.clean = Compare(clean, cleanRepaired, nullptr);
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    PrintRow(name.c_str(), t);
    if (bound) {
      AddBound(clicked, clean, settings, t.boundAfter);
      PrintBound(t);
    }
    if (detail) {
      PrintDetail(clicked, clean, repaired, log);
      for (const ClickRepairRun& run : cleanLog) {
        if (run.outcome != ClickRepairRun::Outcome::Repaired) continue;
        double change = 0;
        for (std::int64_t n = run.first; n <= run.last; ++n) {
          const std::size_t s =
              2 * static_cast<std::size_t>(n) + static_cast<std::size_t>(run.channel);
          change = std::max(change, std::fabs(static_cast<double>(cleanRepaired[s]) - clean[s]));
        }
        std::printf("  clean music changed: frame %lld..%lld ch %d, at most %.0f\n",
                    static_cast<long long>(run.first), static_cast<long long>(run.last),
                    run.channel, change);
      }
    }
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
    for (int h = 0; h < 3; ++h) all.boundAfter[h] += t.boundAfter[h];
  }
  PrintRow("all", all);
  if (bound) PrintBound(all);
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

// SPDX-License-Identifier: GPL-3.0-or-later
// Adds the sound of a played record to clean audio: surface noise (hiss with some rumble) under
// everything, crackle (random clicks of many sizes) and the tick of a scratch once a revolution.
// Raw 16-bit stereo 44100 Hz from standard input to standard output, so that sox does the files:
//
//   sox side.wav -t raw - | bench_vinyl_noise [--noise-db -52] [--clicks 6] [--seed 1] |
//     sox -t raw -r 44100 -c 2 -b 16 -e signed - noisy.wav
//
// --noise-db is the surface noise's RMS in dB relative to full scale, --clicks the mean number
// of clicks a second. The same seed gives the same noise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
  double noiseDb = -52.0;
  double clicksPerSecond = 6.0;
  unsigned seed = 1;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (name == "--noise-db") {
      options.noiseDb = value;
    } else if (name == "--clicks") {
      options.clicksPerSecond = value;
    } else if (name == "--seed") {
      options.seed = static_cast<unsigned>(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  constexpr double kRate = 44100.0;
  std::mt19937 random(options.seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);

  // Surface noise: white noise through a gentle low-pass (hiss), plus a slow rumble, scaled to
  // the wanted RMS (the scale measured on the filter's output for unit white noise).
  const double noiseRms = 32768.0 * std::pow(10.0, options.noiseDb / 20.0);
  const double hissPole = 0.6;
  const double rumblePole = 0.999;
  const double hissGain = std::sqrt(1.0 - hissPole * hissPole);
  const double rumbleGain = std::sqrt(1.0 - rumblePole * rumblePole) * 0.5;
  double hiss[2] = {0.0, 0.0};
  double rumble[2] = {0.0, 0.0};

  // Clicks: a decaying burst of 0.1 to 1 ms, louder ones rarer; a scratch ticks every 1.8 s
  // (33 1/3 rpm).
  const double clickChance = options.clicksPerSecond / kRate;
  const double revolution = 60.0 / (100.0 / 3.0) * kRate;
  double click[2] = {0.0, 0.0};
  double clickDecay = 0.0;
  double nextTick = revolution * uniform(random);

  std::vector<std::int16_t> buffer(4096 * 2);
  std::uint64_t frame = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), sizeof(std::int16_t), buffer.size(), stdin);
    if (got == 0) break;
    for (std::size_t i = 0; i + 1 < got; i += 2, ++frame) {
      bool start = uniform(random) < clickChance;
      double size = std::pow(10.0, (-40.0 + 34.0 * std::pow(uniform(random), 3.0)) / 20.0);
      if (static_cast<double>(frame) >= nextTick) {
        start = true;
        size = std::pow(10.0, -20.0 / 20.0);
        nextTick += revolution;
      }
      if (start) {
        const double sign = uniform(random) < 0.5 ? -1.0 : 1.0;
        click[0] = sign * size * 32768.0;
        click[1] = sign * size * 32768.0 * (0.6 + 0.4 * uniform(random));
        clickDecay = std::exp(-1.0 / (kRate * (0.0001 + 0.0009 * uniform(random))));
      }
      for (int c = 0; c < 2; ++c) {
        hiss[c] = hissPole * hiss[c] + hissGain * gauss(random);
        rumble[c] = rumblePole * rumble[c] + rumbleGain * gauss(random);
        const double noise = noiseRms * (hiss[c] + rumble[c]);
        const double value = buffer[i + c] + noise + click[c];
        buffer[i + c] = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
        click[c] *= clickDecay;
      }
    }
    if (std::fwrite(buffer.data(), sizeof(std::int16_t), got, stdout) != got) return 1;
  }
  return 0;
}

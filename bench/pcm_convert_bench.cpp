// SPDX-License-Identifier: GPL-3.0-or-later
// Sample conversion cost per sample: the vectorised primitives against their plain loops, and the
// two converters on one 10 ms capture block (441 stereo frames) and on 1 MiB of source.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "audio/pcm_convert.h"

namespace orlaquin {
namespace {

constexpr std::int64_t kCaptureBlockSamples = 441 * 2;

void PerSample(benchmark::State& state, std::int64_t samples) {
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(samples),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * samples * 4);
}

std::vector<std::int16_t> RandomInt16(std::size_t n) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<std::int16_t> v(n);
  for (auto& x : v) x = static_cast<std::int16_t>(d(rng));
  return v;
}

// Program material in 16-bit units, with about one sample in a thousand clipping.
std::vector<float> RandomFloats(std::size_t n) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-32800.0f, 32800.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng) * 0.9995f;
  return v;
}

template <void (*Fn)(float*, const std::int16_t*, std::size_t)>
void BM_Int16ToFloat(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto src = RandomInt16(n);
  std::vector<float> dst(n);
  for (auto _ : state) {
    Fn(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  PerSample(state, state.range(0));
}

template <std::size_t (*Fn)(std::int16_t*, const float*, std::size_t)>
void BM_FloatToInt16(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto src = RandomFloats(n);
  std::vector<std::int16_t> dst(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fn(dst.data(), src.data(), n));
    benchmark::ClobberMemory();
  }
  PerSample(state, state.range(0));
}

template <std::size_t (*Fn)(std::int32_t*, const float*, std::size_t)>
void BM_FloatToInt32(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto src = RandomFloats(n);
  std::vector<std::int32_t> dst(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fn(dst.data(), src.data(), n));
    benchmark::ClobberMemory();
  }
  PerSample(state, state.range(0));
}

template <void (*Fn)(float*, const float*, std::size_t, float)>
void BM_FloatGain(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto src = RandomFloats(n);
  std::vector<float> dst(n);
  for (auto _ : state) {
    Fn(dst.data(), src.data(), n, 1.0f / 32768.0f);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  PerSample(state, state.range(0));
}

// The capture path: 16-bit stereo to working floats, straight into the destination.
void BM_ConverterCapture(benchmark::State& state) {
  const auto samples = static_cast<std::size_t>(state.range(0));
  const auto src = RandomInt16(samples);
  std::vector<float> dst(samples);
  CPcmFmtConverter conv;
  const WAVEFORMATEX pcm = CaptureFormat(), flt = FloatFormatFor(pcm);
  conv.SetInputFormat(&pcm);
  conv.SetOutputFormat(&flt);
  const auto srcBytes = static_cast<std::uint32_t>(samples * 2);
  const auto dstBytes = static_cast<std::uint32_t>(samples * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(conv.Convert(src.data(), srcBytes, dst.data(), dstBytes));
    benchmark::ClobberMemory();
  }
  PerSample(state, state.range(0));
}

// Mono 16-bit to stereo float: both stages, through the scratch buffer. Samples are input samples.
void BM_ConverterMonoToStereo(benchmark::State& state) {
  const auto samples = static_cast<std::size_t>(state.range(0));
  const auto src = RandomInt16(samples);
  std::vector<float> dst(2 * samples);
  CPcmFmtConverter conv;
  const WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  const WAVEFORMATEX stereo = FloatFormatFor(CaptureFormat());
  conv.SetInputFormat(&mono);
  conv.SetOutputFormat(&stereo);
  const auto srcBytes = static_cast<std::uint32_t>(samples * 2);
  const auto dstBytes = static_cast<std::uint32_t>(samples * 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(conv.Convert(src.data(), srcBytes, dst.data(), dstBytes));
    benchmark::ClobberMemory();
  }
  PerSample(state, state.range(0));
}

// Working floats back to 16-bit stereo. The source is scaled in place, so each round starts from
// a fresh copy; the copy is timed too and is a small part of the cost.
void BM_LiteToInt16(benchmark::State& state) {
  const auto samples = static_cast<std::size_t>(state.range(0));
  auto fresh = RandomFloats(samples);
  for (auto& x : fresh) x /= 32768.0f;
  std::vector<float> src(samples);
  std::vector<std::int16_t> dst(samples);
  CPcmFmtConvertLite lite;
  const WAVEFORMATEX pcm = CaptureFormat(), flt = FloatFormatFor(pcm);
  lite.SetInputFormat(&flt);
  lite.SetOutputFormat(&pcm);
  const auto srcBytes = static_cast<std::uint32_t>(samples * 4);
  const auto dstBytes = static_cast<std::uint32_t>(samples * 2);
  for (auto _ : state) {
    src = fresh;
    benchmark::DoNotOptimize(lite.Convert(src.data(), srcBytes, dst.data(), dstBytes));
    benchmark::ClobberMemory();
  }
  PerSample(state, state.range(0));
}

// 1 MiB of 16-bit source is 524288 samples; 1 MiB of float source is 262144.
BENCHMARK(BM_Int16ToFloat<PcmInt16ToFloat>)->Name("Int16ToFloat/simd")->Arg(882)->Arg(524288);
BENCHMARK(BM_Int16ToFloat<detail::PcmInt16ToFloatPlain>)
    ->Name("Int16ToFloat/plain")
    ->Arg(882)
    ->Arg(524288);
BENCHMARK(BM_FloatToInt16<PcmFloatToInt16>)->Name("FloatToInt16/simd")->Arg(882)->Arg(262144);
BENCHMARK(BM_FloatToInt16<detail::PcmFloatToInt16Plain>)
    ->Name("FloatToInt16/plain")
    ->Arg(882)
    ->Arg(262144);
BENCHMARK(BM_FloatToInt32<PcmFloatToInt32>)->Name("FloatToInt32/simd")->Arg(882)->Arg(262144);
BENCHMARK(BM_FloatToInt32<detail::PcmFloatToInt32Plain>)
    ->Name("FloatToInt32/plain")
    ->Arg(882)
    ->Arg(262144);
BENCHMARK(BM_FloatGain<PcmFloatGain>)->Name("FloatGain/simd")->Arg(882)->Arg(262144);
BENCHMARK(BM_FloatGain<detail::PcmFloatGainPlain>)->Name("FloatGain/plain")->Arg(882)->Arg(262144);
BENCHMARK(BM_ConverterCapture)->Arg(kCaptureBlockSamples)->Arg(524288);
BENCHMARK(BM_ConverterMonoToStereo)->Arg(441)->Arg(524288);
BENCHMARK(BM_LiteToInt16)->Arg(kCaptureBlockSamples)->Arg(262144);

}  // namespace
}  // namespace orlaquin

BENCHMARK_MAIN();

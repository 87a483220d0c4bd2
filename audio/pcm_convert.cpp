// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pcm_convert.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orlaquin {
namespace {

constexpr float kToWorkingScale = 1.0f / 32768.0f;
constexpr float kFromWorkingScale = 32768.0f;

// A format as the converters read it: a stored channel count, rate or block of 0 counts as 1.
struct Shape {
  std::uint16_t tag;
  std::uint32_t bits;
  std::uint32_t channels;
  std::uint32_t rate;
  std::uint32_t block;
};

// By value: the record is packed, so its fields must not bind to references (std::max would).
std::uint32_t OneIfZero(std::uint32_t v) { return v == 0 ? 1 : v; }

Shape ShapeOf(const WAVEFORMATEX& f) {
  return Shape{f.wFormatTag, f.wBitsPerSample, OneIfZero(f.nChannels), OneIfZero(f.nSamplesPerSec),
               OneIfZero(f.nBlockAlign)};
}

bool IsWorkingFloat(const Shape& s) { return s.tag == WAVE_FORMAT_IEEE_FLOAT && s.bits == 32; }

std::uint32_t CopyBytes(void* dst, const void* src, std::uint32_t srcBytes, std::uint32_t dstBytes,
                        std::uint32_t block) {
  const std::uint32_t bytes = std::min(srcBytes, dstBytes);
  if (bytes != 0) std::memmove(dst, src, bytes);
  return bytes / block;
}

// Integer samples of the given width to floats in 16-bit units; false for a width not offered.
bool IntegerToFloat(float* dst, const void* src, std::size_t samples, std::uint32_t bits) {
  switch (bits) {
    case 8:
      PcmUInt8ToFloat(dst, static_cast<const std::uint8_t*>(src), samples);
      return true;
    case 16:
      PcmInt16ToFloat(dst, static_cast<const std::int16_t*>(src), samples);
      return true;
    case 24:
      PcmInt24ToFloat(dst, static_cast<const std::uint8_t*>(src), samples);
      return true;
    case 32:
      PcmInt32ToFloat(dst, static_cast<const std::int32_t*>(src), samples);
      return true;
    default:
      return false;
  }
}

}  // namespace

CPcmFmtConverter::CPcmFmtConverter() = default;
CPcmFmtConverter::~CPcmFmtConverter() = default;

bool CPcmFmtConverter::SetInputFormat(const WAVEFORMATEX* format) {
  if (format == nullptr) return false;
  std::memcpy(&m_input, format, sizeof(WAVEFORMATEX));
  return m_input.wFormatTag == WAVE_FORMAT_PCM || m_input.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
}

bool CPcmFmtConverter::SetOutputFormat(const WAVEFORMATEX* format) {
  if (format == nullptr) return false;
  std::memcpy(&m_output, format, sizeof(WAVEFORMATEX));
  return m_output.wFormatTag == WAVE_FORMAT_PCM || m_output.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
}

std::uint32_t CPcmFmtConverter::Convert(const void* src, std::uint32_t srcBytes, void* dst,
                                        std::uint32_t dstBytes) {
  if (src == nullptr || dst == nullptr) return 0;
  const Shape in = ShapeOf(m_input);
  const Shape out = ShapeOf(m_output);
  const bool typeDiffers = in.tag != out.tag || in.bits != out.bits;
  const bool channelsDiffer = in.channels != out.channels;
  if (!typeDiffers && !channelsDiffer && in.rate == out.rate)
    return CopyBytes(dst, src, srcBytes, dstBytes, in.block);
  // No resampling is offered, so a rate difference can only ever end in 0: stop before work.
  if (in.rate != out.rate) return 0;
  // Every further path produces working floats; any other float width would be mislabelled.
  if (!IsWorkingFloat(out)) return 0;

  // Stage 1: sample type. Straight into dst unless a channel mapping follows.
  const float* converted = static_cast<const float*>(src);
  std::size_t frames = 0;
  if (!typeDiffers) {
    // Float in and out: the mapping reads src directly, never past srcBytes.
    frames = std::min<std::size_t>(srcBytes / in.block, srcBytes / (4 * std::size_t{in.channels}));
  } else {
    if (in.tag != WAVE_FORMAT_PCM) return 0;
    const std::uint32_t bytesPerSample = in.bits / 8;
    if (in.bits % 8 != 0 || bytesPerSample < 1 || bytesPerSample > 4) return 0;

    float* target = static_cast<float*>(dst);
    std::size_t capacity = dstBytes / 4;
    if (channelsDiffer) {
      try {
        m_scratch.resize(dstBytes);  // floats: 4 x dstBytes bytes
      } catch (const std::bad_alloc&) {
        return 0;
      }
      target = m_scratch.data();
      capacity = m_scratch.size();
    }
    std::size_t samples = std::size_t{srcBytes / in.block} * in.channels;
    // A block smaller than the samples it claims must not make us read past srcBytes.
    samples = std::min<std::size_t>(samples, srcBytes / bytesPerSample);
    samples = std::min(samples, capacity);
    if (!IntegerToFloat(target, src, samples, in.bits)) return 0;
    PcmFloatGain(target, target, samples, kToWorkingScale);
    frames = samples / in.channels;
    converted = target;
  }
  if (frames == 0) return 0;
  if (!channelsDiffer) return static_cast<std::uint32_t>(frames);

  // Stage 2: channel mapping into dst, as many whole frames as dst holds.
  frames = std::min<std::size_t>(frames, dstBytes / (4 * std::size_t{out.channels}));
  if (frames == 0) return 0;
  float* mapped = static_cast<float*>(dst);
  if (in.channels == 1) {
    for (std::uint32_t c = 0; c < out.channels; ++c)
      PcmCopy32Strided(mapped + c, converted, frames, out.channels, 1);
  } else if (out.channels == 1) {
    PcmCopy32Strided(mapped, converted, frames, 1, in.channels);
    for (std::uint32_t c = 1; c < in.channels; ++c)
      PcmFloatGainAddStrided(mapped, converted + c, frames, 1.0f, 1, in.channels);
    PcmFloatGain(mapped, mapped, frames, 1.0f / static_cast<float>(in.channels));
  } else {
    return 0;
  }
  return static_cast<std::uint32_t>(frames);
}

std::uint32_t CPcmFmtConvertLite::Convert(void* src, std::uint32_t srcBytes, void* dst,
                                          std::uint32_t dstBytes) {
  if (src == nullptr || dst == nullptr) return 0;
  const Shape in = ShapeOf(m_input);
  const Shape out = ShapeOf(m_output);
  if (in.tag == out.tag) return CopyBytes(dst, src, srcBytes, dstBytes, out.block);
  if (in.tag != WAVE_FORMAT_IEEE_FLOAT || out.tag != WAVE_FORMAT_PCM) return 0;
  if (out.bits != 16 && out.bits != 24 && out.bits != 32) return 0;

  const std::size_t bytesPerSample = out.bits / 8;
  std::size_t frames = srcBytes / in.block;
  // Never read past srcBytes, and never write past dstBytes: only whole frames that fit.
  frames = std::min<std::size_t>(frames, srcBytes / (4 * std::size_t{in.channels}));
  frames = std::min<std::size_t>(frames, dstBytes / (bytesPerSample * in.channels));
  const std::size_t samples = frames * in.channels;

  float* scaled = static_cast<float*>(src);
  PcmFloatGain(scaled, scaled, samples, kFromWorkingScale);
  switch (out.bits) {
    case 16:
      PcmFloatToInt16(static_cast<std::int16_t*>(dst), scaled, samples);
      break;
    case 24:
      PcmFloatToInt24(static_cast<std::uint8_t*>(dst), scaled, samples);
      break;
    default:
      PcmFloatToInt32(static_cast<std::int32_t*>(dst), scaled, samples);
      break;
  }
  return static_cast<std::uint32_t>(frames);
}

}  // namespace orlaquin

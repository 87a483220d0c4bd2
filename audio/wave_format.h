// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "base/guid.h"
#include "base/recording_limits.h"

namespace orlaquin {

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
// The 18-byte little-endian format record of RIFF/WAVE "fmt " chunks.
struct WAVEFORMATEX {
  std::uint16_t wFormatTag;
  std::uint16_t nChannels;
  std::uint32_t nSamplesPerSec;
  std::uint32_t nAvgBytesPerSec;
  std::uint16_t nBlockAlign;
  std::uint16_t wBitsPerSample;
  std::uint16_t cbSize;
};

// The 40-byte extensible form: the plain record with cbSize 22, then the extension.
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  std::uint16_t wValidBitsPerSample;
  std::uint32_t dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Every recording, temporary file and exported track: 16-bit stereo PCM at 44100 Hz. The
// figures on their own, for code that counts frames and bytes in that format:
// kCaptureFrameRate (base/recording_limits.h): frames per second.
inline constexpr std::uint16_t kCaptureChannels = 2;
inline constexpr std::uint16_t kCaptureSampleBytes = 2;  // one 16-bit sample
inline constexpr std::uint16_t kCaptureFrameBytes = kCaptureChannels * kCaptureSampleBytes;
inline constexpr std::uint32_t kCaptureBytesPerSecond = kCaptureFrameRate * kCaptureFrameBytes;

constexpr WAVEFORMATEX CaptureFormat() {
  return WAVEFORMATEX{WAVE_FORMAT_PCM,
                      kCaptureChannels,
                      kCaptureFrameRate,
                      kCaptureBytesPerSecond,
                      kCaptureFrameBytes,
                      kCaptureSampleBytes * 8,
                      0};
}

// The working float format for a given format: 32-bit float, same channels and rate, full scale
// +-1.0.
constexpr WAVEFORMATEX FloatFormatFor(const WAVEFORMATEX& f) {
  const auto block = static_cast<std::uint16_t>(f.nChannels * sizeof(float));
  return WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT,
                      f.nChannels,
                      f.nSamplesPerSec,
                      f.nSamplesPerSec * block,
                      block,
                      32,
                      0};
}

}  // namespace orlaquin

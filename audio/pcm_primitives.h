// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sample-conversion primitives over raw interleaved buffers.
//
// Floats here are in 16-bit units: 1.0f is one 16-bit step, full scale is +-32768.0f. The
// converters in audio/pcm_convert.h bridge to the normalised working scale (+-1.0).
//
// Common rules:
// - `count` is the number of elements (samples; frames for the stereo and mono-to-stereo forms).
//   A count of 0 writes nothing and returns 0.
// - Strided forms take the destination and source strides last, each counted in elements of
//   its own buffer's type (24-bit buffers: 3-byte samples), never in bytes.
// - Source and destination may be the very same buffer when the element sizes are equal; other
//   overlaps are not allowed.
// - Pointers are aligned for their element type (any buffer from new, malloc or a vector is).
// - Products and sums are formed in double (a product of two floats is exact there) and rounded
//   to float once when stored.
// - Float-to-integer forms clip a sample whose magnitude bits (30..0) exceed those of 32767.0f
//   (0x46FFFE00), which also catches infinities and NaNs, before scaling: a clipped sample becomes
//   the positive full-scale code when its sign bit is clear, else the negative full-scale code
//   plus one, and counts once in the returned total. Unclipped samples are scaled and rounded to
//   nearest, ties to even (under the default floating-point rounding mode).
//
// Every primitive is real-time safe: no allocation, no lock, no I/O, no blocking. None keeps
// state, so any of them may run on any number of threads at once.

#include <cstddef>
#include <cstdint>

namespace orlaquin {

inline constexpr std::uint32_t kPcmClipMagnitudeBits = 0x46FFFE00u;  // bits of 32767.0f

// float(x). Real-time safe.
void PcmInt16ToFloat(float* dst, const std::int16_t* src, std::size_t count);
void PcmInt16ToFloatStrided(float* dst, const std::int16_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride);

// Clip rule, else round(x); returns the number of clipped samples. Real-time safe.
std::size_t PcmFloatToInt16(std::int16_t* dst, const float* src, std::size_t count);
std::size_t PcmFloatToInt16Strided(std::int16_t* dst, const float* src, std::size_t count,
                                   std::size_t dstStride, std::size_t srcStride);

// Packed little-endian 24-bit samples: the sign-extended value x 1/256. Real-time safe.
void PcmInt24ToFloat(float* dst, const std::uint8_t* src, std::size_t count);
void PcmInt24ToFloatStrided(float* dst, const std::uint8_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride);

// Clip rule, else round(x x 256) stored as 3 little-endian bytes; returns the clipped count.
// Real-time safe.
std::size_t PcmFloatToInt24(std::uint8_t* dst, const float* src, std::size_t count);
std::size_t PcmFloatToInt24Strided(std::uint8_t* dst, const float* src, std::size_t count,
                                   std::size_t dstStride, std::size_t srcStride);

// x x 1/65536, rounded once. Real-time safe.
void PcmInt32ToFloat(float* dst, const std::int32_t* src, std::size_t count);
void PcmInt32ToFloatStrided(float* dst, const std::int32_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride);

// Clip rule, else round(x x 65536); returns the clipped count. Real-time safe.
std::size_t PcmFloatToInt32(std::int32_t* dst, const float* src, std::size_t count);
std::size_t PcmFloatToInt32Strided(std::int32_t* dst, const float* src, std::size_t count,
                                   std::size_t dstStride, std::size_t srcStride);

// Unsigned 8-bit (128 is zero): float((x - 128) x 256). Real-time safe.
void PcmUInt8ToFloat(float* dst, const std::uint8_t* src, std::size_t count);
void PcmUInt8ToFloatStrided(float* dst, const std::uint8_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride);

// (x - 128) x 256. Real-time safe.
void PcmUInt8ToInt16(std::int16_t* dst, const std::uint8_t* src, std::size_t count);
void PcmUInt8ToInt16Strided(std::int16_t* dst, const std::uint8_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride);

// (x >> 8, arithmetic) + 128: truncates, never clips. Real-time safe.
void PcmInt16ToUInt8(std::uint8_t* dst, const std::int16_t* src, std::size_t count);
void PcmInt16ToUInt8Strided(std::uint8_t* dst, const std::int16_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride);

// Element copies. Real-time safe.
void PcmCopy16Strided(std::int16_t* dst, const std::int16_t* src, std::size_t count,
                      std::size_t dstStride, std::size_t srcStride);
void PcmCopy32Strided(float* dst, const float* src, std::size_t count, std::size_t dstStride,
                      std::size_t srcStride);

// x x gain. Real-time safe.
void PcmFloatGain(float* dst, const float* src, std::size_t count, float gain);
void PcmFloatGainStrided(float* dst, const float* src, std::size_t count, float gain,
                         std::size_t dstStride, std::size_t srcStride);

// x x 2^exponent, exact unless the result leaves the float range. Real-time safe.
void PcmFloatPow2Scale(float* dst, const float* src, std::size_t count, int exponent);
void PcmFloatPow2ScaleStrided(float* dst, const float* src, std::size_t count, int exponent,
                              std::size_t dstStride, std::size_t srcStride);

// float(x) x gain. Real-time safe.
void PcmInt16ToFloatGain(float* dst, const std::int16_t* src, std::size_t count, float gain);
void PcmInt16ToFloatGainStrided(float* dst, const std::int16_t* src, std::size_t count, float gain,
                                std::size_t dstStride, std::size_t srcStride);

// dst + float(x) x gain. Real-time safe.
void PcmInt16ToFloatGainAdd(float* dst, const std::int16_t* src, std::size_t count, float gain);
void PcmInt16ToFloatGainAddStrided(float* dst, const std::int16_t* src, std::size_t count,
                                   float gain, std::size_t dstStride, std::size_t srcStride);

// dst + x x gain. Real-time safe.
void PcmFloatGainAdd(float* dst, const float* src, std::size_t count, float gain);
void PcmFloatGainAddStrided(float* dst, const float* src, std::size_t count, float gain,
                            std::size_t dstStride, std::size_t srcStride);

// Interleaved stereo, `frames` frames: each channel times its own gain. Real-time safe.
void PcmStereoInt16ToFloatGain(float* dst, const std::int16_t* src, std::size_t frames,
                               float gainLeft, float gainRight);
void PcmStereoFloatGain(float* dst, const float* src, std::size_t frames, float gainLeft,
                        float gainRight);
// The same, added to dst. Real-time safe.
void PcmStereoInt16ToFloatGainAdd(float* dst, const std::int16_t* src, std::size_t frames,
                                  float gainLeft, float gainRight);
void PcmStereoFloatGainAdd(float* dst, const float* src, std::size_t frames, float gainLeft,
                           float gainRight);

// One source sample (every srcStride-th) becomes an interleaved stereo frame
// (x x gainLeft, x x gainRight). Real-time safe.
void PcmMonoInt16ToStereoFloat(float* dst, const std::int16_t* src, std::size_t frames,
                               float gainLeft, float gainRight, std::size_t srcStride);
void PcmMonoFloatToStereoFloat(float* dst, const float* src, std::size_t frames, float gainLeft,
                               float gainRight, std::size_t srcStride);
// The same, added to dst. Real-time safe.
void PcmMonoInt16ToStereoFloatAdd(float* dst, const std::int16_t* src, std::size_t frames,
                                  float gainLeft, float gainRight, std::size_t srcStride);
void PcmMonoFloatToStereoFloatAdd(float* dst, const float* src, std::size_t frames, float gainLeft,
                                  float gainRight, std::size_t srcStride);

namespace detail {
// The plain loops behind the vectorised primitives above, kept callable so that tests and
// benchmarks can hold both to the same bits. On processors without SSE2 the public functions are
// these loops. Real-time safe.
void PcmInt16ToFloatPlain(float* dst, const std::int16_t* src, std::size_t count);
std::size_t PcmFloatToInt16Plain(std::int16_t* dst, const float* src, std::size_t count);
void PcmInt32ToFloatPlain(float* dst, const std::int32_t* src, std::size_t count);
std::size_t PcmFloatToInt32Plain(std::int32_t* dst, const float* src, std::size_t count);
void PcmFloatGainPlain(float* dst, const float* src, std::size_t count, float gain);
}  // namespace detail

}  // namespace orlaquin

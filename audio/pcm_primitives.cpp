// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pcm_primitives.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlaquin {
namespace {

// Round to nearest, ties to even, for |v| < 2^51: after adding 1.5 x 2^52 no fraction bits are
// left, so the addition itself does the rounding (in the default rounding mode, as cvtps does).
inline double RoundHalfEven(double v) {
  // 6755399441055744.0 is 1.5 x 2^52, where the spacing between doubles is exactly 1, so the
  // addition rounds away every fraction bit. For example, 2.5 becomes ...746.5, which rounds to
  // the even ...746, and subtracting the constant gives 2; 3.5 gives 4. The add and the subtract
  // must stay two separate operations, because simplifying them back to v would skip the rounding.
  constexpr double kMagic = 6755399441055744.0;
  return (v + kMagic) - kMagic;
}

// The clip rule shared by the float-to-integer forms; kPositive is the positive full-scale code,
// and its negation is the negative full-scale code plus one.
template <std::int32_t kPositive>
inline std::int32_t ClipOrRound(float x, double scale, std::size_t& clipped) {
  // The raw bits let one unsigned compare cover every case. With the sign bit masked off, larger
  // finite magnitudes have larger bit patterns, and infinities and NaNs (exponent all ones) sort
  // above any finite value. For example, 32767.0f passes, while 32767.5f and -32768.0f clip.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  if ((bits & 0x7FFFFFFFu) > kPcmClipMagnitudeBits) {
    ++clipped;
    // A set sign bit picks the negative side, so -32768.0f yields -32767, and a NaN with its sign
    // bit set yields -kPositive too. The negative full-scale code itself is never produced here.
    return (bits >> 31) != 0 ? -kPositive : kPositive;
  }
  // An unclipped |x| is at most 32767, so the result fits every caller: 32767 x 256 = 8388352 <=
  // 0x7FFFFF, and 32767 x 65536 = 2147418112 <= 0x7FFFFFFF. The product by a power-of-two scale is
  // exact in double, which leaves one rounding; for example, 1.5 -> 2 and -2.5 -> -2.
  return static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(x) * scale));
}

inline float Product(float x, float gain) {
  // Exact in double (24 + 24 significand bits), so the store is the only rounding.
  return static_cast<float>(static_cast<double>(x) * static_cast<double>(gain));
}

// The product is exact in double; the sum is formed in double and narrowed to float on return.
inline float ProductAdd(float acc, float x, float gain) {
  return static_cast<float>(static_cast<double>(acc) +
                            static_cast<double>(x) * static_cast<double>(gain));
}

inline std::int32_t LoadInt24(const std::uint8_t* p) {
  // Little-endian: p[0] is the low byte, so raw holds the unsigned 24-bit value, 0..0xFFFFFF.
  const std::int32_t raw = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
  // Flipping bit 23 and then subtracting 2^23 sign-extends. Bytes 00 00 80 give 0x800000 ->
  // -8388608, bytes FF FF FF give 0x7FFFFF - 0x800000 = -1, and values below 0x800000 are
  // unchanged.
  return (raw ^ 0x800000) - 0x800000;
}

inline void StoreInt24(std::uint8_t* p, std::int32_t value) {
  // Working on the unsigned form keeps the right shifts well defined for negative values. Only the
  // low 24 bits of the two's-complement value are stored; for example, -1 becomes FF FF FF.
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}

// Turns a 24-bit code into 16-bit units: 0x7FFFFF / 256 = 32767.99609375, which is exact in float
// since the code has at most 24 significant bits.
constexpr double kInt24Scale = 1.0 / 256.0;
// Turns an int32 code into 16-bit units. The double product is exact and the float store rounds
// once, so 0x7FFFFFFF comes out as 32768.0f.
constexpr double kInt32Scale = 1.0 / 65536.0;

#if defined(__SSE2__)
// Clip counts are gathered in 32-bit lanes; draining them every chunk keeps the lanes from
// wrapping on very long buffers.
constexpr std::size_t kClipChunk = std::size_t{1} << 20;

// Each lane is widened to size_t before adding, so the total of the four lanes cannot wrap in 32
// bits.
inline std::size_t SumLanes(__m128i v) {
  // _mm_store_si128 needs a 16-byte-aligned destination, hence the alignas.
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return std::size_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

// Four floats (already scaled) to int32 under the clip rule tested on the unscaled bits.
// Clipped lanes are replaced, so cvtps's answer for NaN or out-of-range input never shows.
inline __m128i ClipOrRound4(__m128 unscaled, __m128 scaled, __m128i positive, __m128i& clipAcc) {
  const __m128i bits = _mm_castps_si128(unscaled);
  // cmpgt_epi32 compares signed values; with bit 31 masked off both sides are non-negative, so it
  // orders them the same way as the unsigned test in ClipOrRound. Lanes to clip become all ones.
  const __m128i clip = _mm_cmpgt_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF)),
                                       _mm_set1_epi32(static_cast<int>(kPcmClipMagnitudeBits)));
  // All ones for a lane whose sign bit is set, zero otherwise.
  const __m128i sign = _mm_srai_epi32(bits, 31);
  // (p ^ s) - s is p when s is 0, and ~p + 1 = -p when s is -1. So 0x7FFF becomes -0x7FFF in
  // negative lanes.
  const __m128i saturated = _mm_sub_epi32(_mm_xor_si128(positive, sign), sign);
  const __m128i rounded = _mm_cvtps_epi32(scaled);
  // A clipped lane holds -1, so subtracting it adds one to that lane's count.
  clipAcc = _mm_sub_epi32(clipAcc, clip);
  // Bitwise select: the rounded value where clip is zero, the saturated code where it is all ones.
  return _mm_or_si128(_mm_andnot_si128(clip, rounded), _mm_and_si128(clip, saturated));
}
#endif

}  // namespace

namespace detail {

void PcmInt16ToFloatPlain(float* dst, const std::int16_t* src, std::size_t count) {
  // Every int16 is exact in float, so no rounding occurs.
  for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<float>(src[i]);
}

std::size_t PcmFloatToInt16Plain(std::int16_t* dst, const float* src, std::size_t count) {
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i)
    dst[i] = static_cast<std::int16_t>(ClipOrRound<0x7FFF>(src[i], 1.0, clipped));
  return clipped;
}

void PcmInt32ToFloatPlain(float* dst, const std::int32_t* src, std::size_t count) {
  // Scaling by a power of two commutes with rounding, so this single rounding of x / 65536 matches
  // the SSE path's convert-then-multiply bit for bit.
  for (std::size_t i = 0; i < count; ++i)
    dst[i] = static_cast<float>(static_cast<double>(src[i]) * kInt32Scale);
}

std::size_t PcmFloatToInt32Plain(std::int32_t* dst, const float* src, std::size_t count) {
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i)
    dst[i] = ClipOrRound<0x7FFFFFFF>(src[i], 65536.0, clipped);
  return clipped;
}

void PcmFloatGainPlain(float* dst, const float* src, std::size_t count, float gain) {
  for (std::size_t i = 0; i < count; ++i) dst[i] = Product(src[i], gain);
}

}  // namespace detail

void PcmInt16ToFloat(float* dst, const std::int16_t* src, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight int16 (16 bytes) per step; the fewer than eight left over go to the plain loop below.
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Each 16-bit value lands in the top half of a 32-bit lane; the arithmetic shift
    // sign-extends it.
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(lo));
    _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(hi));
  }
#endif
  // Handles the tail, or the whole buffer when SSE2 is absent; when count - i is 0 it writes
  // nothing.
  detail::PcmInt16ToFloatPlain(dst + i, src + i, count - i);
}

void PcmInt16ToFloatStrided(float* dst, const std::int16_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride) {
  // Each index is multiplied by its own stride in elements; for example, dstStride 2 fills every
  // other float.
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] = static_cast<float>(src[i * srcStride]);
}

std::size_t PcmFloatToInt16(std::int16_t* dst, const float* src, std::size_t count) {
  std::size_t clipped = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i positive = _mm_set1_epi32(0x7FFF);
  // i never passes count, so the unsigned difference cannot wrap.
  while (count - i >= 8) {
    // Each chunk spans at most 2^20 samples. Since 2^20 is a multiple of 8, only the last chunk
    // can leave a remainder, which is below 8 and so ends the outer loop.
    const std::size_t chunkEnd = i + std::min(count - i, kClipChunk);
    __m128i clipAcc = _mm_setzero_si128();
    for (; i + 8 <= chunkEnd; i += 8) {
      const __m128 a = _mm_loadu_ps(src + i);
      const __m128 b = _mm_loadu_ps(src + i + 4);
      // No scaling is applied at 16 bits, so the same vector serves as both the tested value and
      // the converted value.
      const __m128i ia = ClipOrRound4(a, a, positive, clipAcc);
      const __m128i ib = ClipOrRound4(b, b, positive, clipAcc);
      // Every lane is within +-32767 here, so the saturating pack never saturates.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(ia, ib));
    }
    clipped += SumLanes(clipAcc);
  }
#endif
  // The plain loop converts the tail, and its clips are added to the vector total.
  return clipped + detail::PcmFloatToInt16Plain(dst + i, src + i, count - i);
}

std::size_t PcmFloatToInt16Strided(std::int16_t* dst, const float* src, std::size_t count,
                                   std::size_t dstStride, std::size_t srcStride) {
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] =
        static_cast<std::int16_t>(ClipOrRound<0x7FFF>(src[i * srcStride], 1.0, clipped));
  return clipped;
}

void PcmInt24ToFloat(float* dst, const std::uint8_t* src, std::size_t count) {
  // A stride of 1 on both sides makes the strided loop a packed conversion.
  PcmInt24ToFloatStrided(dst, src, count, 1, 1);
}

void PcmInt24ToFloatStrided(float* dst, const std::uint8_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] =
        static_cast<float>(static_cast<double>(LoadInt24(src + 3 * i * srcStride)) * kInt24Scale);
}

std::size_t PcmFloatToInt24(std::uint8_t* dst, const float* src, std::size_t count) {
  return PcmFloatToInt24Strided(dst, src, count, 1, 1);
}

std::size_t PcmFloatToInt24Strided(std::uint8_t* dst, const float* src, std::size_t count,
                                   std::size_t dstStride, std::size_t srcStride) {
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i)
    StoreInt24(dst + 3 * i * dstStride, ClipOrRound<0x7FFFFF>(src[i * srcStride], 256.0, clipped));
  return clipped;
}

void PcmInt32ToFloat(float* dst, const std::int32_t* src, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // cvtdq2ps rounds once (to nearest even); the power-of-two scale after it is exact.
  const __m128 scale = _mm_set1_ps(static_cast<float>(kInt32Scale));
  // Four int32 per step; the remainder goes to the plain loop, which gives the same bits.
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
  }
#endif
  detail::PcmInt32ToFloatPlain(dst + i, src + i, count - i);
}

void PcmInt32ToFloatStrided(float* dst, const std::int32_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] = static_cast<float>(static_cast<double>(src[i * srcStride]) * kInt32Scale);
}

std::size_t PcmFloatToInt32(std::int32_t* dst, const float* src, std::size_t count) {
  std::size_t clipped = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Scaling by 65536 is exact for every unclipped sample, and |x| <= 32767 keeps the product
  // inside the int32 range of cvtps.
  const __m128 scale = _mm_set1_ps(65536.0f);
  const __m128i positive = _mm_set1_epi32(0x7FFFFFFF);
  while (count - i >= 4) {
    // kClipChunk is a multiple of 4, so only the last chunk leaves a tail, which is below 4 and
    // exits the loop.
    const std::size_t chunkEnd = i + std::min(count - i, kClipChunk);
    __m128i clipAcc = _mm_setzero_si128();
    for (; i + 4 <= chunkEnd; i += 4) {
      const __m128 x = _mm_loadu_ps(src + i);
      // The clip test reads the unscaled x, so a product outside the int32 range, or one made from
      // a NaN, is replaced by the saturated code.
      const __m128i r = ClipOrRound4(x, _mm_mul_ps(x, scale), positive, clipAcc);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
    }
    clipped += SumLanes(clipAcc);
  }
#endif
  return clipped + detail::PcmFloatToInt32Plain(dst + i, src + i, count - i);
}

std::size_t PcmFloatToInt32Strided(std::int32_t* dst, const float* src, std::size_t count,
                                   std::size_t dstStride, std::size_t srcStride) {
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] = ClipOrRound<0x7FFFFFFF>(src[i * srcStride], 65536.0, clipped);
  return clipped;
}

void PcmUInt8ToFloat(float* dst, const std::uint8_t* src, std::size_t count) {
  PcmUInt8ToFloatStrided(dst, src, count, 1, 1);
}

void PcmUInt8ToFloatStrided(float* dst, const std::uint8_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] = static_cast<float>((src[i * srcStride] - 128) * 256);
}

void PcmUInt8ToInt16(std::int16_t* dst, const std::uint8_t* src, std::size_t count) {
  PcmUInt8ToInt16Strided(dst, src, count, 1, 1);
}

void PcmUInt8ToInt16Strided(std::int16_t* dst, const std::uint8_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] = static_cast<std::int16_t>((src[i * srcStride] - 128) * 256);
}

void PcmInt16ToUInt8(std::uint8_t* dst, const std::int16_t* src, std::size_t count) {
  PcmInt16ToUInt8Strided(dst, src, count, 1, 1);
}

void PcmInt16ToUInt8Strided(std::uint8_t* dst, const std::int16_t* src, std::size_t count,
                            std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] = static_cast<std::uint8_t>((src[i * srcStride] >> 8) + 128);
}

void PcmCopy16Strided(std::int16_t* dst, const std::int16_t* src, std::size_t count,
                      std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i) dst[i * dstStride] = src[i * srcStride];
}

void PcmCopy32Strided(float* dst, const float* src, std::size_t count, std::size_t dstStride,
                      std::size_t srcStride) {
  // CPcmFmtConverter uses this both to spread a mono sample over every output channel (dstStride =
  // output channels) and to take the first channel of each frame for a downmix (srcStride = input
  // channels).
  for (std::size_t i = 0; i < count; ++i) dst[i * dstStride] = src[i * srcStride];
}

void PcmFloatGain(float* dst, const float* src, std::size_t count, float gain) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // A correctly rounded float product equals the exact product rounded once, which is what the
  // plain loop computes through double.
  const __m128 g = _mm_set1_ps(gain);
  // Eight floats per step, as two vectors of four.
  for (; i + 8 <= count; i += 8) {
    const __m128 a = _mm_loadu_ps(src + i);
    const __m128 b = _mm_loadu_ps(src + i + 4);
    _mm_storeu_ps(dst + i, _mm_mul_ps(a, g));
    _mm_storeu_ps(dst + i + 4, _mm_mul_ps(b, g));
  }
#endif
  // Handles the fewer than eight floats left over, or the whole buffer when SSE2 is absent.
  detail::PcmFloatGainPlain(dst + i, src + i, count - i, gain);
}

void PcmFloatGainStrided(float* dst, const float* src, std::size_t count, float gain,
                         std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i) dst[i * dstStride] = Product(src[i * srcStride], gain);
}

void PcmFloatPow2Scale(float* dst, const float* src, std::size_t count, int exponent) {
  PcmFloatPow2ScaleStrided(dst, src, count, exponent, 1, 1);
}

void PcmFloatPow2ScaleStrided(float* dst, const float* src, std::size_t count, int exponent,
                              std::size_t dstStride, std::size_t srcStride) {
  // Beyond +-300 every finite nonzero float already overflows or underflows, so clamping keeps
  // the factor an exact double and the product exact until the single rounding to float.
  const double factor = std::ldexp(1.0, std::clamp(exponent, -300, 300));
  // For example, exponent -15 multiplies by 1/32768 with no rounding until the store, and an
  // exponent of 1000 acts as 300.
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] = static_cast<float>(static_cast<double>(src[i * srcStride]) * factor);
}

void PcmInt16ToFloatGain(float* dst, const std::int16_t* src, std::size_t count, float gain) {
  PcmInt16ToFloatGainStrided(dst, src, count, gain, 1, 1);
}

void PcmInt16ToFloatGainStrided(float* dst, const std::int16_t* src, std::size_t count, float gain,
                                std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i)
    dst[i * dstStride] = Product(static_cast<float>(src[i * srcStride]), gain);
}

void PcmInt16ToFloatGainAdd(float* dst, const std::int16_t* src, std::size_t count, float gain) {
  PcmInt16ToFloatGainAddStrided(dst, src, count, gain, 1, 1);
}

void PcmInt16ToFloatGainAddStrided(float* dst, const std::int16_t* src, std::size_t count,
                                   float gain, std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i) {
    // A reference, so the element is read and written at the same strided position.
    float& d = dst[i * dstStride];
    d = ProductAdd(d, static_cast<float>(src[i * srcStride]), gain);
  }
}

void PcmFloatGainAdd(float* dst, const float* src, std::size_t count, float gain) {
  PcmFloatGainAddStrided(dst, src, count, gain, 1, 1);
}

void PcmFloatGainAddStrided(float* dst, const float* src, std::size_t count, float gain,
                            std::size_t dstStride, std::size_t srcStride) {
  for (std::size_t i = 0; i < count; ++i) {
    float& d = dst[i * dstStride];
    // The converter's downmix calls this once per extra channel, with srcStride equal to the input
    // channel count, adding each channel into the mono sum before the final 1/channels gain.
    d = ProductAdd(d, src[i * srcStride], gain);
  }
}

void PcmStereoInt16ToFloatGain(float* dst, const std::int16_t* src, std::size_t frames,
                               float gainLeft, float gainRight) {
  for (std::size_t f = 0; f < frames; ++f) {
    // Left is the even slot and right the odd slot of each frame, in both buffers.
    dst[2 * f] = Product(static_cast<float>(src[2 * f]), gainLeft);
    dst[2 * f + 1] = Product(static_cast<float>(src[2 * f + 1]), gainRight);
  }
}

void PcmStereoFloatGain(float* dst, const float* src, std::size_t frames, float gainLeft,
                        float gainRight) {
  for (std::size_t f = 0; f < frames; ++f) {
    dst[2 * f] = Product(src[2 * f], gainLeft);
    dst[2 * f + 1] = Product(src[2 * f + 1], gainRight);
  }
}

void PcmStereoInt16ToFloatGainAdd(float* dst, const std::int16_t* src, std::size_t frames,
                                  float gainLeft, float gainRight) {
  for (std::size_t f = 0; f < frames; ++f) {
    dst[2 * f] = ProductAdd(dst[2 * f], static_cast<float>(src[2 * f]), gainLeft);
    dst[2 * f + 1] = ProductAdd(dst[2 * f + 1], static_cast<float>(src[2 * f + 1]), gainRight);
  }
}

void PcmStereoFloatGainAdd(float* dst, const float* src, std::size_t frames, float gainLeft,
                           float gainRight) {
  for (std::size_t f = 0; f < frames; ++f) {
    dst[2 * f] = ProductAdd(dst[2 * f], src[2 * f], gainLeft);
    dst[2 * f + 1] = ProductAdd(dst[2 * f + 1], src[2 * f + 1], gainRight);
  }
}

void PcmMonoInt16ToStereoFloat(float* dst, const std::int16_t* src, std::size_t frames,
                               float gainLeft, float gainRight, std::size_t srcStride) {
  for (std::size_t f = 0; f < frames; ++f) {
    // The sample is converted once and reused for both channels; only the source is strided, and
    // the destination stays packed stereo.
    const auto x = static_cast<float>(src[f * srcStride]);
    dst[2 * f] = Product(x, gainLeft);
    dst[2 * f + 1] = Product(x, gainRight);
  }
}

void PcmMonoFloatToStereoFloat(float* dst, const float* src, std::size_t frames, float gainLeft,
                               float gainRight, std::size_t srcStride) {
  for (std::size_t f = 0; f < frames; ++f) {
    const float x = src[f * srcStride];
    dst[2 * f] = Product(x, gainLeft);
    dst[2 * f + 1] = Product(x, gainRight);
  }
}

void PcmMonoInt16ToStereoFloatAdd(float* dst, const std::int16_t* src, std::size_t frames,
                                  float gainLeft, float gainRight, std::size_t srcStride) {
  for (std::size_t f = 0; f < frames; ++f) {
    const auto x = static_cast<float>(src[f * srcStride]);
    // Adds into the existing frame rather than overwriting it, so several mono sources can be
    // mixed into one stereo buffer.
    dst[2 * f] = ProductAdd(dst[2 * f], x, gainLeft);
    dst[2 * f + 1] = ProductAdd(dst[2 * f + 1], x, gainRight);
  }
}

void PcmMonoFloatToStereoFloatAdd(float* dst, const float* src, std::size_t frames, float gainLeft,
                                  float gainRight, std::size_t srcStride) {
  for (std::size_t f = 0; f < frames; ++f) {
    const float x = src[f * srcStride];
    // The same accumulation as the int16 form, reading floats directly.
    dst[2 * f] = ProductAdd(dst[2 * f], x, gainLeft);
    dst[2 * f + 1] = ProductAdd(dst[2 * f + 1], x, gainRight);
  }
}

}  // namespace orlaquin

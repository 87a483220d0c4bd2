// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pcm_primitives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orlaquin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// denorm_min is the smallest positive subnormal float; its scaled value rounds to 0 without
// clipping.
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

// Comparing bit patterns tells -0.0 from 0.0 and lets one NaN be compared with another.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The clip rule and rounding written independently of the implementation, through the C library.
std::int64_t ExpectedInteger(float x, double scale, std::int64_t positive, bool* clipped) {
  *clipped = std::isnan(x) || std::fabs(x) > 32767.0f;
  // Clipped values take the largest positive code with the sign of x. NaN follows its sign bit,
  // and negative full scale lands one above the most negative code: -32768.0f gives -32767.
  if (*clipped) return std::signbit(x) ? -positive : positive;
  // Unclipped values are scaled in double and rounded to nearest with ties to even under the
  // default rounding mode: 2.5 gives 2 and 1.5 gives 2. The scale is 256 for 24-bit and 65536 for
  // 32-bit.
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(x) * scale));
}

// Values that exercise every corner of the clip rule and of the rounding.
std::vector<float> SpecialFloats() {
  // The fractions of 512 and 131072 become ties only after scaling. At 24-bit, 1/512 × 256 = 0.5.
  // At 32-bit, 5/131072 × 65536 = 2.5. This way ties to even is checked at each width, not only at
  // 16-bit.
  return {0.0f,
          -0.0f,
          0.5f,
          1.5f,
          2.5f,
          -0.5f,
          -1.5f,
          -2.5f,
          32767.0f,
          -32767.0f,
          32767.25f,
          -32767.25f,
          32767.5f,
          -32767.5f,
          32768.0f,
          -32768.0f,
          32766.5f,
          -32766.5f,
          kNaN,
          -kNaN,
          kInf,
          -kInf,
          kDenormal,
          -kDenormal,
          1e30f,
          -1e30f,
          8388608.f,
          1.0f / 512,
          3.0f / 512,
          1.0f / 131072,
          3.0f / 131072,
          5.0f / 131072,
          std::bit_cast<float>(0x46FFFE01u),  // the smallest magnitude that clips
          std::bit_cast<float>(0xC6FFFE01u),
          std::bit_cast<float>(0x7F800001u),  // signalling NaN
          std::bit_cast<float>(0xFFC12345u)};
}

// Random floats in 16-bit units, about one in eight of them special.
std::vector<float> RandomFloats(std::size_t n, std::mt19937& rng) {
  // Each value picks one of eight cases. One is a special value. One is a half-integer tie out to
  // ±33000, just past the clip threshold. One is any bit pattern, so NaNs and infinities occur.
  // The other five are uniform over ±40000.
  const std::vector<float> specials = SpecialFloats();
  std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f);
  std::uniform_int_distribution<int> ties(-33000, 33000);
  std::uniform_int_distribution<std::uint32_t> anyBits;
  std::vector<float> v(n);
  for (float& x : v) {
    switch (rng() % 8) {
      case 0:
        x = specials[rng() % specials.size()];
        break;
      case 1:
        x = static_cast<float>(ties(rng)) + 0.5f;
        break;
      case 2:
        x = std::bit_cast<float>(anyBits(rng));
        break;
      default:
        x = wide(rng);
        break;
    }
  }
  return v;
}

// The expected clip count uses the 16-bit-unit rule for all three widths, because the threshold is
// checked before scaling.
TEST(PcmFloatToInteger, ClipRuleAndRoundingAtEveryWidth) {
  std::vector<float> src;
  // Long enough to pass through the vector loops as well as the scalar tail, at every offset.
  while (src.size() < 100) {
    for (float x : SpecialFloats()) src.push_back(x);
  }
  std::size_t wantClips = 0;
  for (float x : src) {
    bool clipped = false;
    ExpectedInteger(x, 1.0, 0x7FFF, &clipped);
    wantClips += clipped ? 1 : 0;
  }

  std::vector<std::int16_t> out16(src.size());
  std::vector<std::uint8_t> out24(3 * src.size());
  std::vector<std::int32_t> out32(src.size());
  EXPECT_EQ(PcmFloatToInt16(out16.data(), src.data(), src.size()), wantClips);
  EXPECT_EQ(PcmFloatToInt24(out24.data(), src.data(), src.size()), wantClips);
  EXPECT_EQ(PcmFloatToInt32(out32.data(), src.data(), src.size()), wantClips);
  for (std::size_t i = 0; i < src.size(); ++i) {
    SCOPED_TRACE("x = " + std::to_string(src[i]) + " bits " + std::to_string(Bits(src[i])));
    bool clipped = false;
    EXPECT_EQ(out16[i], ExpectedInteger(src[i], 1.0, 0x7FFF, &clipped));
    // Three little-endian bytes are joined, then sign-extended by flipping bit 23 and subtracting
    // 0x800000. For example, 0xFFFFFF ^ 0x800000 = 0x7FFFFF, and minus 0x800000 gives -1.
    const std::int32_t v24 =
        ((out24[3 * i] | (out24[3 * i + 1] << 8) | (out24[3 * i + 2] << 16)) ^ 0x800000) - 0x800000;
    EXPECT_EQ(v24, ExpectedInteger(src[i], 256.0, 0x7FFFFF, &clipped));
    EXPECT_EQ(out32[i], ExpectedInteger(src[i], 65536.0, 0x7FFFFFFF, &clipped));
  }
}

TEST(PcmFloatToInteger, NamedCases) {
  struct Case {
    float x;
    std::int16_t want;
    std::size_t clips;
  };
  // -32768.0 has a magnitude above 32767, so it clips to -32767 and counts once. 0.5 rounds to the
  // even 0 and 1.5 to 2. 32767.0 is the largest value that passes unclipped.
  const Case cases[] = {
      {32767.0f, 32767, 0}, {32767.5f, 32767, 1}, {-32768.0f, -32767, 1}, {-kNaN, -32767, 1},
      {kInf, 32767, 1},     {0.5f, 0, 0},         {1.5f, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    std::int16_t out = 0;
    EXPECT_EQ(PcmFloatToInt16(&out, &c.x, 1), c.clips);
    EXPECT_EQ(out, c.want);
  }
  // 24 bits: -1.0 in the working scale comes back as the negative full scale plus one.
  const float minusFull = -32768.0f;
  std::uint8_t out24[3] = {};
  EXPECT_EQ(PcmFloatToInt24(out24, &minusFull, 1), 1u);
  EXPECT_EQ(out24[0], 0x01);
  EXPECT_EQ(out24[1], 0x00);
  EXPECT_EQ(out24[2], 0x80);
  // The threshold applies before scaling: the largest unclipped values.
  const float top[2] = {32767.0f, -32767.0f};
  std::int32_t out32[2] = {};
  EXPECT_EQ(PcmFloatToInt32(out32, top, 2), 0u);
  // 32767 × 65536 = 2147418112 is the largest unclipped 32-bit output, well below the code
  // 2147483647 that clipping gives.
  EXPECT_EQ(out32[0], 2147418112);
  EXPECT_EQ(out32[1], -2147418112);
}

// Integer codes become floats in 16-bit units. Unsigned 8-bit subtracts 128 and multiplies by 256,
// so 255 gives 127 × 256 = 32512. 24-bit divides by 256 and 32-bit by 65536.
TEST(PcmIntegerToFloat, FullScaleAndZeroCodes) {
  const std::uint8_t u8[] = {0, 128, 255};
  float f[3] = {};
  PcmUInt8ToFloat(f, u8, 3);
  EXPECT_EQ(f[0], -32768.0f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 32512.0f);

  std::int16_t i16[3] = {};
  PcmUInt8ToInt16(i16, u8, 3);
  EXPECT_EQ(i16[0], -32768);
  EXPECT_EQ(i16[1], 0);
  EXPECT_EQ(i16[2], 32512);

  // Going back to 8-bit keeps the signed high byte, shifted toward minus infinity, and adds 128.
  // So -1 gives 127, 255 still gives 128, and 256 gives 129.
  const std::int16_t s16[] = {-32768, -1, 0, 255, 256, 32767};
  std::uint8_t back[6] = {};
  PcmInt16ToUInt8(back, s16, 6);
  const std::uint8_t wantBack[] = {0, 127, 128, 128, 129, 255};
  EXPECT_EQ(std::memcmp(back, wantBack, 6), 0);

  const std::uint8_t i24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
  PcmInt24ToFloat(f, i24, 3);
  EXPECT_EQ(f[0], -32768.0f);
  EXPECT_EQ(f[1], 8388607.0f / 256.0f);
  EXPECT_EQ(f[2], -1.0f / 256.0f);

  const std::int32_t i32[] = {std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max(), 65537};
  PcmInt32ToFloat(f, i32, 3);
  EXPECT_EQ(f[0], -32768.0f);
  EXPECT_EQ(f[1], 32768.0f);  // 2^31 - 1 rounds up to 2^31 in float
  EXPECT_EQ(f[2], 65537.0f / 65536.0f);
}

// Each vectorised primitive against its plain loop, bit for bit, over lengths that end in every
// tail and pointers at every element offset of a 16-byte vector.
TEST(PcmVectorised, MatchesPlainLoops) {
  // A fixed seed makes a failing length and offset reproducible.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> i16(-32768, 32767);
  std::uniform_int_distribution<std::int32_t> i32(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  // The random inputs include any bit pattern, so with these gains the products may come out
  // subnormal or infinite as well as in range. Each gain is checked bit for bit.
  const float gains[] = {1.0f / 32768.0f, 32768.0f, 0.7071f, -3.0f, 1e-30f, 1e30f};
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  // Lengths 0 to 40 end the vector loops in every tail. The larger ones run many full iterations
  // before a tail.
  lengths.insert(lengths.end(), {63, 64, 65, 441 * 2, 4099});

  constexpr std::size_t kPad = 4;
  // memset fills every byte with 0xA5, so an untouched element reads back as this pattern of its
  // own width.
  constexpr std::uint32_t kSentinel = 0xA5A5A5A5u;
  for (std::size_t n : lengths) {
    for (std::size_t srcOff = 0; srcOff < 4; ++srcOff) {
      // The destination offset follows both source offset and length, so the alignments of source
      // and destination differ from case to case. For example, n = 5 with srcOff = 1 gives (3 + 5)
      // % 4 = 0.
      const std::size_t dstOff = (srcOff * 3 + n) % 4;
      SCOPED_TRACE("n=" + std::to_string(n) + " srcOff=" + std::to_string(srcOff));
      std::vector<float> fsrc = RandomFloats(n + srcOff, rng);
      std::vector<std::int16_t> ssrc(n + srcOff);
      for (auto& s : ssrc) s = static_cast<std::int16_t>(i16(rng));
      std::vector<std::int32_t> isrc(n + srcOff);
      for (auto& s : isrc) s = i32(rng);

      // The fast and plain forms write into separately prepared buffers at the same offset. Their
      // returns, a clip count or 0, are compared, and then every byte including padding, so any
      // stray write breaks the match.
      auto check = [&](const char* name, auto fast, auto plain, auto outType) {
        using Out = decltype(outType);
        std::vector<Out> a(n + dstOff + kPad), b(n + dstOff + kPad);
        std::memset(a.data(), 0xA5, a.size() * sizeof(Out));
        std::memset(b.data(), 0xA5, b.size() * sizeof(Out));
        const auto ra = fast(a.data() + dstOff);
        const auto rb = plain(b.data() + dstOff);
        EXPECT_EQ(ra, rb) << name;
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Out)), 0) << name;
        // Nothing outside [dstOff, dstOff + n) is written.
        for (std::size_t i = 0; i < a.size(); ++i) {
          if (i >= dstOff && i < dstOff + n) continue;
          std::uint32_t word = 0;
          std::memcpy(&word, &a[i], sizeof(Out));
          // For 16-bit outputs only two bytes are copied into the word, so the sentinel is masked
          // to its low half, 0xA5A5.
          EXPECT_EQ(word, kSentinel & (sizeof(Out) == 2 ? 0xFFFFu : 0xFFFFFFFFu)) << name;
        }
      };
      // Sources start at srcOff elements, so the vector loops meet misaligned input as well.
      const float* fs = fsrc.data() + srcOff;
      const std::int16_t* ss = ssrc.data() + srcOff;
      const std::int32_t* is = isrc.data() + srcOff;
      check(
          "Int16ToFloat",
          [&](float* d) {
            PcmInt16ToFloat(d, ss, n);
            return 0;
          },
          [&](float* d) {
            detail::PcmInt16ToFloatPlain(d, ss, n);
            return 0;
          },
          float{});
      check(
          "FloatToInt16", [&](std::int16_t* d) { return PcmFloatToInt16(d, fs, n); },
          [&](std::int16_t* d) { return detail::PcmFloatToInt16Plain(d, fs, n); }, std::int16_t{});
      check(
          "Int32ToFloat",
          [&](float* d) {
            PcmInt32ToFloat(d, is, n);
            return 0;
          },
          [&](float* d) {
            detail::PcmInt32ToFloatPlain(d, is, n);
            return 0;
          },
          float{});
      check(
          "FloatToInt32", [&](std::int32_t* d) { return PcmFloatToInt32(d, fs, n); },
          [&](std::int32_t* d) { return detail::PcmFloatToInt32Plain(d, fs, n); }, std::int32_t{});
      for (float g : gains) {
        check(
            "FloatGain",
            [&](float* d) {
              PcmFloatGain(d, fs, n, g);
              return 0;
            },
            [&](float* d) {
              detail::PcmFloatGainPlain(d, fs, n, g);
              return 0;
            },
            float{});
      }
    }
  }
}

TEST(PcmVectorised, InPlaceGainAndConversion) {
  std::mt19937 rng(7);
  const std::vector<float> src = RandomFloats(1001, rng);
  std::vector<float> inPlace = src;
  std::vector<float> separate(src.size());
  // Gain with equal source and destination pointers must give the same bits as the plain form into
  // a separate buffer.
  PcmFloatGain(inPlace.data(), inPlace.data(), inPlace.size(), 0.5f);
  detail::PcmFloatGainPlain(separate.data(), src.data(), src.size(), 0.5f);
  EXPECT_EQ(std::memcmp(inPlace.data(), separate.data(), src.size() * sizeof(float)), 0);

  // float and int32 share a size, so the conversion may overwrite its own source.
  std::vector<float> buffer = src;
  std::vector<std::int32_t> want(src.size());
  // The reference is taken from the untouched src before buffer is overwritten in place.
  const std::size_t wantClips = detail::PcmFloatToInt32Plain(want.data(), src.data(), src.size());
  // The float buffer is viewed as int32, so source and destination are one address.
  auto* asInt = reinterpret_cast<std::int32_t*>(buffer.data());
  EXPECT_EQ(PcmFloatToInt32(asInt, buffer.data(), buffer.size()), wantClips);
  EXPECT_EQ(std::memcmp(asInt, want.data(), want.size() * sizeof(std::int32_t)), 0);
}

TEST(PcmVectorised, ClipCountOverManyChunks) {
  // More samples than one drain of the vector clip counters, nearly all of them clipping.
  std::vector<float> src((std::size_t{1} << 21) + 13, -kInf);
  // One unclipped value makes the expected count exactly src.size() − 1, which a miscounted chunk
  // would miss.
  src[5] = 1.0f;
  std::vector<std::int16_t> dst(src.size());
  EXPECT_EQ(PcmFloatToInt16(dst.data(), src.data(), src.size()), src.size() - 1);
  EXPECT_EQ(dst.back(), -32767);
  EXPECT_EQ(dst[5], 1);
}

// With a count of 0, every primitive, plain and strided, returns 0 and leaves all four buffers as
// they were.
TEST(PcmPrimitives, CountZeroWritesNothing) {
  std::vector<float> f(8, 1.0f);
  std::vector<std::int16_t> s(8, 1);
  std::vector<std::int32_t> i(8, 1);
  std::vector<std::uint8_t> b(24, 1);
  // Each call is wrapped to return a clip count, 0 where the primitive returns nothing, so one
  // loop checks them all.
  const std::vector<std::function<std::size_t()>> calls = {
      [&] {
        PcmInt16ToFloat(f.data(), s.data(), 0);
        return std::size_t{0};
      },
      [&] {
        PcmInt16ToFloatStrided(f.data(), s.data(), 0, 2, 2);
        return std::size_t{0};
      },
      [&] { return PcmFloatToInt16(s.data(), f.data(), 0); },
      [&] { return PcmFloatToInt16Strided(s.data(), f.data(), 0, 2, 2); },
      [&] {
        PcmInt24ToFloat(f.data(), b.data(), 0);
        return std::size_t{0};
      },
      [&] {
        PcmInt24ToFloatStrided(f.data(), b.data(), 0, 2, 2);
        return std::size_t{0};
      },
      [&] { return PcmFloatToInt24(b.data(), f.data(), 0); },
      [&] { return PcmFloatToInt24Strided(b.data(), f.data(), 0, 2, 2); },
      [&] {
        PcmInt32ToFloat(f.data(), i.data(), 0);
        return std::size_t{0};
      },
      [&] {
        PcmInt32ToFloatStrided(f.data(), i.data(), 0, 2, 2);
        return std::size_t{0};
      },
      [&] { return PcmFloatToInt32(i.data(), f.data(), 0); },
      [&] { return PcmFloatToInt32Strided(i.data(), f.data(), 0, 2, 2); },
      [&] {
        PcmUInt8ToFloat(f.data(), b.data(), 0);
        return std::size_t{0};
      },
      [&] {
        PcmUInt8ToFloatStrided(f.data(), b.data(), 0, 2, 2);
        return std::size_t{0};
      },
      [&] {
        PcmUInt8ToInt16(s.data(), b.data(), 0);
        return std::size_t{0};
      },
      [&] {
        PcmUInt8ToInt16Strided(s.data(), b.data(), 0, 2, 2);
        return std::size_t{0};
      },
      [&] {
        PcmInt16ToUInt8(b.data(), s.data(), 0);
        return std::size_t{0};
      },
      [&] {
        PcmInt16ToUInt8Strided(b.data(), s.data(), 0, 2, 2);
        return std::size_t{0};
      },
      [&] {
        PcmCopy16Strided(s.data(), s.data() + 4, 0, 1, 1);
        return std::size_t{0};
      },
      [&] {
        PcmCopy32Strided(f.data(), f.data() + 4, 0, 1, 1);
        return std::size_t{0};
      },
      [&] {
        PcmFloatGain(f.data(), f.data(), 0, 2.0f);
        return std::size_t{0};
      },
      [&] {
        PcmFloatGainStrided(f.data(), f.data(), 0, 2.0f, 2, 2);
        return std::size_t{0};
      },
      [&] {
        PcmFloatPow2Scale(f.data(), f.data(), 0, 3);
        return std::size_t{0};
      },
      [&] {
        PcmFloatPow2ScaleStrided(f.data(), f.data(), 0, 3, 2, 2);
        return std::size_t{0};
      },
      [&] {
        PcmInt16ToFloatGain(f.data(), s.data(), 0, 2.0f);
        return std::size_t{0};
      },
      [&] {
        PcmInt16ToFloatGainStrided(f.data(), s.data(), 0, 2.0f, 1, 1);
        return std::size_t{0};
      },
      [&] {
        PcmInt16ToFloatGainAdd(f.data(), s.data(), 0, 2.0f);
        return std::size_t{0};
      },
      [&] {
        PcmInt16ToFloatGainAddStrided(f.data(), s.data(), 0, 2.0f, 1, 1);
        return std::size_t{0};
      },
      [&] {
        PcmFloatGainAdd(f.data(), f.data() + 4, 0, 2.0f);
        return std::size_t{0};
      },
      [&] {
        PcmFloatGainAddStrided(f.data(), f.data() + 4, 0, 2.0f, 1, 1);
        return std::size_t{0};
      },
      [&] {
        PcmStereoInt16ToFloatGain(f.data(), s.data(), 0, 2.0f, 3.0f);
        return std::size_t{0};
      },
      [&] {
        PcmStereoFloatGain(f.data(), f.data(), 0, 2.0f, 3.0f);
        return std::size_t{0};
      },
      [&] {
        PcmStereoInt16ToFloatGainAdd(f.data(), s.data(), 0, 2.0f, 3.0f);
        return std::size_t{0};
      },
      [&] {
        PcmStereoFloatGainAdd(f.data(), f.data() + 4, 0, 2.0f, 3.0f);
        return std::size_t{0};
      },
      [&] {
        PcmMonoInt16ToStereoFloat(f.data(), s.data(), 0, 2.0f, 3.0f, 1);
        return std::size_t{0};
      },
      [&] {
        PcmMonoFloatToStereoFloat(f.data(), f.data() + 6, 0, 2.0f, 3.0f, 1);
        return std::size_t{0};
      },
      [&] {
        PcmMonoInt16ToStereoFloatAdd(f.data(), s.data(), 0, 2.0f, 3.0f, 1);
        return std::size_t{0};
      },
      [&] {
        PcmMonoFloatToStereoFloatAdd(f.data(), f.data() + 6, 0, 2.0f, 3.0f, 1);
        return std::size_t{0};
      },
  };
  for (std::size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(calls[k](), 0u) << "call " << k;
    EXPECT_EQ(f, std::vector<float>(8, 1.0f)) << "call " << k;
    EXPECT_EQ(s, std::vector<std::int16_t>(8, 1)) << "call " << k;
    EXPECT_EQ(i, std::vector<std::int32_t>(8, 1)) << "call " << k;
    EXPECT_EQ(b, std::vector<std::uint8_t>(24, 1)) << "call " << k;
  }
}

// Strided forms visit exactly every stride-th element of each buffer, in its own element size.
TEST(PcmPrimitives, StridesCountElementsOfEachBuffer) {
  // Strides are in elements of each buffer: the source is read every third int16, and the
  // destination is written every second float. The -1 and 7 fillers show which elements stay
  // unread or unwritten.
  constexpr std::size_t n = 5, ds = 2, ss = 3;
  const std::int16_t s16[n * ss] = {100, -1, -1, -200, -1, -1, 300, -1, -1, -32768, -1, -1, 32767};
  std::vector<float> f(n * ds, 7.0f);
  PcmInt16ToFloatStrided(f.data(), s16, n, ds, ss);
  EXPECT_EQ(f, (std::vector<float>{100, 7, -200, 7, 300, 7, -32768, 7, 32767, 7}));

  const float fs[n * ss] = {1.5f, 9, 9, -32768.0f, 9, 9, 2.5f, 9, 9, kNaN, 9, 9, -0.5f};
  std::vector<std::int16_t> s(n * ds, 7);
  // Two samples clip: -32768.0 and NaN, and NaN with its sign bit clear gives 32767. 1.5 and 2.5
  // both round to 2, and -0.5 rounds to 0.
  EXPECT_EQ(PcmFloatToInt16Strided(s.data(), fs, n, ds, ss), 2u);
  EXPECT_EQ(s, (std::vector<std::int16_t>{2, 7, -32767, 7, 2, 7, 32767, 7, 0, 7}));

  // 24-bit strides are in 3-byte samples.
  std::vector<std::uint8_t> b24(3 * n * ds, 0xEE);
  EXPECT_EQ(PcmFloatToInt24Strided(b24.data(), fs, n, ds, ss), 2u);
  std::vector<float> back(n, 0.0f);
  // This reads back every second 3-byte sample, the ones written above. The clipped ones return as
  // ± 8388607 / 256 = ± 32767.99609375.
  PcmInt24ToFloatStrided(back.data(), b24.data(), n, 1, ds);
  EXPECT_EQ(back, (std::vector<float>{1.5f, -32767.99609375f, 2.5f, 32767.99609375f, -0.5f}));
  // Skipped samples keep 0xEE in their first and last bytes.
  for (std::size_t k = 1; k < n * ds; k += 2) {
    EXPECT_EQ(b24[3 * k], 0xEE);
    EXPECT_EQ(b24[3 * k + 2], 0xEE);
  }

  std::vector<std::int32_t> i32(n * ds, 7);
  EXPECT_EQ(PcmFloatToInt32Strided(i32.data(), fs, n, ds, ss), 2u);
  // i32[2] is the second written sample, -32768.0 clipped to -(2^31 − 1). i32[3] lies between
  // strides and keeps its 7.
  EXPECT_EQ(i32[2], -2147483647);
  EXPECT_EQ(i32[3], 7);

  std::vector<float> acc = {1.0f, 2.0f, 3.0f};
  const float add[] = {10.0f, 0.0f, 20.0f, 0.0f, 30.0f};
  // A source stride of 2 reads 10, 20 and 30, so the sums are 1 + 5, 2 + 10 and 3 + 15.
  PcmFloatGainAddStrided(acc.data(), add, 3, 0.5f, 1, 2);
  EXPECT_EQ(acc, (std::vector<float>{6.0f, 12.0f, 18.0f}));
}

TEST(PcmPrimitives, ProductsAndSumsRoundOnce) {
  // In float, x * gain would round to 1.0 and the sum to 0; formed exactly and rounded once,
  // the sum is 2^-24 - 2^-47, which a float holds exactly.
  const float x = 1.0f + std::ldexp(1.0f, -23);
  const float gain = 1.0f - std::ldexp(1.0f, -24);
  const float want = static_cast<float>(std::ldexp(1.0, -24) - std::ldexp(1.0, -47));
  // The expected value must not be 0, because 0 is what rounding after each step would give.
  ASSERT_NE(want, 0.0f);
  float acc = -1.0f;
  PcmFloatGainAdd(&acc, &x, 1, gain);
  EXPECT_EQ(acc, want);

  float stereo[2] = {-1.0f, -1.0f};
  const float frame[2] = {x, x};
  PcmStereoFloatGainAdd(stereo, frame, 1, gain, gain);
  EXPECT_EQ(stereo[0], want);
  float mono[2] = {-1.0f, -1.0f};
  // The mono sample feeds both channels; index 1 is the right channel's sum.
  PcmMonoFloatToStereoFloatAdd(mono, &x, 1, gain, gain, 1);
  EXPECT_EQ(mono[1], want);
}

// Scaling by a power of two is exact within range. Past the top it gives infinity with the sign of
// x. Below the subnormals it rounds to even, down to a signed zero. int's extreme exponents still
// give infinity or zero.
TEST(PcmPrimitives, Pow2ScaleIsExactUntilTheFloatRangeEnds) {
  struct Case {
    float x;
    int exponent;
    float want;
  };
  const Case cases[] = {
      {3.0f, -2, 0.75f},
      {1.0f, 127, std::ldexp(1.0f, 127)},
      {1.0f, 128, kInf},
      {-1.0f, std::numeric_limits<int>::max(), -kInf},
      {1.0f, -149, kDenormal},
      {1.0f, -150, 0.0f},           // a tie, to even
      {3.0f, -150, 2 * kDenormal},  // a tie, to even
      {-1.0f, std::numeric_limits<int>::min(), -0.0f},
      {kDenormal, 300, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " * 2^" + std::to_string(c.exponent));
    float out = 0.0f;
    PcmFloatPow2Scale(&out, &c.x, 1, c.exponent);
    // Bits are compared so that -0.0 is told apart from 0.0.
    EXPECT_EQ(Bits(out), Bits(c.want));
  }
}

// Stereo forms apply the left gain to even samples and the right gain to odd ones: 100 × 0.5 = 50
// and -200 × 2 = -400. The Add forms then add to what is already there.
TEST(PcmPrimitives, StereoAndMonoToStereoForms) {
  const std::int16_t s[] = {100, -200, 300, -400};
  float out[4] = {};
  PcmStereoInt16ToFloatGain(out, s, 2, 0.5f, 2.0f);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{50, -400, 150, -800}));
  PcmStereoInt16ToFloatGainAdd(out, s, 2, 1.0f, 1.0f);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{150, -600, 450, -1200}));

  const float f[] = {1.0f, -2.0f, 3.0f, -4.0f};
  PcmStereoFloatGain(out, f, 2, 3.0f, -1.0f);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{3, 2, 9, 4}));

  // Mono source read every second sample.
  PcmMonoInt16ToStereoFloat(out, s, 2, 1.0f, -1.0f, 2);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{100, -100, 300, -300}));
  // Adding with gains 1 and 1 gives left 100 + 100 = 200 and right -100 + 100 = 0.
  PcmMonoInt16ToStereoFloatAdd(out, s, 2, 1.0f, 1.0f, 2);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{200, 0, 600, 0}));
  // With stride 2 the mono floats read are 1 and 3: 1 × 0.5 = 0.5 and 1 × 2 = 2.
  PcmMonoFloatToStereoFloat(out, f, 2, 0.5f, 2.0f, 2);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.5f, 2, 1.5f, 6}));

  float gained[4] = {};
  PcmInt16ToFloatGain(gained, s, 4, 0.25f);
  EXPECT_EQ(std::vector<float>(gained, gained + 4), (std::vector<float>{25, -50, 75, -100}));
  // Adding the same products with the gain negated cancels the previous result exactly to 0.
  PcmInt16ToFloatGainAdd(gained, s, 4, -0.25f);
  EXPECT_EQ(std::vector<float>(gained, gained + 4), (std::vector<float>(4, 0.0f)));
}

}  // namespace
}  // namespace orlaquin

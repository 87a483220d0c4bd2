// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pcm_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace orlaquin {
namespace {

// Block and byte rate are derived from channels and bits. For example, Pcm(2, 24) gives a block of
// 6 and 44100 × 6 = 264600 bytes per second. cbSize is 0.
WAVEFORMATEX Pcm(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 44100) {
  const auto block = static_cast<std::uint16_t>(channels * bits / 8);
  return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
}

// Float formats come from the converter's own FloatFormatFor applied to 16-bit PCM, so the tests
// use the same layout the code under test chooses.
WAVEFORMATEX Float(std::uint16_t channels, std::uint32_t rate = 44100) {
  return FloatFormatFor(Pcm(channels, 16, rate));
}

template <typename T>
std::vector<std::uint8_t> Bytes(const std::vector<T>& v) {
  std::vector<std::uint8_t> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// A destination with a guard after dstBytes, to show that nothing is written past it.
struct Destination {
  // Storage holds size / 4 floats plus 16 guard floats. For example, size 7 gives 1 + 16 = 17
  // floats, so writing a second float would already hit a guard.
  explicit Destination(std::uint32_t size) : bytes(size), storage(size / 4 + 16, kGuard) {}
  static constexpr float kGuard = -1234.5f;
  std::uint32_t bytes;
  std::vector<float> storage;
  float* data() { return storage.data(); }
  // Starts at the first whole float after writtenBytes, rounding up. It compares bits with memcmp,
  // so even a NaN written over a guard shows as a change.
  bool GuardIntactAfter(std::size_t writtenBytes) const {
    for (std::size_t i = (writtenBytes + 3) / 4; i < storage.size(); ++i)
      if (std::memcmp(&storage[i], &kGuard, 4) != 0) return false;
    return true;
  }
};

// A refused format is still copied into the converter. A null pointer is refused.
TEST(CPcmFmtConverter, SetFormatCopiesTheRecordAndAcceptsPcmAndFloat) {
  CPcmFmtConverter c;
  WAVEFORMATEXTENSIBLE ext{};
  ext.Format = Pcm(2, 16);
  ext.Format.cbSize = 22;
  ext.wValidBitsPerSample = 16;
  EXPECT_TRUE(c.SetInputFormat(&ext.Format));
  // Only the leading WAVEFORMATEX part is compared, not the extensible fields that follow it.
  EXPECT_EQ(std::memcmp(&c.InputFormat(), &ext.Format, sizeof(WAVEFORMATEX)), 0);
  const WAVEFORMATEX f = Float(2);
  EXPECT_TRUE(c.SetOutputFormat(&f));
  ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  // Only the tag has changed, yet the extensible form is refused as input.
  EXPECT_FALSE(c.SetInputFormat(&ext.Format));
  EXPECT_EQ(c.InputFormat().wFormatTag, WAVE_FORMAT_EXTENSIBLE);  // copied all the same
  EXPECT_FALSE(c.SetOutputFormat(nullptr));
}

// Integer codes land on a scale where the most negative code is -1.0. Unsigned 8-bit is centred on
// 128, so 192 gives 64 / 128 = 0.5. 16-bit divides by 32768, 24-bit by 8388608 and 32-bit by 2^31,
// so 1 << 30 gives 0.5.
TEST(CPcmFmtConverter, IntegerInputOfEveryWidthReachesTheWorkingScale) {
  struct Case {
    const char* name;
    WAVEFORMATEX in;
    std::vector<std::uint8_t> src;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"8-bit", Pcm(1, 8), {0, 128, 255, 192}, {-1.0f, 0.0f, 127.0f / 128.0f, 0.5f}},
      {"16-bit",
       Pcm(2, 16),
       Bytes(std::vector<std::int16_t>{-32768, 16384, 1, 32767}),
       {-1.0f, 0.5f, 1.0f / 32768.0f, 32767.0f / 32768.0f}},
      {"24-bit",
       Pcm(2, 24),
       {0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0x7F, 0x00, 0x01, 0x00},
       {-1.0f, 0.5f, 8388607.0f / 8388608.0f, 256.0f / 8388608.0f}},
      {"32-bit",
       Pcm(1, 32),
       Bytes(std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 1 << 30}),
       {-1.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPcmFmtConverter conv;
    const WAVEFORMATEX out = FloatFormatFor(c.in);
    conv.SetInputFormat(&c.in);
    conv.SetOutputFormat(&out);
    // The destination is sized exactly for the expected samples, so the guard check proves nothing
    // beyond them is written.
    Destination dst(static_cast<std::uint32_t>(c.want.size() * 4));
    const std::uint32_t frames =
        conv.Convert(c.src.data(), static_cast<std::uint32_t>(c.src.size()), dst.data(), dst.bytes);
    // Convert counts frames, not samples or bytes.
    EXPECT_EQ(frames, c.want.size() / c.in.nChannels);
    EXPECT_EQ(std::vector<float>(dst.data(), dst.data() + c.want.size()), c.want);
    EXPECT_TRUE(dst.GuardIntactAfter(dst.bytes));
  }
}

// Each stereo float frame takes 8 bytes. So 28 bytes hold 3 frames, and 32 bytes hold 4. Four
// bytes, half a frame, hold none. 1000 bytes are capped by the source's 40 / 4 = 10 frames.
TEST(CPcmFmtConverter, SmallDestinationGetsTheWholeFramesThatFit) {
  CPcmFmtConverter conv;
  const WAVEFORMATEX in = Pcm(2, 16), out = Float(2);
  conv.SetInputFormat(&in);
  conv.SetOutputFormat(&out);
  std::vector<std::int16_t> src(20);
  // Sample k holds k + 1, so output position i must equal (i + 1) / 32768.
  std::iota(src.begin(), src.end(), 1);
  struct Case {
    std::uint32_t dstBytes;
    std::uint32_t frames;
  };
  for (const Case& c : {Case{28, 3}, Case{32, 4}, Case{4, 0}, Case{0, 0}, Case{1000, 10}}) {
    SCOPED_TRACE(c.dstBytes);
    Destination dst(c.dstBytes);
    EXPECT_EQ(conv.Convert(src.data(), 40, dst.data(), dst.bytes), c.frames);
    for (std::uint32_t i = 0; i < 2 * c.frames; ++i)
      EXPECT_EQ(dst.storage[i], static_cast<float>(i + 1) / 32768.0f);
    EXPECT_TRUE(dst.GuardIntactAfter(c.dstBytes));
  }
}

// Mono is copied to every output channel, and stereo to mono averages the pair. Examples: (0.25 +
// 0.75) / 2 = 0.5, and 16384 with -16384 gives 0. Every other channel pair, and any integer
// output, gives nothing. A destination of 7 bytes fits one 4-byte mono frame; 12 bytes fit one
// 8-byte stereo frame.
TEST(CPcmFmtConverter, ChannelMapping) {
  struct Case {
    const char* name;
    WAVEFORMATEX in, out;
    std::vector<std::uint8_t> src;
    std::uint32_t dstBytes;
    std::uint32_t frames;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"mono float to stereo",
       Float(1),
       Float(2),
       Bytes(std::vector<float>{0.25f, -0.5f, 1.0f}),
       24,
       3,
       {0.25f, 0.25f, -0.5f, -0.5f, 1.0f, 1.0f}},
      {"stereo float to mono",
       Float(2),
       Float(1),
       Bytes(std::vector<float>{0.25f, 0.75f, -1.0f, 0.5f}),
       8,
       2,
       {0.5f, -0.25f}},
      {"mono 16-bit to stereo float",
       Pcm(1, 16),
       Float(2),
       Bytes(std::vector<std::int16_t>{16384, -32768}),
       16,
       2,
       {0.5f, 0.5f, -1.0f, -1.0f}},
      {"stereo 16-bit to mono float",
       Pcm(2, 16),
       Float(1),
       Bytes(std::vector<std::int16_t>{16384, -16384, -32768, 0}),
       8,
       2,
       {0.0f, -0.5f}},
      {"mono to 4 channels",
       Float(1),
       Float(4),
       Bytes(std::vector<float>{0.125f}),
       16,
       1,
       {0.125f, 0.125f, 0.125f, 0.125f}},
      {"stereo to mono, destination for one frame",
       Float(2),
       Float(1),
       Bytes(std::vector<float>{0.25f, 0.75f, -1.0f, 0.5f}),
       7,
       1,
       {0.5f}},
      {"mono to stereo, destination for one frame",
       Pcm(1, 16),
       Float(2),
       Bytes(std::vector<std::int16_t>{16384, -32768}),
       12,
       1,
       {0.5f, 0.5f}},
      {"3 channels to stereo is not offered",
       Float(3),
       Float(2),
       Bytes(std::vector<float>{1, 2, 3}),
       8,
       0,
       {}},
      {"stereo 16-bit to mono 16-bit is not offered",
       Pcm(2, 16),
       Pcm(1, 16),
       Bytes(std::vector<std::int16_t>{1, 2}),
       8,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPcmFmtConverter conv;
    conv.SetInputFormat(&c.in);
    conv.SetOutputFormat(&c.out);
    Destination dst(c.dstBytes);
    EXPECT_EQ(
        conv.Convert(c.src.data(), static_cast<std::uint32_t>(c.src.size()), dst.data(), dst.bytes),
        c.frames);
    // Cases that convert nothing have an empty want, so for them only the guard check below
    // applies.
    EXPECT_EQ(std::vector<float>(dst.data(), dst.data() + c.want.size()), c.want);
    EXPECT_TRUE(dst.GuardIntactAfter(c.dstBytes));
  }
}

// Equal formats are copied byte for byte, up to the smaller of source and destination size. The
// count is whole blocks only: 22 bytes over 4-byte blocks lands all 22 bytes but counts 5 frames.
TEST(CPcmFmtConverter, IdenticalFormatsCopyBytes) {
  // Every size field is zero, so only the block-of-one rule makes 7 bytes count as 7 frames.
  const WAVEFORMATEX zeroMono8{WAVE_FORMAT_PCM, 0, 0, 0, 0, 8, 0};
  struct Case {
    WAVEFORMATEX format;
    std::uint32_t srcBytes, dstBytes, frames, copied;
  };
  const Case cases[] = {
      {Pcm(2, 16), 40, 22, 5, 22},  // dst smaller: a partial frame is copied but not counted
      {Pcm(2, 16), 16, 40, 4, 16},
      {Float(2), 40, 40, 5, 40},
      {zeroMono8, 7, 40, 7, 7},  // a zero block counts as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.srcBytes);
    CPcmFmtConverter conv;
    conv.SetInputFormat(&c.format);
    conv.SetOutputFormat(&c.format);
    std::vector<std::uint8_t> src(c.srcBytes);
    std::iota(src.begin(), src.end(), 1);
    // Eight 0xEE bytes past dstBytes catch any write beyond the copied length.
    std::vector<std::uint8_t> dst(c.dstBytes + 8, 0xEE);
    EXPECT_EQ(conv.Convert(src.data(), c.srcBytes, dst.data(), c.dstBytes), c.frames);
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), c.copied), 0);
    for (std::size_t i = c.copied; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xEE);
  }
}

// A rate change is never converted, even when the channel and sample types alone would be. Widths
// and tags outside the supported set also return 0 frames.
TEST(CPcmFmtConverter, UnsupportedPairsAndRateDifferencesGiveNothing) {
  WAVEFORMATEX double64 = Float(2);
  double64.wBitsPerSample = 64;
  WAVEFORMATEX twelveBit = Pcm(1, 16);
  twelveBit.wBitsPerSample = 12;
  WAVEFORMATEX adpcm = Pcm(2, 16);
  adpcm.wFormatTag = 2;
  struct Case {
    const char* name;
    WAVEFORMATEX in, out;
  };
  const Case cases[] = {
      {"16-bit to float at another rate", Pcm(2, 16), Float(2, 48000)},
      {"float to float at another rate", Float(2), Float(2, 48000)},
      {"mono to stereo at another rate", Float(1), Float(2, 48000)},
      {"16-bit to 24-bit", Pcm(2, 16), Pcm(2, 24)},
      {"float to 16-bit", Float(2), Pcm(2, 16)},
      {"12-bit input", twelveBit, Float(1)},
      {"unknown tag", adpcm, Float(2)},
      {"64-bit float output", Pcm(2, 16), double64},
      {"nothing set", WAVEFORMATEX{}, Float(2)},
  };
  // The same 64 bytes of 0x40 are fed to every case, so a result of 0 comes from the format pair
  // alone.
  std::vector<std::uint8_t> src(64, 0x40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPcmFmtConverter conv;
    conv.SetInputFormat(&c.in);
    conv.SetOutputFormat(&c.out);
    std::vector<std::uint8_t> dst(256);
    EXPECT_EQ(conv.Convert(src.data(), 64, dst.data(), 256), 0u);
  }
}

TEST(CPcmFmtConverter, ZeroChannelsRateAndBlockCountAsOne) {
  // Zero channels, rate and block are each taken as one, so this runs as mono 16-bit to float.
  const WAVEFORMATEX in{WAVE_FORMAT_PCM, 0, 0, 0, 0, 16, 0};
  const WAVEFORMATEX out{WAVE_FORMAT_IEEE_FLOAT, 0, 0, 0, 0, 32, 0};
  CPcmFmtConverter conv;
  conv.SetInputFormat(&in);
  conv.SetOutputFormat(&out);
  // The expected outputs are 16384 / 32768 = 0.5, -0.5 and 8192 / 32768 = 0.25. The destination's
  // 12 bytes hold all three.
  const std::int16_t src[3] = {16384, -16384, 8192};
  float dst[3] = {};
  // A block of 1 claims 6 frames in 6 bytes, but only 3 samples are there to read.
  EXPECT_EQ(conv.Convert(src, 6, dst, 12), 3u);
  EXPECT_EQ(dst[0], 0.5f);
  EXPECT_EQ(dst[1], -0.5f);
  EXPECT_EQ(dst[2], 0.25f);
}

// The frame count follows the real sample size rather than the declared block. For 24-bit stereo,
// 12 bytes / (2 × 3) = 2 frames, not 12 / 4 = 3.
TEST(CPcmFmtConverter, BlockSmallerThanItsSamplesNeverReadsPastTheSource) {
  WAVEFORMATEX in = Pcm(2, 24);
  in.nBlockAlign = 4;  // should be 6
  const WAVEFORMATEX out = FloatFormatFor(Pcm(2, 24));
  CPcmFmtConverter conv;
  conv.SetInputFormat(&in);
  conv.SetOutputFormat(&out);
  // Exactly 12 bytes on the heap, so that an over-read shows under AddressSanitizer.
  std::vector<std::uint8_t> src(12, 0);
  std::vector<float> dst(16);
  EXPECT_EQ(conv.Convert(src.data(), 12, dst.data(), 64), 2u);

  WAVEFORMATEX mono = Float(1);
  mono.nBlockAlign = 1;  // should be 4
  conv.SetInputFormat(&mono);
  const WAVEFORMATEX stereo = Float(2);
  conv.SetOutputFormat(&stereo);
  // Four-byte float samples make 12 bytes 3 mono frames, whatever the block says. Each frame
  // becomes an 8-byte stereo pair, well within the 64 bytes.
  EXPECT_EQ(conv.Convert(src.data(), 12, dst.data(), 64), 3u);
}

// The source is 441 mono samples, 882 bytes, which become 882 floats. Each round starts from a new
// base, so a stale scratch buffer would show in the last frame's right channel, (round × 1000 +
// 440) / 32768.
TEST(CPcmFmtConverter, ScratchBufferIsReusedAcrossCalls) {
  CPcmFmtConverter conv;
  const WAVEFORMATEX in = Pcm(1, 16), out = Float(2);
  conv.SetInputFormat(&in);
  conv.SetOutputFormat(&out);
  std::vector<std::int16_t> src(441);
  std::vector<float> dst(882);
  for (int round = 0; round < 3; ++round) {
    std::iota(src.begin(), src.end(), static_cast<std::int16_t>(round * 1000));
    ASSERT_EQ(conv.Convert(src.data(), 882, dst.data(), 882 * 4), 441u);
    EXPECT_EQ(dst[2 * 440 + 1], static_cast<float>(round * 1000 + 440) / 32768.0f);
  }
}

// The fixture shares one lite converter across the steps of a test, and each Use replaces both
// formats before the next Convert.
class CPcmFmtConvertLiteTest : public ::testing::Test {
 protected:
  void Use(const WAVEFORMATEX& in, const WAVEFORMATEX& out) {
    lite.SetInputFormat(&in);
    lite.SetOutputFormat(&out);
  }
  CPcmFmtConvertLite lite;
};

// The float source is scaled in place by 32768 into 16-bit units and then clipped to ± (full scale
// − 1). So -1.0 gives -32767 and 2.0 gives 32767 at 16 bits.
TEST_F(CPcmFmtConvertLiteTest, FloatToEveryIntegerWidthWithSaturation) {
  std::vector<float> src = {-1.0f, 0.5f, 32767.0f / 32768.0f, 2.0f};
  {
    Use(Float(2), Pcm(2, 16));
    std::vector<float> copy = src;
    std::vector<std::int16_t> dst(4);
    // 16 bytes are two stereo float frames, and 8 bytes of destination hold exactly two 16-bit
    // stereo frames.
    EXPECT_EQ(lite.Convert(copy.data(), 16, dst.data(), 8), 2u);
    EXPECT_EQ(dst, (std::vector<std::int16_t>{-32767, 16384, 32767, 32767}));
    EXPECT_EQ(copy, (std::vector<float>{-32768.0f, 16384.0f, 32767.0f, 65536.0f}));  // scaled
  }
  {
    // The same four values are packed as 3-byte samples; 12 bytes hold the two frames.
    Use(Float(2), Pcm(2, 24));
    std::vector<float> copy = src;
    std::vector<std::uint8_t> dst(12);
    EXPECT_EQ(lite.Convert(copy.data(), 16, dst.data(), 12), 2u);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{0x01, 0x00, 0x80, 0x00, 0x00, 0x40, 0x00, 0xFF, 0x7F,
                                              0xFF, 0xFF, 0x7F}));
  }
  {
    Use(Float(2), Pcm(2, 32));
    std::vector<float> copy = src;
    std::vector<std::int32_t> dst(4);
    EXPECT_EQ(lite.Convert(copy.data(), 16, dst.data(), 16), 2u);
    // 32-bit output multiplies the 16-bit units by 65536. So 32767 becomes 32767 × 65536 =
    // 2147418112, below the clip value 2147483647.
    EXPECT_EQ(dst, (std::vector<std::int32_t>{-2147483647, 1 << 30, 2147418112, 2147483647}));
  }
}

// 14 bytes hold three 4-byte 16-bit stereo frames and half a fourth. The half frame stays
// untouched, and each written sample is 0.25 × 32768 = 8192.
TEST_F(CPcmFmtConvertLiteTest, WritesOnlyWholeFramesThatFitTheDestination) {
  Use(Float(2), Pcm(2, 16));
  std::vector<float> src(20, 0.25f);
  std::vector<std::int16_t> dst(24, 99);
  EXPECT_EQ(lite.Convert(src.data(), 80, dst.data(), 14), 3u);  // room for 3.5 frames
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[i], 8192);
  for (std::size_t i = 6; i < dst.size(); ++i) EXPECT_EQ(dst[i], 99);
}

// With equal formats the bytes of a partial frame are copied, but only whole frames are counted.
// Here 10 bytes are copied, 2 frames are counted, and byte 10 stays 0.
TEST_F(CPcmFmtConvertLiteTest, EqualTagsCopyAndOtherPairsGiveNothing) {
  Use(Pcm(2, 16), Pcm(2, 16));
  std::vector<std::uint8_t> src(16);
  std::iota(src.begin(), src.end(), 1);
  std::vector<std::uint8_t> dst(16, 0);
  EXPECT_EQ(lite.Convert(src.data(), 16, dst.data(), 10), 2u);
  EXPECT_EQ(std::memcmp(dst.data(), src.data(), 10), 0);
  EXPECT_EQ(dst[10], 0);

  // Integer to float, and float to 8-bit, are pairs the lite converter does not offer.
  Use(Pcm(2, 16), Float(2));
  EXPECT_EQ(lite.Convert(src.data(), 16, dst.data(), 16), 0u);
  Use(Float(2), Pcm(2, 8));
  EXPECT_EQ(lite.Convert(src.data(), 16, dst.data(), 16), 0u);
}

// Every 16-bit code survives the trip to float and back except -32768. The float-to-integer side
// clips both ends symmetrically, so -32768 comes back as -32767.
TEST(PcmRoundTrip, SixteenBitComesBackUnchangedExceptTheMostNegativeCode) {
  CPcmFmtConverter toFloat;
  CPcmFmtConvertLite toInt;
  const WAVEFORMATEX pcm = CaptureFormat(), flt = FloatFormatFor(pcm);
  toFloat.SetInputFormat(&pcm);
  toFloat.SetOutputFormat(&flt);
  toInt.SetInputFormat(&flt);
  toInt.SetOutputFormat(&pcm);

  std::vector<std::int16_t> all(65536);
  std::iota(all.begin(), all.end(), std::int16_t{-32768});
  std::vector<float> working(all.size());
  const auto bytes = static_cast<std::uint32_t>(all.size() * 2);
  // The 65536 samples make 32768 frames. Float output needs twice the bytes of 16-bit input.
  ASSERT_EQ(toFloat.Convert(all.data(), bytes, working.data(), bytes * 2), 32768u);
  std::vector<std::int16_t> back(all.size());
  ASSERT_EQ(toInt.Convert(working.data(), bytes * 2, back.data(), bytes), 32768u);
  EXPECT_EQ(back[0], -32767);
  EXPECT_TRUE(std::equal(all.begin() + 1, all.end(), back.begin() + 1));
}

}  // namespace
}  // namespace orlaquin

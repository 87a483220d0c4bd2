// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/source_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace orlaquin {
namespace {

// Sample rate shared by the sine generators, the transfer-function evaluation and the
// least-squares fit; it is also used as the frame count of one second (44100 frames).
constexpr double kRate = 44100.0;

// Builds interleaved stereo with the left value first, so frameCount frames give 2 × frameCount
// samples.
std::vector<std::int16_t> Constant(std::size_t frameCount, std::int16_t left, std::int16_t right) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < frameCount; ++i) {
    samples.push_back(left);
    samples.push_back(right);
  }
  return samples;
}

// Returns a bank with the mode already applied, so each test starts from a bank that has not yet
// processed any samples.
SourceFilterBank Bank(SourceMode mode) {
  SourceFilterBank bank;
  bank.SetMode(mode);
  return bank;
}

// Uses 2001 samples, an odd count, over the full 16-bit range, so pass-through is checked on
// extreme values and on a trailing half frame.
TEST(SourceFilterBank, FlatAndUnknownModesPassEverySampleUnchanged) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<std::int16_t> input(2001);
  for (auto& s : input) s = static_cast<std::int16_t>(any(random));
  // Out-of-range values are cast into the enum on purpose; the bank must treat 0, 4, -1 and 1000
  // alike: no sections, and the buffer stays byte for byte the same.
  for (const int mode : {0, 4, -1, 1000}) {
    SourceFilterBank bank = Bank(static_cast<SourceMode>(mode));
    EXPECT_TRUE(bank.IsEmpty());
    std::vector<std::int16_t> samples = input;
    bank.Process(samples.data(), samples.size());
    EXPECT_EQ(samples, input) << "mode " << mode;
  }
  SourceFilterBank fresh;
  std::vector<std::int16_t> samples = input;
  fresh.Process(samples.data(), samples.size());
  EXPECT_EQ(samples, input);
}

TEST(SourceFilterBank, SlotsFollowTheModeTable) {
  using namespace source_filter_sets;
  // Compares coefficients with exact equality and also requires the slot to be filled, so an empty
  // slot never matches.
  auto same = [](const std::optional<BiquadSection>& s, const BiquadCoefficients& c) {
    return s && s->Coefficients().b0 == c.b0 && s->Coefficients().b1 == c.b1 &&
           s->Coefficients().b2 == c.b2 && s->Coefficients().a1 == c.a1 &&
           s->Coefficients().a2 == c.a2;
  };
  // Phono is the only mode that fills both stages on each channel, with kPhono1 first and kPhono2
  // second. Both channels get the same pair.
  const SourceFilterBank phono = Bank(SourceMode::Phono);
  EXPECT_TRUE(same(phono.SlotSection(SourceFilterBank::kLeftFirst), kPhono1));
  EXPECT_TRUE(same(phono.SlotSection(SourceFilterBank::kLeftSecond), kPhono2));
  EXPECT_TRUE(same(phono.SlotSection(SourceFilterBank::kRightFirst), kPhono1));
  EXPECT_TRUE(same(phono.SlotSection(SourceFilterBank::kRightSecond), kPhono2));
  // Single-section modes fill only the first slot per channel; the second slot must read as empty,
  // not as a unity section.
  for (const auto& [mode, set] :
       {std::pair{SourceMode::ChromeTape, kChrome}, std::pair{SourceMode::PhonoBass, kBassShelf}}) {
    const SourceFilterBank bank = Bank(mode);
    EXPECT_TRUE(same(bank.SlotSection(SourceFilterBank::kLeftFirst), set));
    EXPECT_FALSE(bank.SlotSection(SourceFilterBank::kLeftSecond));
    EXPECT_TRUE(same(bank.SlotSection(SourceFilterBank::kRightFirst), set));
    EXPECT_FALSE(bank.SlotSection(SourceFilterBank::kRightSecond));
  }
  // The widened single-precision values, as written in the design tables.
  EXPECT_EQ(kPhono1.b0, 0.22499999403953552);
  EXPECT_EQ(kPhono2.a1, -1.7317900657653809);
  EXPECT_EQ(kChrome.a2, 0.640493631362915);
  EXPECT_EQ(kBassShelf.b1, -0.9609202742576599);
}

// The settled values show the shortfall that truncation leaves in the feedback path, not the ideal
// gain. PhonoBass has +20 dB at 0 Hz, yet 100 settles at 860 and 1000 at 9860. Both fall 140 short
// of 10×, so the loss is a fixed offset rather than a proportion.
TEST(SourceFilterBank, ConstantInputsSettleWhereTruncationLeavesThem) {
  struct Case {
    SourceMode mode;
    std::int16_t input;
    std::int16_t settled;
  };
  for (const Case& c :
       {Case{SourceMode::ChromeTape, 1000, 993}, Case{SourceMode::PhonoBass, 100, 860},
        Case{SourceMode::PhonoBass, 1000, 9860}}) {
    SourceFilterBank bank = Bank(c.mode);
    std::vector<std::int16_t> samples = Constant(44100, c.input, c.input);
    bank.Process(samples.data(), samples.size());
    // Only the last frame is checked, after one second of constant input, when the output no
    // longer moves.
    EXPECT_EQ(samples[samples.size() - 2], c.settled) << static_cast<int>(c.mode) << " " << c.input;
    EXPECT_EQ(samples[samples.size() - 1], c.settled);
  }
}

// A full-scale impulse goes on the left channel only. The right channel must stay exactly 0 for
// every frame, which shows that the two channels keep separate state.
TEST(SourceFilterBank, PhonoImpulseResponseIsExactAndChannelsStaySeparate) {
  const std::vector<std::int16_t> expected = {7372, 7202, 5625, 4764, 3985, 3480,
                                              3059, 2771, 2538, 2371, 2238};
  SourceFilterBank bank = Bank(SourceMode::Phono);
  std::vector<std::int16_t> samples = Constant(expected.size(), 0, 0);
  samples[0] = 32767;
  bank.Process(samples.data(), samples.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(samples[2 * i], expected[i]) << "frame " << i;
    EXPECT_EQ(samples[2 * i + 1], 0) << "frame " << i;
  }

  // Setting the mode again, even the same one, restarts from silence: the impulse repeats.
  for (int round = 0; round < 2; ++round) {
    // SetMode must clear the section state even when the mode is unchanged. Each round therefore
    // reproduces the first impulse response sample for sample, although the bank has just
    // processed signal.
    bank.SetMode(SourceMode::Phono);
    std::vector<std::int16_t> again = Constant(expected.size(), 0, 0);
    again[0] = 32767;
    bank.Process(again.data(), again.size());
    EXPECT_EQ(again, samples);
  }
}

// Copies and moves carry the state along; a section made from another's design starts afresh.
TEST(SourceFilterBank, CopiedSectionKeepsItsStateAFreshOneStartsFromSilence) {
  // A hundred steps of 1000 build up non-zero history in the delay elements before any copying.
  BiquadSection section(source_filter_sets::kBassShelf);
  for (int i = 0; i < 100; ++i) section.Step(1000);
  BiquadSection copy = section;
  // Constructing from Coefficients() takes only the design, so fresh must behave like a new
  // section, not like section.
  BiquadSection fresh(section.Coefficients());
  BiquadSection silent(source_filter_sets::kBassShelf);
  // next is taken before the copy steps, so section and copy are at the same point when compared.
  // Each later line advances both sides by one step.
  const std::int16_t next = section.Step(500);
  EXPECT_EQ(copy.Step(500), next);
  // The move-constructed section must continue from copy's state, matching section's own next
  // output.
  EXPECT_EQ(BiquadSection(std::move(copy)).Step(500), section.Step(500));
  EXPECT_EQ(fresh.Step(500), silent.Step(500));
  // Confirms the built-up state changes the output; otherwise the copy checks above would pass
  // trivially.
  EXPECT_NE(BiquadSection(source_filter_sets::kBassShelf).Step(500), next);
}

// The trailing unpaired sample belongs to no full frame. It must come back unchanged, while the
// frames before it are filtered.
TEST(SourceFilterBank, OddLastSampleIsLeftAlone) {
  SourceFilterBank bank = Bank(SourceMode::PhonoBass);
  std::vector<std::int16_t> samples = Constant(10, 1000, 1000);
  samples.push_back(1234);
  bank.Process(samples.data(), samples.size());
  EXPECT_EQ(samples.back(), 1234);
  // The right sample of the last full frame must have been filtered, so only the unpaired tail was
  // skipped.
  EXPECT_NE(samples[samples.size() - 2], 1000);

  std::int16_t single = 1234;
  bank.Process(&single, 1);
  EXPECT_EQ(single, 1234);
}

// The bass boosts can lift a loud input beyond 16 bits: the output sticks at full scale with the
// input's sign instead of wrapping to the other end of the range.
TEST(SourceFilterBank, LoudBassClipsInsteadOfWrapping) {
  // Both modes have about +20 dB at 0 Hz, so even ±12000 held constant settles far beyond 16 bits;
  // 12000 × 10 = 120000.
  for (const SourceMode mode : {SourceMode::Phono, SourceMode::PhonoBass}) {
    for (const std::int16_t level :
         {std::int16_t{12000}, std::int16_t{-12000}, std::int16_t{32767}, std::int16_t{-32768}}) {
      SourceFilterBank bank = Bank(mode);
      std::vector<std::int16_t> samples = Constant(44100, level, level);
      bank.Process(samples.data(), samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i) {
        // A wrap would flip the sign, so checking the sign of every sample catches it even before
        // the output settles.
        ASSERT_EQ(samples[i] < 0, level < 0) << "sample " << i << " of level " << level;
      }
      EXPECT_EQ(samples.back(), level > 0 ? 32767 : -32768);
    }
    // A 30 Hz sine near full scale: the output never jumps by more than the filter could move.
    SourceFilterBank bank = Bank(mode);
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 44100; ++i) {
      const auto s =
          static_cast<std::int16_t>(30000.0 * std::sin(2 * std::numbers::pi * 30 * i / kRate));
      samples.push_back(s);
      samples.push_back(s);
    }
    bank.Process(samples.data(), samples.size());
    int clipped = 0;
    for (std::size_t i = 2; i < samples.size(); i += 2) {
      // The difference is computed in int. Wrapping from +32767 to −32768 would jump by about
      // 65535, far above the 20000 limit.
      ASSERT_LT(std::abs(samples[i] - samples[i - 2]), 20000) << "frame " << i / 2;
      clipped += samples[i] == 32767 || samples[i] == -32768;
    }
    // Requires at least one sample at full scale, so the clipping branch is actually exercised by
    // the sine and not only by the constants.
    EXPECT_GT(clipped, 0);
  }
}

// Gains stated for the designs, in dB at 44100 Hz. Each is checked on the transfer function of
// the coefficients and, where the truncation allows, on a long sine through the real sections
// (output near full scale; the offset the truncation leaves is fitted away). Not through the
// sections: 0 Hz and half the rate (no sine to fit), and the phono curve at 20 Hz, where the
// truncated output fed back through the poles near 0 Hz costs about 0.08 dB.
struct ResponsePoint {
  SourceMode mode;
  double hz;
  double db;
  // When false, the point is checked only on the transfer function, skipping the sine through the
  // sections.
  bool throughSections = true;
};

class SourceFilterResponse : public testing::TestWithParam<ResponsePoint> {};

// Evaluates the cascade's response on the unit circle as the product of each section's H(z). A
// mode without sections leaves h at 1, which is 0 dB. At 0 Hz z1 is 1, so each factor becomes
// (b0+b1+b2)/(1+a1+a2).
double TransferGainDb(SourceMode mode, double hz) {
  using namespace source_filter_sets;
  std::vector<BiquadCoefficients> sets;
  if (mode == SourceMode::Phono) sets = {kPhono1, kPhono2};
  if (mode == SourceMode::ChromeTape) sets = {kChrome};
  if (mode == SourceMode::PhonoBass) sets = {kBassShelf};
  // z1 is z⁻¹ = e^(−jω), where ω = 2π·hz/kRate.
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / kRate);
  std::complex<double> h = 1.0;
  for (const auto& c : sets) {
    h *= (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
  }
  return 20 * std::log10(std::abs(h));
}

// Amplitude of the hz component of a signal by least squares over sine, cosine and offset (the
// truncation leaves a small offset).
double FittedAmplitude(const std::vector<double>& x, double hz) {
  // Augmented 3×4 normal-equation matrix: the Gram matrix of the sine, cosine and constant basis,
  // with the projections of x in column 3.
  double m[3][4] = {};
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    const double basis[3] = {std::sin(w), std::cos(w), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * x[i];
    }
  }
  // Gauss-Jordan elimination without row swaps. The pivots start as sums of squares of the basis,
  // and after elimination each row holds a single unknown over its diagonal entry.
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  }
  // The offset row is discarded. The sine and cosine weights a and b combine into the amplitude
  // sqrt(a² + b²).
  return std::hypot(m[0][3] / m[0][0], m[1][3] / m[1][1]);
}

TEST_P(SourceFilterResponse, GainMatchesTheDesign) {
  const ResponsePoint p = GetParam();
  EXPECT_NEAR(TransferGainDb(p.mode, p.hz), p.db, 0.05);
  // 0 Hz and half the rate have no sine to fit, so they and flagged points stop after the
  // transfer-function check.
  if (!p.throughSections || p.hz <= 0 || p.hz >= kRate / 2) return;

  // Amplitude chosen so that the output stays well inside 16 bits.
  const double amplitude = 30000.0 / std::max(1.0, std::pow(10.0, p.db / 20.0));
  SourceFilterBank bank = Bank(p.mode);
  const std::size_t frameCount = 4 * 44100;
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < frameCount; ++i) {
    const double w = 2 * std::numbers::pi * p.hz * static_cast<double>(i) / kRate;
    // The input reference is read back from these rounded int16 samples, so rounding on the input
    // side cancels in the ratio.
    const auto s = static_cast<std::int16_t>(std::lround(amplitude * std::sin(w)));
    samples.push_back(s);
    samples.push_back(s);
  }
  std::vector<double> in;
  for (std::size_t i = 0; i < frameCount; ++i) in.push_back(samples[2 * i]);
  bank.Process(samples.data(), samples.size());
  // The first second lets the filter settle.
  std::vector<double> out;
  // Input and output are both cut at frame 44100, so the two fits cover the same samples.
  std::vector<double> inSettled(in.begin() + 44100, in.end());
  for (std::size_t i = 44100; i < frameCount; ++i) out.push_back(samples[2 * i]);
  const double measured =
      20 * std::log10(FittedAmplitude(out, p.hz) / FittedAmplitude(inSettled, p.hz));
  EXPECT_NEAR(measured, p.db, 0.05) << p.hz << " Hz through the sections";
}

// ChromeTape at 22050 Hz is exactly half the rate, so it is checked only on the transfer function.
INSTANTIATE_TEST_SUITE_P(StatedPoints, SourceFilterResponse,
                         testing::Values(ResponsePoint{SourceMode::Phono, 0, 19.60},
                                         ResponsePoint{SourceMode::Phono, 20, 18.98, false},
                                         ResponsePoint{SourceMode::Phono, 100, 12.84},
                                         ResponsePoint{SourceMode::Phono, 500, 2.42},
                                         ResponsePoint{SourceMode::Phono, 1000, -0.23},
                                         ResponsePoint{SourceMode::Phono, 5000, -8.44},
                                         ResponsePoint{SourceMode::Phono, 10000, -13.97},
                                         ResponsePoint{SourceMode::Phono, 20000, -19.85},
                                         ResponsePoint{SourceMode::ChromeTape, 50, 0.00},
                                         ResponsePoint{SourceMode::ChromeTape, 100, 0.00},
                                         ResponsePoint{SourceMode::ChromeTape, 1000, -0.84},
                                         ResponsePoint{SourceMode::ChromeTape, 5000, -4.52},
                                         ResponsePoint{SourceMode::ChromeTape, 20000, -5.00},
                                         ResponsePoint{SourceMode::ChromeTape, 22050, -5.00},
                                         ResponsePoint{SourceMode::PhonoBass, 0, 20.00},
                                         ResponsePoint{SourceMode::PhonoBass, 100, 13.19},
                                         ResponsePoint{SourceMode::PhonoBass, 500, 2.97},
                                         ResponsePoint{SourceMode::PhonoBass, 1000, 0.96},
                                         ResponsePoint{SourceMode::PhonoBass, 20000, 0.00}));

// A few seconds of music-like sound: mixed sines with a little noise, broken by gaps.
std::vector<std::int16_t> MusicLike(std::size_t frameCount) {
  // Fixed seeds make the signal identical on every run, which the exact comparisons against
  // reference outputs depend on.
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 200.0);
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < frameCount; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The last 0.3 s of every 1.3 s is noise only, giving the filters quiet stretches that follow
    // loud ones.
    const bool gap = std::fmod(t, 1.3) > 1.0;
    double s = noise(random);
    if (!gap) {
      s += 9000 * std::sin(2 * std::numbers::pi * 110 * t) +
           5000 * std::sin(2 * std::numbers::pi * 523 * t) +
           2000 * std::sin(2 * std::numbers::pi * 3300 * t);
    }
    // Clamping before the cast keeps the conversion to int16 within range. The right channel is
    // −0.7 times the left, so the two channels differ.
    samples.push_back(static_cast<std::int16_t>(std::clamp(s, -32768.0, 32767.0)));
    samples.push_back(static_cast<std::int16_t>(std::clamp(-0.7 * s, -32768.0, 32767.0)));
  }
  return samples;
}

// The whole-block output is not fixed in advance. The first piece size gives the reference, and it
// must differ from the input so the comparison cannot pass on an inactive bank.
TEST(SourceFilterBank, OutputDoesNotDependOnPieceSize) {
  const std::vector<std::int16_t> input = MusicLike(3 * 44100);
  for (const SourceMode mode : {SourceMode::Phono, SourceMode::ChromeTape, SourceMode::PhonoBass}) {
    std::vector<std::int16_t> reference;
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{441}, std::size_t{1764}, std::size_t{44100}}) {
      SourceFilterBank bank = Bank(mode);
      std::vector<std::int16_t> samples = input;
      for (std::size_t start = 0; start < samples.size(); start += 2 * piece) {
        // Every call gets an even count of 2 × piece samples, or the remainder through min, so
        // frame boundaries never fall inside a call.
        bank.Process(samples.data() + start, std::min(2 * piece, samples.size() - start));
      }
      if (reference.empty()) {
        reference = samples;
        EXPECT_NE(reference, input);
      } else {
        EXPECT_EQ(samples, reference)
            << "mode " << static_cast<int>(mode) << ", pieces of " << piece;
      }
    }
  }
}

// The bank runs both channels and both stages together; that must give exactly what running
// each section over the whole block in turn gives, clipping included, whichever way it runs.
TEST(SourceFilterBank, StereoPathMatchesSectionBySection) {
  std::vector<std::int16_t> input = MusicLike(44100);
  std::mt19937 random(2);
  std::uniform_int_distribution<int> any(-32768, 32767);
  // These indices count samples, not frames, so both channels get full-range noise. The next loop
  // puts +32767 on every left sample and −32768 on every right one, to force clipping inside the
  // bank.
  for (std::size_t i = 20000; i < 30000; ++i) input[i] = static_cast<std::int16_t>(any(random));
  for (std::size_t i = 30000; i < 40000; ++i) input[i] = i % 2 == 0 ? 32767 : -32768;
  for (const auto& [mode, path] : {std::pair{SourceMode::Phono, FilterPath::Fastest},
                                   std::pair{SourceMode::ChromeTape, FilterPath::Fastest},
                                   std::pair{SourceMode::PhonoBass, FilterPath::Fastest},
                                   std::pair{SourceMode::Phono, FilterPath::PairsWithoutFma},
                                   std::pair{SourceMode::PhonoBass, FilterPath::PairsWithoutFma},
                                   std::pair{SourceMode::Phono, FilterPath::SectionBySection}}) {
    // The path is a global setting. It is put back to Fastest right after Process, before the
    // reference sections run.
    SetFilterPathForTests(path);
    SourceFilterBank bank = Bank(mode);
    std::vector<std::int16_t> samples = input;
    bank.Process(samples.data(), samples.size());
    SetFilterPathForTests(FilterPath::Fastest);

    std::vector<std::int16_t> expected = input;
    // Slots are visited in order, so each channel's first stage runs over the whole block before
    // its second. Right slots start at offset 1, with stride 2.
    for (const auto slot : {SourceFilterBank::kLeftFirst, SourceFilterBank::kLeftSecond,
                            SourceFilterBank::kRightFirst, SourceFilterBank::kRightSecond}) {
      if (!bank.SlotSection(slot)) continue;
      // Only the coefficients are taken from the bank, so the reference section starts from
      // silence, as the bank did.
      BiquadSection section(bank.SlotSection(slot)->Coefficients());  // from silence
      section.Run(expected.data() + (slot >= SourceFilterBank::kRightFirst ? 1 : 0),
                  expected.size() / 2, 2);
    }
    EXPECT_EQ(samples, expected) << "mode " << static_cast<int>(mode) << ", path "
                                 << static_cast<int>(path);
  }
}

// A bank built elsewhere and moved in keeps working where it left off.
TEST(SourceFilterBank, MovedBankKeepsItsState) {
  // 4410 frames give 8820 samples; the first bank handles the first 4410 samples (2205 frames)
  // before being moved.
  const std::vector<std::int16_t> input = MusicLike(4410);
  SourceFilterBank whole = Bank(SourceMode::Phono);
  std::vector<std::int16_t> expected = input;
  whole.Process(expected.data(), expected.size());

  SourceFilterBank first = Bank(SourceMode::Phono);
  std::vector<std::int16_t> samples = input;
  first.Process(samples.data(), 4410);
  // The moved-to bank must continue from the delay state built by first, so the joined output
  // equals one uninterrupted run.
  SourceFilterBank moved = std::move(first);
  moved.Process(samples.data() + 4410, samples.size() - 4410);
  EXPECT_EQ(samples, expected);
}

}  // namespace
}  // namespace orlaquin

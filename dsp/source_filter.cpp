// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/source_filter.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "base/recording_limits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <smmintrin.h>
// Functions built for SSE4.1 (and FMA) as well, called only where the processor has them.
#define ORLAQUIN_TARGET_SSE41 __attribute__((target("sse4.1")))
#define ORLAQUIN_TARGET_SSE41_FMA __attribute__((target("sse4.1,fma")))
#endif

namespace orlaquin {

namespace source_filter_sets {
namespace {
static_assert(kCaptureFrameRate == 44100, "the equalisation designs below are for 44100 Hz");

constexpr double FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
constexpr BiquadCoefficients FromBits(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2,
                                      std::uint32_t a1, std::uint32_t a2) {
  return {FromBits(b0), FromBits(b1), FromBits(b2), FromBits(a1), FromBits(a2)};
}

// Every coefficient is a float (24 significant bits) and every input and state value a 16-bit
// whole number, so each product is exact in double precision and a whole multiple of the
// smallest coefficient's unit in the last place. When the largest possible sum, in those units,
// stays below 2^53, every partial sum is exact as well: the section's result then does not depend
// on the order of its terms, which the vector path below uses to shorten its feedback path.
constexpr double kLargestSample = 32768.0;
constexpr double UnitInLastPlace(double coefficient) {
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(coefficient));
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 - 23;
  double unit = 1.0;
  for (int e = exponent; e < 0; ++e) unit /= 2.0;
  for (int e = exponent; e > 0; --e) unit *= 2.0;
  return unit;
}
constexpr double Magnitude(double v) { return v < 0 ? -v : v; }
constexpr bool SumsAreExact(const BiquadCoefficients& c) {
  double unit = 1.0;
  double largest = 0.0;
  for (const double coefficient : {c.b0, c.b1, c.b2, c.a1, c.a2}) {
    if (coefficient == 0.0) continue;
    if (UnitInLastPlace(coefficient) < unit) unit = UnitInLastPlace(coefficient);
    largest += Magnitude(coefficient) * kLargestSample;
  }
  return largest / unit < 9007199254740992.0;  // 2^53
}

constexpr BiquadCoefficients kPhono1Design =
    FromBits(0x3E666666, 0x3E6DAC76, 0x3D5841AE, 0x3F6A2B97, 0x3E29B2E5);
constexpr BiquadCoefficients kPhono2Design =
    FromBits(0x3F800000, 0xBF5F1D1D, 0xBD635E27, 0xBFDDAB4C, 0x3F3BD144);
constexpr BiquadCoefficients kChromeDesign =
    FromBits(0x3F19F1EE, 0xBF627D69, 0x3EA9DBED, 0xBFCBCA74, 0x3F23F764);
constexpr BiquadCoefficients kBassShelfDesign =
    FromBits(0x3F8417BC, 0xBF75FEDF, 0x00000000, 0xBF7E2E57, 0x00000000);
static_assert(SumsAreExact(kPhono1Design) && SumsAreExact(kPhono2Design) &&
                  SumsAreExact(kChromeDesign) && SumsAreExact(kBassShelfDesign),
              "the vector path reorders the terms of a section; that needs exact sums");

}  // namespace

const BiquadCoefficients kPhono1 = kPhono1Design;
const BiquadCoefficients kPhono2 = kPhono2Design;
const BiquadCoefficients kChrome = kChromeDesign;
const BiquadCoefficients kBassShelf = kBassShelfDesign;
}  // namespace source_filter_sets

namespace {

// Truncates toward zero and clips to the 16-bit range. Clipping rather than wrapping: a wrapped
// sample would be a full-scale click in the recording. Real-time safe.
inline double TruncateToSample(double y) {
  if (y > 32767.0) return 32767.0;
  if (y < -32768.0) return -32768.0;
  return static_cast<double>(static_cast<std::int32_t>(y));
}

}  // namespace

// A section's coefficients and state held in registers while a block is filtered; written back
// by Store. The state values are whole 16-bit numbers kept as doubles so that each is converted
// only once. Real-time safe.
class BiquadLane {
 public:
  explicit BiquadLane(const BiquadSection& s)
      : m_c(s.m_c), m_x1(s.m_x1), m_x2(s.m_x2), m_y1(s.m_y1), m_y2(s.m_y2) {}

  void Store(BiquadSection& s) const {
    s.m_x1 = static_cast<std::int16_t>(m_x1);
    s.m_x2 = static_cast<std::int16_t>(m_x2);
    s.m_y1 = static_cast<std::int16_t>(m_y1);
    s.m_y2 = static_cast<std::int16_t>(m_y2);
  }

  double Step(double x) {
    // The terms are added in this order on purpose: the result must not depend on the build.
    const double y = m_c.b0 * x + m_c.b1 * m_x1 + m_c.b2 * m_x2 - m_c.a1 * m_y1 - m_c.a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    m_y1 = TruncateToSample(y);
    return m_y1;
  }

 private:
  BiquadCoefficients m_c;
  double m_x1;
  double m_x2;
  double m_y1;
  double m_y2;
};

std::int16_t BiquadSection::Step(std::int16_t x) {
  BiquadLane lane(*this);
  const double y = lane.Step(x);
  lane.Store(*this);
  return static_cast<std::int16_t>(y);
}

void BiquadSection::Run(std::int16_t* samples, std::size_t frameCount, std::size_t stride) {
  BiquadLane lane(*this);
  for (std::size_t i = 0; i < frameCount; ++i) {
    std::int16_t& s = samples[i * stride];
    s = static_cast<std::int16_t>(lane.Step(s));
  }
  lane.Store(*this);
}

void SourceFilterBank::SetMode(SourceMode mode) {
  using namespace source_filter_sets;
  for (auto& slot : m_slots) slot.reset();
  switch (mode) {
    case SourceMode::Phono:
      m_slots[kLeftFirst].emplace(kPhono1);
      m_slots[kLeftSecond].emplace(kPhono2);
      break;
    case SourceMode::ChromeTape:
      m_slots[kLeftFirst].emplace(kChrome);
      break;
    case SourceMode::PhonoBass:
      m_slots[kLeftFirst].emplace(kBassShelf);
      break;
    default:
      return;
  }
  // The right channel gets sections of the same designs, from silence like the left ones.
  for (const Slot left : {kLeftFirst, kLeftSecond}) {
    if (m_slots[left]) m_slots[left + kRightFirst].emplace(m_slots[left]->Coefficients());
  }
}

bool SourceFilterBank::IsEmpty() const {
  for (const auto& slot : m_slots) {
    if (slot) return false;
  }
  return true;
}

#if defined(__SSE2__)

// The same section step for a left and a right section at once, one channel per vector lane. Every
// lane gives exactly the scalar result (for the bank's designs, whose sums are exact); the gain
// is that both channels and both stages of the cascade overlap, leaving the length of one
// section's feedback loop as the cost of a frame. Needs SSE4.1 (checked at run time; without it
// the bank runs section after section). Real-time safe.
class BiquadPair {
 public:
  BiquadPair(const BiquadSection& l, const BiquadSection& r)
      : m_b0(_mm_set_pd(r.m_c.b0, l.m_c.b0)),
        m_b1(_mm_set_pd(r.m_c.b1, l.m_c.b1)),
        m_b2(_mm_set_pd(r.m_c.b2, l.m_c.b2)),
        m_a1(_mm_set_pd(r.m_c.a1, l.m_c.a1)),
        m_a2(_mm_set_pd(r.m_c.a2, l.m_c.a2)),
        m_x1(_mm_set_pd(r.m_x1, l.m_x1)),
        m_x2(_mm_set_pd(r.m_x2, l.m_x2)),
        m_y1(_mm_set_pd(r.m_y1, l.m_y1)),
        m_y2(_mm_set_pd(r.m_y2, l.m_y2)) {}

  void Store(BiquadSection& l, BiquadSection& r) const {
    Store(m_x1, &l.m_x1, &r.m_x1);
    Store(m_x2, &l.m_x2, &r.m_x2);
    Store(m_y1, &l.m_y1, &r.m_y1);
    Store(m_y2, &l.m_y2, &r.m_y2);
  }

  // The feedback path (from the last output to the next) is what a frame costs, so it is kept
  // short: the term of the last output comes last, which the exact sums of the bank's designs
  // allow (see SumsAreExact), and the result is truncated and clipped without leaving the doubles
  // (SSE4.1's round). A zero may keep its sign, which no later sum or sample can tell apart.
  ORLAQUIN_TARGET_SSE41 __m128d Step(__m128d x) {
    return Feedback(_mm_sub_pd(FeedForward(x), _mm_mul_pd(m_a1, m_y1)), x);
  }
  // The same with the last term multiplied and subtracted in one step (FMA), shorter still; the
  // exact sums make the single rounding give the same value.
  ORLAQUIN_TARGET_SSE41_FMA __m128d StepFused(__m128d x) {
    return Feedback(_mm_fnmadd_pd(m_a1, m_y1, FeedForward(x)), x);
  }

  // Two 16-bit samples (left, right) as whole-number doubles.
  static __m128d Load(const std::int16_t* frame) {
    std::int32_t word;
    std::memcpy(&word, frame, sizeof word);
    return _mm_cvtepi32_pd(Widen(_mm_cvtsi32_si128(word)));
  }

  // Whole-number doubles within 16 bits back to two samples.
  static void Save(__m128d v, std::int16_t* frame) {
    const __m128i whole = _mm_cvttpd_epi32(v);
    const std::int32_t word = _mm_cvtsi128_si32(_mm_packs_epi32(whole, whole));
    std::memcpy(frame, &word, sizeof word);
  }

 private:
  // Every term but the last output's, off the feedback path.
  __m128d FeedForward(__m128d x) const {
    __m128d y = _mm_mul_pd(m_b0, x);
    y = _mm_add_pd(y, _mm_mul_pd(m_b1, m_x1));
    y = _mm_add_pd(y, _mm_mul_pd(m_b2, m_x2));
    return _mm_sub_pd(y, _mm_mul_pd(m_a2, m_y2));
  }

  // Truncates and clips the sum, moves the state on; returns the new output.
  ORLAQUIN_TARGET_SSE41 __m128d Feedback(__m128d y, __m128d x) {
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    const __m128d whole = _mm_round_pd(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    m_y1 = _mm_max_pd(_mm_min_pd(whole, _mm_set1_pd(32767.0)), _mm_set1_pd(-32768.0));
    return m_y1;
  }

  // Sign-extends the low four 16-bit values to 32 bits.
  static __m128i Widen(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }

  static void Store(__m128d v, std::int16_t* left, std::int16_t* right) {
    std::int16_t pair[2];
    Save(v, pair);
    *left = pair[0];
    *right = pair[1];
  }

  __m128d m_b0, m_b1, m_b2, m_a1, m_a2;
  __m128d m_x1, m_x2, m_y1, m_y2;
};

namespace {

// Both channels through one or two sections, with Step or StepFused; inlined into the two
// entry points below, so that it is built once for each instruction set (a lambda or a call
// here would keep the steps from being inlined).
#define ORLAQUIN_STEP(pair, x) (kFused ? (pair).StepFused(x) : (pair).Step(x))
template <int kStages, bool kFused>
[[gnu::always_inline]] inline void RunPairsBody(BiquadSection* const* left,
                                                BiquadSection* const* right, std::int16_t* samples,
                                                std::size_t frameCount) {
  BiquadPair first(*left[0], *right[0]);
  if constexpr (kStages == 1) {
    for (std::size_t i = 0; i < frameCount; ++i) {
      const __m128d x = BiquadPair::Load(samples + 2 * i);
      BiquadPair::Save(ORLAQUIN_STEP(first, x), samples + 2 * i);
    }
  } else {
    BiquadPair second(*left[1], *right[1]);
    for (std::size_t i = 0; i < frameCount; ++i) {
      const __m128d x = BiquadPair::Load(samples + 2 * i);
      const __m128d y = ORLAQUIN_STEP(first, x);
      BiquadPair::Save(ORLAQUIN_STEP(second, y), samples + 2 * i);
    }
    second.Store(*left[1], *right[1]);
  }
  first.Store(*left[0], *right[0]);
}
#undef ORLAQUIN_STEP

template <int kStages>
ORLAQUIN_TARGET_SSE41 void RunPairs(BiquadSection* const* left, BiquadSection* const* right,
                                    std::int16_t* samples, std::size_t frameCount) {
  RunPairsBody<kStages, false>(left, right, samples, frameCount);
}

template <int kStages>
ORLAQUIN_TARGET_SSE41_FMA void RunPairsFused(BiquadSection* const* left,
                                             BiquadSection* const* right, std::int16_t* samples,
                                             std::size_t frameCount) {
  RunPairsBody<kStages, true>(left, right, samples, frameCount);
}

// Asked once, at start-up (the explicit init because this runs among the static constructors).
const bool kHasSse41 = (__builtin_cpu_init(), __builtin_cpu_supports("sse4.1"));
const bool kHasFma = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
std::atomic<FilterPath> g_path{FilterPath::Fastest};

}  // namespace

#endif

void SetFilterPathForTests(FilterPath path) {
#if defined(__SSE2__)
  g_path.store(path, std::memory_order_relaxed);
#else
  (void)path;
#endif
}

void SourceFilterBank::Process(std::int16_t* samples, std::size_t sampleCount) {
  const std::size_t frameCount = sampleCount / 2;
  if (frameCount == 0) return;
#if defined(__SSE2__)
  auto& slots = m_slots;
  const FilterPath path = g_path.load(std::memory_order_relaxed);
  if (kHasSse41 && path != FilterPath::SectionBySection && slots[kLeftFirst] &&
      slots[kRightFirst] && slots[kLeftSecond].has_value() == slots[kRightSecond].has_value()) {
    BiquadSection* left[2] = {&*slots[kLeftFirst],
                              slots[kLeftSecond] ? &*slots[kLeftSecond] : nullptr};
    BiquadSection* right[2] = {&*slots[kRightFirst],
                               slots[kRightSecond] ? &*slots[kRightSecond] : nullptr};
    if (kHasFma && path == FilterPath::Fastest) {
      left[1] != nullptr ? RunPairsFused<2>(left, right, samples, frameCount)
                         : RunPairsFused<1>(left, right, samples, frameCount);
    } else {
      left[1] != nullptr ? RunPairs<2>(left, right, samples, frameCount)
                         : RunPairs<1>(left, right, samples, frameCount);
    }
    return;
  }
#endif
  // Section after section over the whole block: the same result, one feedback loop at a time.
  for (int slot = kLeftFirst; slot <= kRightSecond; ++slot) {
    if (m_slots[slot]) m_slots[slot]->Run(samples + (slot >= kRightFirst ? 1 : 0), frameCount, 2);
  }
}

}  // namespace orlaquin

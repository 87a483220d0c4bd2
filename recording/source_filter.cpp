#include "recording/source_filter.h"

#include <bit>

namespace orlaquin {

namespace source_filter_sets {
namespace {
constexpr double FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
constexpr BiquadCoefficients FromBits(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2,
                                      std::uint32_t a1, std::uint32_t a2) {
  return {FromBits(b0), FromBits(b1), FromBits(b2), FromBits(a1), FromBits(a2)};
}
}  // namespace

const BiquadCoefficients kPhono1 =
    FromBits(0x3E666666, 0x3E6DAC76, 0x3D5841AE, 0x3F6A2B97, 0x3E29B2E5);
const BiquadCoefficients kPhono2 =
    FromBits(0x3F800000, 0xBF5F1D1D, 0xBD635E27, 0xBFDDAB4C, 0x3F3BD144);
const BiquadCoefficients kChrome =
    FromBits(0x3F19F1EE, 0xBF627D69, 0x3EA9DBED, 0xBFCBCA74, 0x3F23F764);
const BiquadCoefficients kBassShelf =
    FromBits(0x3F8417BC, 0xBF75FEDF, 0x00000000, 0xBF7E2E57, 0x00000000);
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

BiquadSection& BiquadSection::operator=(const BiquadSection& other) {
  m_c = other.m_c;
  m_x1 = m_x2 = m_y1 = m_y2 = 0;
  return *this;
}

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
  // The right channel gets copies, which start from silence like the originals.
  m_slots[kRightFirst] = m_slots[kLeftFirst];
  m_slots[kRightSecond] = m_slots[kLeftSecond];
}

bool SourceFilterBank::IsEmpty() const {
  for (const auto& slot : m_slots) {
    if (slot) return false;
  }
  return true;
}

void SourceFilterBank::Process(std::int16_t* samples, std::size_t sampleCount) {
  const std::size_t frameCount = sampleCount / 2;
  if (frameCount == 0) return;
  for (int slot = kLeftFirst; slot <= kRightSecond; ++slot) {
    if (m_slots[slot]) m_slots[slot]->Run(samples + (slot >= kRightFirst ? 1 : 0), frameCount, 2);
  }
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "dsp/source_mode.h"

namespace orlaquin {

// The five coefficients of a second-order section; the feedback terms a1 and a2 are subtracted.
struct BiquadCoefficients {
  double b0;
  double b1;
  double b2;
  double a1;
  double a2;
};

// The equalisation designs for 44100 Hz. The values were designed in single precision; they are
// built from their bit patterns so that every build filters with exactly the same numbers.
namespace source_filter_sets {
extern const BiquadCoefficients kPhono1;     // high-frequency correction of the phono curve
extern const BiquadCoefficients kPhono2;     // phono curve poles at 50.5 Hz and 2123 Hz
extern const BiquadCoefficients kChrome;     // treble shelf for chrome tape
extern const BiquadCoefficients kBassShelf;  // bass part of the phono curve alone
}  // namespace source_filter_sets

// One second-order recursive section working on 16-bit samples. The output is truncated toward
// zero, clipped to the 16-bit range and fed back in that form, so the state never holds more
// precision than the samples themselves.
// Step and Run run on the capture thread: real-time safe (no allocation, no lock, no I/O).
class BiquadSection {
 public:
  // A section of the given design, starting from silence. Copies and moves carry the state
  // along; a fresh section of the same design is made from Coefficients().
  explicit BiquadSection(const BiquadCoefficients& coefficients) : m_c(coefficients) {}

  // One filter step. Real-time safe.
  std::int16_t Step(std::int16_t x);

  // Filters every stride-th sample of count frames in place. Real-time safe.
  void Run(std::int16_t* samples, std::size_t frameCount, std::size_t stride);

  const BiquadCoefficients& Coefficients() const { return m_c; }

 private:
  friend class BiquadLane;
  friend class BiquadPair;

  BiquadCoefficients m_c;
  std::int16_t m_x1 = 0;
  std::int16_t m_x2 = 0;
  std::int16_t m_y1 = 0;
  std::int16_t m_y2 = 0;
};

// How SourceFilterBank::Process runs the sections: by default the fastest way the processor
// allows (both channels at once with SSE4.1, fused multiply-add where there is FMA), else one
// section after the other. Tests pick each in turn to check that all give the same samples; a
// choice the processor cannot run falls back to the next slower one.
enum class FilterPath { Fastest, PairsWithoutFma, SectionBySection };
void SetFilterPathForTests(FilterPath path);

// The source equalisation of an interleaved stereo 16-bit stream: up to two sections per channel
// in four slots (left first, left second, right first, right second).
// The bank is a plain value with no pointers and no heap memory, so a new bank can be built with
// SetMode on the user-interface thread and moved in whole between two pieces; one bank is used
// by one thread at a time.
// Process runs on the capture thread: real-time safe (no allocation, no lock, no I/O).
class SourceFilterBank {
 public:
  enum Slot { kLeftFirst = 0, kLeftSecond = 1, kRightFirst = 2, kRightSecond = 3 };

  SourceFilterBank() = default;

  // Replaces every section with those of the mode, all starting from silence, also when the mode
  // does not change. A mode other than Phono, ChromeTape or PhonoBass leaves the bank empty.
  // Not real-time safe in spirit (meant for the user-interface thread), though it allocates
  // nothing.
  void SetMode(SourceMode mode);

  // Filters sampleCount interleaved samples in place (left at even, right at odd positions). An
  // odd last sample belongs to no frame and is left as it is. Real-time safe.
  void Process(std::int16_t* samples, std::size_t sampleCount);

  bool IsEmpty() const;
  const std::optional<BiquadSection>& SlotSection(Slot slot) const { return m_slots[slot]; }

 private:
  std::array<std::optional<BiquadSection>, 4> m_slots;
};

}  // namespace orlaquin

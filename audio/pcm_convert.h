// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Format converters between integer PCM and the working float format (full scale +-1.0, where
// 1.0 is 32768 sixteen-bit steps). The primitives they are built on are in
// audio/pcm_primitives.h.

#include <cstdint>
#include <vector>

#include "audio/pcm_primitives.h"
#include "audio/wave_format.h"

namespace orlaquin {

// Turns integer PCM (8, 16, 24 or 32 bits, tag 1) into 32-bit float in the working scale (tag 3),
// mapping mono to many channels or many channels to mono on the way. It never resamples: a rate
// difference returns 0 before any work is done.
//
// A stored channel count, rate or block of 0 counts as 1. Buffers given to Convert are aligned for
// their sample type (any buffer from new, malloc or a vector is).
//
// Thread contract: one converter is used by one thread at a time; it keeps a scratch buffer
// between calls and is not safe to share.
class CPcmFmtConverter {
 public:
  CPcmFmtConverter();
  virtual ~CPcmFmtConverter();

  CPcmFmtConverter(const CPcmFmtConverter&) = delete;
  CPcmFmtConverter& operator=(const CPcmFmtConverter&) = delete;

  // Copies the 18-byte record (not its extension). True when the tag is 1 or 3; advisory only.
  bool SetInputFormat(const WAVEFORMATEX* format);
  bool SetOutputFormat(const WAVEFORMATEX* format);

  const WAVEFORMATEX& InputFormat() const { return m_input; }
  const WAVEFORMATEX& OutputFormat() const { return m_output; }

  // Converts srcBytes of input into dst (room for dstBytes) and returns the number of whole
  // frames written to dst; 0 means nothing usable was produced (unsupported pair of formats,
  // differing rates, a failed scratch allocation). src is left unchanged.
  //
  // Identical formats copy min(srcBytes, dstBytes) bytes and return them / input block. A
  // destination too small for everything gets the whole frames that fit.
  //
  // Real-time safe when channel counts and rates are equal (the capture path): it then writes
  // straight into dst, touches no scratch buffer and allocates nothing. A channel mapping grows a
  // scratch buffer to 4 x dstBytes (not real-time safe until it has reached that size once);
  // src and dst must then not overlap.
  std::uint32_t Convert(const void* src, std::uint32_t srcBytes, void* dst, std::uint32_t dstBytes);

 protected:
  WAVEFORMATEX m_input{};
  WAVEFORMATEX m_output{};

 private:
  // Converted samples when a channel mapping follows; 4 x dstBytes bytes, kept between calls.
  std::vector<float> m_scratch;
};

// Turns working-format floats (tag 3) back into integer PCM (16, 24 or 32 bits, tag 1) with
// symmetric saturation. Channel counts and rates are taken to be equal; it maps neither.
//
// Thread contract: as CPcmFmtConverter.
class CPcmFmtConvertLite : public CPcmFmtConverter {
 public:
  // Equal tags copy min(srcBytes, dstBytes) bytes and return them / output block. Float to
  // integer scales src in place by 32768 (src is not preserved), converts with clipping and
  // returns the frames written; only whole frames that fit in dstBytes are converted. Any other
  // pair returns 0.
  //
  // Real-time safe: no allocation, no lock, no I/O, no blocking.
  std::uint32_t Convert(void* src, std::uint32_t srcBytes, void* dst, std::uint32_t dstBytes);
};

}  // namespace orlaquin

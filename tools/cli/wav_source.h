// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/pcm_convert.h"
#include "audio/wave_format.h"
#include "audio/wave_reader.h"

namespace orlaquin::cli {

// An existing recording read in the capture format (16-bit stereo, 44100 Hz). Accepts integer
// PCM of 8, 16, 24 or 32 bits and 32-bit float, mono or stereo, at 44100 Hz; mono is spread to
// both channels and other widths are converted with the system's converters. A float sample that
// is no number (NaN) carries no sound and is read as 0, where the converters would clip it to
// full scale. The file is only read. One thread.
class WavSource {
 public:
  // Opens and checks the file; a CliError says what is wrong with it.
  explicit WavSource(const std::string& path);
  WavSource(const WavSource&) = delete;
  WavSource& operator=(const WavSource&) = delete;

  const WAVEFORMATEX& FileFormat() const { return m_format; }
  std::uint64_t FrameCount() const { return m_frameCount; }
  std::uint64_t FramesRead() const { return m_framesRead; }
  // Bytes at the end of the data that make no whole frame (and are left out).
  std::uint32_t TrailingBytes() const { return m_trailingBytes; }
  // Float samples read so far that were no number (NaN) and were read as silence.
  std::uint64_t NotANumberSamples() const { return m_notANumber; }

  // Reads up to `frameCount` frames in the capture format into `out` (4 bytes per frame) and
  // returns the frames read; 0 at the end. A read or conversion failure is a CliError.
  std::uint32_t Read(std::int16_t* out, std::uint32_t frameCount);

 private:
  const std::string m_path;
  CWaveReader m_reader;
  WAVEFORMATEX m_format{};
  std::uint64_t m_frameCount = 0;
  std::uint64_t m_framesRead = 0;
  std::uint32_t m_trailingBytes = 0;
  std::uint64_t m_notANumber = 0;
  bool m_passThrough = false;  // the file is in the capture format already
  CPcmFmtConverter m_toFloat;
  CPcmFmtConvertLite m_toPcm;
  std::vector<std::uint8_t> m_raw;
  std::vector<float> m_float;
};

}  // namespace orlaquin::cli

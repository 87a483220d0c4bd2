#pragma once

// Reading back what the recorder and the exporter wrote. Header-only: it needs the audio layer,
// which the test support library does not link.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/wave_reader.h"

namespace orlaquin::testing {

// The data chunk of the WAV file at `path`; a file that cannot be opened fails the test and
// gives no bytes.
inline std::vector<std::uint8_t> ReadWaveData(const std::filesystem::path& path) {
  CWaveReader reader;
  EXPECT_EQ(reader.Open(path.string()), S_OK) << path;
  std::uint64_t length = 0;
  reader.GetDataLength(&length);
  std::vector<std::uint8_t> data(length);
  if (length > 0) {
    EXPECT_EQ(reader.ReadAt(data.data(), 0, static_cast<std::int32_t>(length)), S_OK);
  }
  return data;
}

// The first 16-bit stereo frame of `d` that is not silent, or the frame count when all are.
inline std::size_t FirstSoundFrame(const std::vector<std::uint8_t>& d) {
  static constexpr std::size_t kFrameBytes = 4;
  static constexpr std::uint8_t kSilent[kFrameBytes] = {};
  const std::size_t frames = d.size() / kFrameBytes;
  std::size_t f = 0;
  while (f < frames && std::memcmp(d.data() + f * kFrameBytes, kSilent, kFrameBytes) == 0) ++f;
  return f;
}

}  // namespace orlaquin::testing

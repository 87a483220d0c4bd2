// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/wave_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/wave_format.h"
#include "audio/wave_reader.h"

namespace orlaquin::testing {

// Reading happens only when the data chunk has bytes, so an empty chunk gives an empty vector with
// no ReadAt call.
std::vector<std::uint8_t> ReadWaveData(const std::filesystem::path& path) {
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

WavFile ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  WavFile w;
  EXPECT_GE(bytes.size(), 44u) << path;
  // A file shorter than the 44-byte header fails the check above and returns an empty WavFile, so
  // the fixed offsets below never read past the end.
  if (bytes.size() < 44) return w;
  EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 8, "WAVEfmt ", 8));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 36, "data", 4));
  std::memcpy(&w.riffSize, bytes.data() + 4, 4);
  std::memcpy(&w.dataSize, bytes.data() + 40, 4);
  // The RIFF size counts every byte after its 8-byte prefix, and the data size every byte after
  // the header: a 1044-byte file must declare 1036 and 1000.
  EXPECT_EQ(w.riffSize, bytes.size() - 8);
  EXPECT_EQ(w.dataSize, bytes.size() - 44);
  w.data.assign(bytes.begin() + 44, bytes.end());
  return w;
}

std::size_t FirstSoundFrame(const std::vector<std::uint8_t>& d) {
  static constexpr std::uint8_t kSilent[kCaptureFrameBytes] = {};
  // A frame counts as silent only when all its bytes are zero; a trailing partial frame is dropped
  // by the division and never checked.
  const std::size_t frames = d.size() / kCaptureFrameBytes;
  std::size_t f = 0;
  while (f < frames &&
         std::memcmp(d.data() + f * kCaptureFrameBytes, kSilent, kCaptureFrameBytes) == 0) {
    ++f;
  }
  return f;
}

}  // namespace orlaquin::testing

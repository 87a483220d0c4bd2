// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading back what the recorder, the capture input and the exporter wrote.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orlaquin::testing {

// The data chunk of the WAV file at `path`; a file that cannot be opened fails the test and
// gives no bytes.
std::vector<std::uint8_t> ReadWaveData(const std::filesystem::path& path);

// A file in the writer's canonical 44-byte-header form, read whole.
struct WavFile {
  std::uint32_t riffSize = 0;
  std::uint32_t dataSize = 0;
  std::vector<std::uint8_t> data;
};

// Reads a file written by the WAV writer and checks (failing the test otherwise) that its header
// is the canonical one and describes the file exactly.
WavFile ReadWav(const std::string& path);

// The first 16-bit stereo frame of `d` that is not silent, or the frame count when all are.
std::size_t FirstSoundFrame(const std::vector<std::uint8_t>& d);

}  // namespace orlaquin::testing

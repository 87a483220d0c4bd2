// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the WAV reader as a file image and checks what it hands out: every
// byte of a successful ReadAt is written (no stale memory), nothing outside the range is, and
// the reported data never claims more than the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/wave_reader.h"

namespace {

using orlaquin::CMemoryByteSource;
using orlaquin::CWaveReader;
using orlaquin::S_OK;

constexpr std::int32_t kMaxCount = 4096;
constexpr std::size_t kGuard = 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads the same range twice over different fill patterns: a byte that ReadAt did not write
// shows up as a difference.
void ReadTwice(CWaveReader& reader, std::int64_t position, std::int32_t count,
               std::uint64_t dataLength) {
  std::vector<unsigned char> a(kMaxCount + 2 * kGuard, 0xA5);
  std::vector<unsigned char> b(kMaxCount + 2 * kGuard, 0x5A);
  const auto ra = reader.ReadAt(a.data() + kGuard, position, count);
  const auto rb = reader.ReadAt(b.data() + kGuard, position, count);
  Check(ra == rb);
  const std::size_t used = count > 0 ? static_cast<std::size_t>(count) : 0;
  for (std::size_t i = 0; i < kGuard; ++i) {
    Check(a[i] == 0xA5 && b[i] == 0x5A);
    Check(a[kGuard + used + i] == 0xA5 && b[kGuard + used + i] == 0x5A);
  }
  if (ra == S_OK) {
    Check(std::memcmp(a.data() + kGuard, b.data() + kGuard, used) == 0);
  } else {
    Check(ra == orlaquin::E_FAIL);
  }
  // Any range that starts inside the data, or before it while reaching it, must succeed.
  if (count >= 0 && position >= 0 && static_cast<std::uint64_t>(position) <= dataLength) {
    Check(ra == S_OK);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CWaveReader reader;
  if (reader.OpenSource(std::make_unique<CMemoryByteSource>(data, size)) != S_OK) {
    Check(reader.IsOpen() == orlaquin::S_FALSE);
    orlaquin::WAVEFORMATEX f{};
    Check(reader.GetFormat(&f) == orlaquin::E_FAIL);
    unsigned char byte = 0;
    Check(reader.ReadAt(&byte, 0, 1) == orlaquin::E_FAIL);
    return 0;
  }
  orlaquin::WAVEFORMATEXTENSIBLE ext{};
  ext.Format.cbSize = 22;
  std::uint32_t bits = 0;
  Check(reader.GetFormat(&ext.Format, &bits) == S_OK);
  orlaquin::WAVEFORMATEX plain{};
  Check(reader.GetFormat(&plain, nullptr) == S_OK);
  Check(plain.cbSize == 0 && plain.nBlockAlign != 0);

  std::uint64_t length = 0;
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;
  reader.GetDataLength(&length);
  reader.GetFrameCount(&frames);
  reader.GetSampleRate(&rate);
  Check(length + 20 <= size);  // at least "RIFF" + size + "WAVE" + two chunk headers precede it
  Check(frames == length / plain.nBlockAlign);

  const auto len = static_cast<std::int64_t>(length);
  const std::int64_t fixed[][2] = {{-100, 1000}, {0, kMaxCount}, {len - 10, 100}, {len, 64},
                                   {len + 1, 1}, {-2000, 1000},  {len / 2, 3},    {0, 0}};
  for (const auto& pc : fixed) ReadTwice(reader, pc[0], static_cast<std::int32_t>(pc[1]), length);

  // Positions and counts taken from the last bytes of the input.
  for (std::size_t i = 0; i + 4 <= size && i < 32; i += 4) {
    const std::uint8_t* p = data + size - 4 - i;
    const auto position = static_cast<std::int64_t>(static_cast<std::int16_t>(p[0] | p[1] << 8));
    const std::int32_t count = (p[2] | p[3] << 8) % (kMaxCount + 1) - (p[3] & 0x80 ? 8 : 0);
    ReadTwice(reader, position, count, length);
  }
  return 0;
}

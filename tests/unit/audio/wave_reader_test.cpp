// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/wave_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "tests/support/reference_count.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Appends v lowest byte first, the order RIFF size fields use; for example, 36 becomes 36, 0, 0,
// 0.
void PutLe32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so shorter tags must be padded, as in "fmt ".
void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Copies the first size bytes of a format structure as they lie in memory; 16 takes the plain
// fields without cbSize, and 40 takes a whole WAVEFORMATEXTENSIBLE.
Bytes FormatBytes(const void* format, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(format);
  return Bytes(p, p + size);
}

// A chunk with its size field (the content's length unless given) and its pad byte.
Bytes Chunk(const char* tag, const Bytes& content,
            std::uint32_t sizeField = std::numeric_limits<std::uint32_t>::max()) {
  // The maximum value is the default and stands for "use the content's length", so a size field of
  // exactly 0xFFFFFFFF cannot be asked for. Odd content gets a zero pad byte that the size field
  // does not count: 7 content bytes give 8 + 7 + 1 = 16 bytes.
  Bytes b;
  PutTag(b, tag);
  PutLe32(b, sizeField == std::numeric_limits<std::uint32_t>::max()
                 ? static_cast<std::uint32_t>(content.size())
                 : sizeField);
  b.insert(b.end(), content.begin(), content.end());
  if (content.size() % 2) b.push_back(0);
  return b;
}

// The RIFF size covers the form tag and every chunk, so it is always the file's length minus 8.
Bytes Riff(const std::vector<Bytes>& chunks, const char* form = "WAVE") {
  Bytes body;
  PutTag(body, form);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes file;
  PutTag(file, "RIFF");
  PutLe32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Byte i is (i * 13 + 1) mod 256; because 13 is odd the pattern only repeats every 256 bytes, so a
// read from a wrong offset shows up.
Bytes Ramp(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 13 + 1);
  return b;
}

// The tests below rely on this format being 44100 Hz, 176400 bytes per second and 4-byte blocks;
// kFmt16 is its 16-byte fmt body without cbSize.
constexpr WAVEFORMATEX kCapture = CaptureFormat();
const Bytes kFmt16 = FormatBytes(&kCapture, 16);

class WaveReaderTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's writable buffer; each
  // test gets its own directory, and TearDown removes it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orlaquin-reader-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The temporary ofstream is closed at the end of the statement, so the file is complete on disk
  // before the path is returned.
  std::string Put(const Bytes& bytes, const std::string& name = "in.wav") {
    const std::string path = (m_dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path m_dir;
};

// The result of GetDataLength is ignored, so a failing call reads as a length of 0.
std::uint64_t DataLength(CWaveReader& r) {
  std::uint64_t n = 0;
  r.GetDataLength(&n);
  return n;
}

TEST_F(WaveReaderTest, ReadsWhatTheWriterWrote) {
  const std::string path = (m_dir / "w.wav").string();
  const Bytes data = Ramp(300000);  // more than two reader buffers
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(path, CaptureFormat()), S_OK);
  writer.Write(data.data(), static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(writer.Close(), S_OK);

  CWaveReader reader;
  // IsOpen reports through S_OK and S_FALSE, not a bool.
  EXPECT_EQ(reader.IsOpen(), S_FALSE);
  ASSERT_EQ(reader.Open(path), S_OK);
  EXPECT_EQ(reader.IsOpen(), S_OK);
  WAVEFORMATEX f{};
  // A nonzero cbSize goes in first, so the comparison of the whole structure shows that GetFormat
  // also writes cbSize rather than leaving the caller's value.
  f.cbSize = 7;
  std::uint32_t bits = 0;
  ASSERT_EQ(reader.GetFormat(&f, &bits), S_OK);
  EXPECT_EQ(std::memcmp(&f, &kCapture, sizeof f), 0);
  // The second value is bits per second: 176400 bytes per second times 8.
  EXPECT_EQ(bits, 176400u * 8);
  EXPECT_EQ(DataLength(reader), data.size());
  std::uint32_t rate = 0;
  EXPECT_EQ(reader.GetSampleRate(&rate), S_OK);
  EXPECT_EQ(rate, 44100u);

  // Ranges that start and end inside and across the reader's buffer, small and large.
  const std::pair<std::int64_t, std::int32_t> ranges[] = {
      {0, 16}, {131000, 2000}, {131072, 1}, {5, 299995}, {299990, 10}, {100000, 131072}};
  // One reader serves every range, so anything buffered by one read must not leak into the next.
  for (const auto& [position, count] : ranges) {
    Bytes out(static_cast<std::size_t>(count));
    ASSERT_EQ(reader.ReadAt(out.data(), position, count), S_OK) << position;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + position)) << position;
  }
}

// One ReadAt call and its expected outcome; on S_OK the output is silenceBefore bytes of silence,
// then dataBytes of data, then silence up to count.
struct PadCase {
  const char* name;
  std::int64_t position;
  std::int32_t count;
  HRESULT result;
  std::int64_t silenceBefore;  // bytes of silence, then data from max(position, 0), then silence
  std::int64_t dataBytes;
};

TEST_F(WaveReaderTest, ReadAtPadsWithSilenceOutsideTheData) {
  // The data is 1000 bytes. A read starting exactly at its end still succeeds with all silence,
  // but one byte later fails; a range that only touches position 0 from below succeeds, while one
  // wholly before it fails. For example, "before the start" (-100, 1000) gives 100 silent bytes,
  // then data bytes 0 to 899.
  const PadCase cases[] = {
      {"before the start", -100, 1000, S_OK, 100, 900},
      {"10 past the end", 990, 20, S_OK, 0, 10},
      {"exactly at the end", 1000, 64, S_OK, 0, 0},
      {"one past the end", 1001, 64, E_FAIL, 0, 0},
      {"wholly before", -2000, 1000, E_FAIL, 0, 0},
      {"ending at the start", -1000, 1000, S_OK, 1000, 0},
      {"both sides", -10, 1020, S_OK, 10, 1000},
      {"negative count", 0, -1, E_FAIL, 0, 0},
      {"most negative position", std::numeric_limits<std::int64_t>::min(), 10, E_FAIL, 0, 0},
      {"beyond 32-bit offsets", std::int64_t{1} << 32, 10, E_FAIL, 0, 0},
  };
  const Bytes data = Ramp(1000);
  // Silence is the midpoint 128 for unsigned 8-bit data and 0 for signed 16-bit data, so padding
  // must follow the format.
  for (const int bits : {8, 16}) {
    // Fields are: PCM tag, mono, 8000 Hz, 8000 bytes per second, 1-byte blocks, 8 bits, no extra
    // bytes.
    const WAVEFORMATEX f = bits == 8 ? WAVEFORMATEX{1, 1, 8000, 8000, 1, 8, 0} : CaptureFormat();
    const unsigned char silence = bits == 8 ? 128 : 0;
    CWaveReader reader;
    ASSERT_EQ(reader.Open(Put(Riff({Chunk("fmt ", FormatBytes(&f, 16)), Chunk("data", data)}))),
              S_OK);
    for (const PadCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bits) + "-bit");
      const std::size_t count = c.count > 0 ? static_cast<std::size_t>(c.count) : 0;
      // Four 0xEE guard bytes on each side show that nothing is written outside the range; a
      // failing call must leave all of out untouched, since expected stays all 0xEE then.
      Bytes out(count + 8, 0xEE);
      ASSERT_EQ(reader.ReadAt(out.data() + 4, c.position, c.count), c.result);
      Bytes expected(count + 8, 0xEE);
      if (c.result == S_OK) {
        std::fill(expected.begin() + 4, expected.end() - 4, silence);
        // For "both sides" (-10, 1020): all 1020 bytes become silence, then data bytes 0 to 999
        // land after the 10 leading silent bytes, leaving 10 silent bytes at the end.
        std::copy_n(data.begin() + std::max<std::int64_t>(c.position, 0), c.dataBytes,
                    expected.begin() + 4 + c.silenceBefore);
      }
      EXPECT_EQ(out, expected);
    }
  }
}

TEST_F(WaveReaderTest, ExtensibleFormatIsMappedForPlainCallers) {
  struct Case {
    GUID subFormat;
    std::uint16_t plainTag;
  };
  const Case cases[] = {{KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_PCM},
                        {KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT},
                        {GUID{0x1234, 0, 0, {}}, WAVE_FORMAT_EXTENSIBLE}};
  for (const Case& c : cases) {
    WAVEFORMATEXTENSIBLE stored{};
    // Three channels, 48000 Hz, 24 bits, 9-byte blocks, and cbSize 22 for the extensible part.
    stored.Format = {WAVE_FORMAT_EXTENSIBLE, 3, 48000, 48000 * 9, 9, 24, 22};
    stored.wValidBitsPerSample = 24;
    stored.dwChannelMask = 7;
    stored.SubFormat = c.subFormat;
    CWaveReader reader;
    ASSERT_EQ(
        reader.Open(Put(Riff({Chunk("fmt ", FormatBytes(&stored, 40)), Chunk("data", Ramp(90))}))),
        S_OK);
    // A caller whose cbSize leaves no extra room gets the plain tag and a cbSize of 0.
    WAVEFORMATEX plain{};
    ASSERT_EQ(reader.GetFormat(&plain), S_OK);
    EXPECT_EQ(plain.wFormatTag, c.plainTag);
    EXPECT_EQ(plain.cbSize, 0);
    EXPECT_EQ(plain.nChannels, 3);
    WAVEFORMATEXTENSIBLE full{};
    // A caller declaring 22 bytes of room gets the full 40-byte structure back byte for byte.
    full.Format.cbSize = 22;
    ASSERT_EQ(reader.GetFormat(&full.Format), S_OK);
    EXPECT_EQ(std::memcmp(&full, &stored, sizeof full), 0);
    std::uint64_t frames = 0;
    reader.GetFrameCount(&frames);
    // 90 data bytes divided by 9-byte blocks gives 10 frames.
    EXPECT_EQ(frames, 10u);
  }
}

// Frames come from the block size alone: 1000 bytes divided by 4 gives 250, even with a rate of 0.
TEST_F(WaveReaderTest, CountsFramesAndReportsAMissingRate) {
  WAVEFORMATEX f = CaptureFormat();
  f.nSamplesPerSec = 0;
  CWaveReader reader;
  ASSERT_EQ(reader.Open(Put(Riff({Chunk("fmt ", FormatBytes(&f, 16)), Chunk("data", Ramp(1000))}))),
            S_OK);
  std::uint64_t frames = 0;
  EXPECT_EQ(reader.GetFrameCount(&frames), S_OK);
  EXPECT_EQ(frames, 250u);
  std::uint32_t rate = 0;
  EXPECT_EQ(reader.GetSampleRate(&rate), E_FAIL);
  // On a zero rate, GetSampleRate fails yet stores 1 rather than 0.
  EXPECT_EQ(rate, 1u);
}

// Every case must fail to open, leave the reader closed, and make GetFormat and ReadAt fail as
// well.
TEST_F(WaveReaderTest, RejectsFilesWithoutTheNeededChunks) {
  const Bytes data = Chunk("data", Ramp(8));
  const Bytes fmt = Chunk("fmt ", kFmt16);
  WAVEFORMATEX noBlock = CaptureFormat();
  noBlock.nBlockAlign = 0;
  const std::pair<const char*, Bytes> cases[] = {
      {"not WAVE", Riff({fmt, data}, "AVI ")},
      {"no fmt", Riff({data})},
      {"no data", Riff({fmt, Chunk("LIST", Ramp(4))})},
      {"data before fmt", Riff({data, fmt})},
      {"empty fmt", Riff({Chunk("fmt ", {}), data})},
      {"block 0", Riff({Chunk("fmt ", FormatBytes(&noBlock, 16)), data})},
      {"fmt larger than the file", Riff({Chunk("fmt ", kFmt16, 0x7FFFFFF0), data})},
      {"fmt cut short", Riff({Chunk("fmt ", Bytes(kFmt16.begin(), kFmt16.begin() + 10), 16)})},
      {"data past the RIFF end",
       [&] {
         Bytes b = Riff({fmt, data});
         // Byte 4 is the low byte of the RIFF size; 4 + 24 covers "WAVE" plus the fmt chunk's
         // 8-byte header and 16-byte body. The original size, 44, fits in that byte, so the higher
         // bytes are already zero.
         b[4] = 4 + 24;  // RIFF covers "WAVE" and the fmt chunk only
         return b;
       }()},
      {"empty file", {}},
      {"not RIFF", Bytes(64, 'x')},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    CWaveReader reader;
    EXPECT_EQ(reader.Open(Put(bytes)), E_FAIL);
    EXPECT_EQ(reader.IsOpen(), S_FALSE);
    WAVEFORMATEX f{};
    EXPECT_EQ(reader.GetFormat(&f), E_FAIL);
    unsigned char b = 0;
    EXPECT_EQ(reader.ReadAt(&b, 0, 1), E_FAIL);
  }
  CWaveReader missing;
  // A path that does not exist fails in the same way.
  EXPECT_EQ(missing.Open((m_dir / "missing.wav").string()), E_FAIL);
}

// JUNK and the first LIST hold an odd number of bytes, so their pad bytes must be skipped to find
// the next tag.
TEST_F(WaveReaderTest, SkipsOtherChunksAndTheirPadBytes) {
  const Bytes data = Ramp(7);  // odd: a pad byte follows
  CWaveReader reader;
  ASSERT_EQ(
      reader.Open(Put(Riff({Chunk("JUNK", Ramp(3)), Chunk("fmt ", kFmt16), Chunk("LIST", Ramp(5)),
                            Chunk("fact", Ramp(4)), Chunk("data", data), Chunk("LIST", Ramp(9))}))),
      S_OK);
  // The length is the size field's 7, not 8 with the pad.
  EXPECT_EQ(DataLength(reader), 7u);
  Bytes out(8);
  ASSERT_EQ(reader.ReadAt(out.data(), 0, 8), S_OK);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), data);
  EXPECT_EQ(out[7], 0);  // silence, not the pad byte or the next chunk
}

// The data chunk's size field claims 1000000 bytes while only 100 follow.
TEST_F(WaveReaderTest, SizeFieldClaimingMoreThanPresentIsCutToWhatIsThere) {
  const Bytes data = Ramp(100);
  Bytes file = Riff({Chunk("fmt ", kFmt16), Chunk("data", data, 1000000)});
  CWaveReader reader;
  ASSERT_EQ(reader.Open(Put(file)), S_OK);
  EXPECT_EQ(DataLength(reader), 100u);
  Bytes out(200, 0xEE);
  ASSERT_EQ(reader.ReadAt(out.data(), 0, 200), S_OK);
  Bytes expected(200, 0);
  std::copy(data.begin(), data.end(), expected.begin());
  EXPECT_EQ(out, expected);
  // With the length cut to 100, position 101 is one past the end and fails.
  EXPECT_EQ(reader.ReadAt(out.data(), 101, 10), E_FAIL);
}

// A file cut at any byte either fails to open or opens with exactly the data bytes it holds.
TEST_F(WaveReaderTest, FileCutAtEveryOffset) {
  // The file is 12 (RIFF and WAVE) + 24 (fmt) + 14 (LIST with pad) + 8 (data header) + 40 = 98
  // bytes, so dataStart is 58.
  const Bytes data = Ramp(40);
  const Bytes whole = Riff({Chunk("fmt ", kFmt16), Chunk("LIST", Ramp(5)), Chunk("data", data)});
  const std::size_t dataStart = whole.size() - data.size();
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    CWaveReader reader;
    // The source holds only the first cut bytes, held in memory, so no file is involved.
    const HRESULT hr = reader.OpenSource(std::make_unique<CMemoryByteSource>(whole.data(), cut));
    // Any cut before byte 58 leaves the data header incomplete; a cut at exactly 58 opens with no
    // data at all.
    if (cut < dataStart) {
      EXPECT_EQ(hr, E_FAIL);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    const std::size_t present = cut - dataStart;
    EXPECT_EQ(DataLength(reader), present);
    // 48 is more than the 40 data bytes, so the tail is always padding.
    Bytes out(48, 0xEE);
    ASSERT_EQ(reader.ReadAt(out.data(), 0, 48), S_OK);
    Bytes expected(48, 0);
    std::copy_n(data.begin(), present, expected.begin());
    EXPECT_EQ(out, expected);
  }
}

TEST_F(WaveReaderTest, FileThatShrinksAfterOpenGivesSilenceNotStaleBytes) {
  const Bytes data = Ramp(300000);  // larger than the reader's buffer
  const std::string path = Put(Riff({Chunk("fmt ", kFmt16), Chunk("data", data)}));
  CWaveReader reader;
  ASSERT_EQ(reader.Open(path), S_OK);
  // Keeps the 44-byte header and only 200000 of the 300000 data bytes the reader measured at Open.
  fs::resize_file(path, 44 + 200000);
  for (const std::int32_t count : {400, 200000}) {  // through the buffer, and past it
    SCOPED_TRACE(count);
    Bytes out(static_cast<std::size_t>(count), 0xEE);
    // The range lies within the length found at Open, yet the call fails; the 200 bytes still
    // present are delivered, and the rest is zeros.
    EXPECT_EQ(reader.ReadAt(out.data(), 199800, count), E_FAIL);
    Bytes expected(out.size(), 0);
    std::copy_n(data.begin() + 199800, 200, expected.begin());
    EXPECT_TRUE(out == expected);
  }
}

TEST_F(WaveReaderTest, ReferenceCountingAndInterfaceQueries) {
  const auto reader = ComPtr<CWaveReader>::Make();
  // Binding a reference takes no count, so reader still holds the only reference.
  IPcmReader& pcm = *reader;
  testing::ExpectCountedWithoutInterfaces(pcm);
  // The last reference destroys it; AddressSanitizer reports a leak otherwise.
}

}  // namespace
}  // namespace orlaquin

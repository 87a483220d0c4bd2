// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files travel both ways between this program and sox: what CWaveWriter writes, sox reads
// with the same format and samples; what sox writes (plain, float, extensible, with extra
// chunks), CWaveReader reads with the right format and data bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Runs a command (the test's own temporary paths only) and returns its standard output.
std::string RunCommand(const std::string& command) {
  std::string out;
  // Standard error goes to /dev/null, so only standard output reaches the pipe; if popen itself
  // fails, the empty string comes back and no test failure is recorded.
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  // A command that exits nonzero or dies by a signal records a non-fatal failure naming the
  // command, yet whatever it printed is still returned.
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

Bytes ReadAll(const std::string& path) {
  // A file that cannot be opened yields an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  // The stream is a temporary, so the file is flushed and closed at the end of this one statement.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  // Little-endian read of four bytes from offset `at`; the top byte is cast first so that shifting
  // it by 24 cannot overflow an int. Example: bytes 24 00 00 00 give 36.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class SoxRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tools must be on the PATH; without them every test here is skipped rather than failed.
    if (std::system("command -v sox >/dev/null && command -v soxi >/dev/null") != 0) {
      GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
    }
    std::string pattern = (fs::temp_directory_path() / "orlaquin-sox-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place inside the string's buffer, so afterwards `pattern`
    // names the directory it created.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }
  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

struct WriterCase {
  const char* name;
  WAVEFORMATEX format;
  const char* soxEncoding;  // as soxi -e reports it
};

TEST_F(SoxRoundTrip, SoxReadsWhatTheWriterWrote) {
  const WriterCase cases[] = {
      {"capture", CaptureFormat(), "Signed Integer PCM"},
      {"u8 mono", {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0}, "Unsigned Integer PCM"},
      {"s24 stereo", {WAVE_FORMAT_PCM, 2, 48000, 288000, 6, 24, 0}, "Signed Integer PCM"},
      {"s32 mono", {WAVE_FORMAT_PCM, 1, 96000, 384000, 4, 32, 0}, "Signed Integer PCM"},
      {"float", FloatFormatFor(CaptureFormat()), "Floating Point PCM"},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WAVEFORMATEX& f = c.format;
    // 0.25 s of noise-like bytes; float samples are kept finite and within full scale.
    Bytes data(f.nAvgBytesPerSec / 4);
    // A fixed linear congruential generator seeded with 1, so every run writes the same bytes;
    // each byte is bits 16 to 23 of the new state.
    std::uint32_t state = 1;
    for (auto& b : data) {
      state = state * 1103515245u + 12345u;
      b = static_cast<unsigned char>(state >> 16);
    }
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
      // Each 4-byte float slot is rebuilt from its own first two bytes, read as a signed 16-bit
      // sample and divided by 32768, so every value lies in [-1, 1). Example: bytes 00 80 give
      // -32768, which becomes -1.0.
      for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
        const float v =
            static_cast<float>(static_cast<std::int16_t>(data[i] | data[i + 1] << 8)) / 32768.0f;
        std::memcpy(&data[i], &v, 4);
      }
    }
    const std::string wav = PathOf("w.wav");
    CWaveWriter writer;
    ASSERT_EQ(writer.Open(wav, f), S_OK);
    // Written in pieces of at most 1764 bytes, so the writer sees many Write calls; the last piece
    // takes whatever remains.
    for (std::size_t at = 0; at < data.size(); at += 1764) {
      writer.Write(data.data() + at,
                   static_cast<std::uint32_t>(std::min<std::size_t>(1764, data.size() - at)));
    }
    ASSERT_EQ(writer.Close(), S_OK);

    std::string info;  // soxi answers one question per run
    // Each soxi run prints one answer ending in a newline, so the six runs concatenate to type,
    // rate, channels, bits, sample count per channel and encoding, in that order.
    for (const char* option : {"-t", "-r", "-c", "-b", "-s", "-e"}) {
      info += RunCommand(std::string("soxi ") + option + " '" + wav + "'");
    }
    // The sample count soxi reports is counted per channel, so it is compared with the number of
    // whole blocks, data size over nBlockAlign.
    const std::string expected =
        "wav\n" + std::to_string(f.nSamplesPerSec) + "\n" + std::to_string(f.nChannels) + "\n" +
        std::to_string(f.wBitsPerSample) + "\n" + std::to_string(data.size() / f.nBlockAlign) +
        "\n" + c.soxEncoding + "\n";
    EXPECT_EQ(info, expected);
    const std::string raw = PathOf("w.raw");
    // Decoding to raw must give back the written bytes exactly, which holds only if sox took the
    // header's format as written.
    RunCommand("sox '" + wav + "' -t raw '" + raw + "'");
    EXPECT_TRUE(ReadAll(raw) == data);
    // Removed so that the next case writes to a fresh w.wav.
    fs::remove(wav);
  }
}

struct SoxCase {
  const char* name;
  const char* soxOptions;   // channels, bits, encoding
  std::uint16_t storedTag;  // in the file sox wrote
  WAVEFORMATEX plain;       // what GetFormat reports to a plain caller
};

TEST_F(SoxRoundTrip, ReaderReadsWhatSoxWrote) {
  const SoxCase cases[] = {
      {"u8", "-c 1 -b 8 -e unsigned-integer", WAVE_FORMAT_PCM, {1, 1, 44100, 44100, 1, 8, 0}},
      {"s16", "-c 2 -b 16", WAVE_FORMAT_PCM, CaptureFormat()},
      {"s24", "-c 2 -b 24", WAVE_FORMAT_EXTENSIBLE, {1, 2, 44100, 264600, 6, 24, 0}},
      {"s32",
       "-c 1 -b 32 -e signed-integer",
       WAVE_FORMAT_EXTENSIBLE,
       {1, 1, 44100, 176400, 4, 32, 0}},
      {"f32", "-c 2 -b 32 -e floating-point", WAVE_FORMAT_IEEE_FLOAT,
       FloatFormatFor(CaptureFormat())},
      {"s16 x3", "-c 3 -b 16", WAVE_FORMAT_EXTENSIBLE, {1, 3, 44100, 264600, 6, 16, 0}},
      {"f32 x3",
       "-c 3 -b 32 -e floating-point",
       WAVE_FORMAT_IEEE_FLOAT,
       {3, 3, 44100, 529200, 12, 32, 0}},
  };
  // sox writes the extensible form for integers wider than 16 bits or with more than two
  // channels, never for float.
  for (const SoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = PathOf("s.wav");
    const std::string raw = PathOf("s.raw");
    // sox -n reads no input; synth makes 0.3 s of three mixed sines, and gain -1 lowers them by 1
    // dB, written with the case's channels, bits and encoding.
    RunCommand(std::string("sox -n -r 44100 ") + c.soxOptions + " '" + wav +
               "' synth 0.3 sine 440 sine 1000 sine 3000 gain -1");
    RunCommand("sox '" + wav + "' -t raw '" + raw + "'");
    const Bytes file = ReadAll(wav);
    const Bytes data = ReadAll(raw);
    ASSERT_GE(file.size(), 22u);
    // Bytes 20 and 21 of a header whose fmt chunk comes right after RIFF/WAVE hold the format tag,
    // so each case is checked to really test the header form it names.
    ASSERT_EQ(file[20] | file[21] << 8, c.storedTag) << "sox wrote another header than assumed";

    CWaveReader reader;
    ASSERT_EQ(reader.Open(wav), S_OK);
    WAVEFORMATEX f{};
    ASSERT_EQ(reader.GetFormat(&f), S_OK);
    // memcmp compares the whole struct, cbSize included, so a plain caller must get cbSize 0 and
    // the simple tag even when the file stores the extensible form.
    EXPECT_EQ(std::memcmp(&f, &c.plain, sizeof f), 0)
        << "tag " << f.wFormatTag << " channels " << f.nChannels << " block " << f.nBlockAlign;
    if (c.storedTag == WAVE_FORMAT_EXTENSIBLE) {
      WAVEFORMATEXTENSIBLE ext{};
      // With cbSize set to 22 beforehand, the test expects GetFormat to fill the extensible form:
      // its tag, cbSize 22 and the SubFormat matching the plain tag.
      ext.Format.cbSize = 22;
      ASSERT_EQ(reader.GetFormat(&ext.Format), S_OK);
      EXPECT_EQ(ext.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
      EXPECT_EQ(ext.Format.cbSize, 22);
      EXPECT_EQ(ext.SubFormat, c.plain.wFormatTag == WAVE_FORMAT_PCM
                                   ? KSDATAFORMAT_SUBTYPE_PCM
                                   : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    }
    std::uint64_t length = 0;
    reader.GetDataLength(&length);
    ASSERT_EQ(length, data.size());
    Bytes out(data.size());
    // The whole data chunk is read from offset 0 in one call, its size narrowed to the int32 count
    // ReadAt takes.
    ASSERT_EQ(reader.ReadAt(out.data(), 0, static_cast<std::int32_t>(out.size())), S_OK);
    EXPECT_TRUE(out == data);
  }
}

// sox writes no LIST chunk into WAV files, so one is put between "fmt " and "data" of a sox file
// by hand: odd-sized, with its pad byte, as tagging tools write them.
TEST_F(SoxRoundTrip, ReaderSkipsAListChunkBetweenFormatAndData) {
  const std::string wav = PathOf("plain.wav");
  RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.2 sine 440");
  const Bytes plain = ReadAll(wav);
  // The splice depends on sox's 44-byte canonical header: 12 bytes of RIFF header and a 24-byte
  // fmt chunk put the data id at offset 36.
  ASSERT_EQ(std::string(plain.begin() + 36, plain.begin() + 40), "data");
  // The payload is 17 bytes: INFO, the ICMT id, its little-endian size 5 and the five letters; the
  // explicit length keeps the embedded zero bytes.
  const std::string info("INFOICMT\x05\0\0\0hello", 17);
  Bytes list = {'L', 'I', 'S', 'T', 17, 0, 0, 0};
  list.insert(list.end(), info.begin(), info.end());
  // An odd chunk size takes one pad byte so the next chunk starts at an even offset; the pad is
  // left out of the stated size 17.
  list.push_back(0);  // pad
  Bytes tagged(plain.begin(), plain.begin() + 36);
  tagged.insert(tagged.end(), list.begin(), list.end());
  tagged.insert(tagged.end(), plain.begin() + 36, plain.end());
  // The RIFF size grows by the whole inserted chunk, 8 header bytes + 17 + 1 pad = 26, and is
  // written back little-endian at offset 4.
  const std::uint32_t riffSize = Le32(plain, 4) + static_cast<std::uint32_t>(list.size());
  for (int i = 0; i < 4; ++i) tagged[4 + i] = static_cast<unsigned char>(riffSize >> (8 * i));
  const std::string listed = PathOf("listed.wav");
  WriteAll(listed, tagged);
  // sox agrees that the hand-made file is sound.
  EXPECT_EQ(RunCommand("soxi -s '" + listed + "'"), RunCommand("soxi -s '" + wav + "'"));

  CWaveReader reader;
  ASSERT_EQ(reader.Open(listed), S_OK);
  // The expected samples are everything after the 44-byte header of the untouched file, and the
  // reader must find them past the LIST chunk.
  const Bytes data(plain.begin() + 44, plain.end());
  std::uint64_t length = 0;
  reader.GetDataLength(&length);
  ASSERT_EQ(length, data.size());
  Bytes out(data.size());
  ASSERT_EQ(reader.ReadAt(out.data(), 0, static_cast<std::int32_t>(out.size())), S_OK);
  EXPECT_TRUE(out == data);
}

}  // namespace
}  // namespace orlaquin

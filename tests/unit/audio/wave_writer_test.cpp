// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/wave_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Waits = std::vector<std::chrono::milliseconds>;

// The top byte is widened to 32 bits before shifting, because a byte of 128 or more shifted by 24
// would overflow int.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t Le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Copies the elements' bytes in host order.
template <class T>
Bytes AsBytes(const std::vector<T>& v) {
  Bytes b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}
template <class T>
std::vector<T> FromBytes(const Bytes& b, std::size_t offset) {
  std::vector<T> v((b.size() - offset) / sizeof(T));
  std::memcpy(v.data(), b.data() + offset, v.size() * sizeof(T));
  return v;
}

class WaveWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orlaquin-writer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_path = (m_dir / "out.wav").string();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A missing file yields an empty vector.
  Bytes FileBytes() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Assumes the 44-byte header the writer produces; a shorter file yields no data.
  Bytes DataBytes() const {
    const Bytes file = FileBytes();
    return file.size() < 44 ? Bytes() : Bytes(file.begin() + 44, file.end());
  }

  // Writes `data` in pieces of at most 1764 bytes (10 ms of the capture format) and closes.
  template <class Writer>
  void WriteAndClose(Writer& writer, const WAVEFORMATEX& format, const Bytes& data) {
    ASSERT_EQ(writer.Open(m_path, format), S_OK);
    // 1764 bytes is one hundredth of 176400 bytes per second.
    for (std::size_t at = 0; at < data.size(); at += 1764) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(1764, data.size() - at));
      writer.Write(data.data() + at, n);
    }
    // Installed after the writes and before Close, so every wait that Close asks for is recorded
    // in m_waits.
    writer.SetReleaseWait([this](std::chrono::milliseconds d) { m_waits.push_back(d); });
    ASSERT_EQ(writer.Close(), S_OK);
  }

  fs::path m_dir;
  std::string m_path;
  Waits m_waits;
};

TEST_F(WaveWriterTest, OpenThenCloseGivesTheCanonicalEmptyFile) {
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
  ASSERT_EQ(writer.Close(), S_OK);
  // RIFF size 36 = 44 - 8; fmt size 16; tag 1; 2 channels; 0xAC44 = 44100 Hz; 0x2B110 = 176400
  // bytes per second; 4-byte blocks; 16 bits; data size 0.
  const Bytes expected = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                          'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                          2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                          0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
  EXPECT_EQ(FileBytes(), expected);
}

TEST_F(WaveWriterTest, CloseWritesFinalSizesAndKeepsTheData) {
  Bytes data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  CWaveWriter writer;
  WriteAndClose(writer, CaptureFormat(), data);
  const Bytes file = FileBytes();
  // 44 header bytes plus 1000 data bytes; the RIFF size 1036 is 1044 - 8.
  ASSERT_EQ(file.size(), 1044u);
  EXPECT_EQ(Le32(file, 4), 1036u);
  EXPECT_EQ(Le32(file, 40), 1000u);
  EXPECT_EQ(Bytes(file.begin() + 44, file.end()), data);
  // Nothing else holds the file, so Close asks for no waits.
  EXPECT_TRUE(m_waits.empty());
}

TEST_F(WaveWriterTest, ReportsBytesAndWholeSeconds) {
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
  const Bytes chunk(176399);
  std::uint32_t seconds = 99;
  std::uint64_t bytes = 0;
  // Write returns the running total of bytes taken, not the size of this piece.
  EXPECT_EQ(writer.Write(chunk.data(), 176399), 176399u);
  EXPECT_EQ(writer.GetSeconds(&seconds), S_OK);
  // 176399 bytes at 176400 per second is under one second, and seconds are whole, so this is 0.
  EXPECT_EQ(seconds, 0u);
  EXPECT_EQ(writer.Write(chunk.data(), 1), 176400u);
  EXPECT_EQ(writer.GetSeconds(&seconds), S_OK);
  EXPECT_EQ(seconds, 1u);
  EXPECT_EQ(writer.GetBytesWritten(&bytes), S_OK);
  EXPECT_EQ(bytes, 176400u);

  CWaveWriter noRate;
  WAVEFORMATEX f = CaptureFormat();
  f.nAvgBytesPerSec = 0;
  ASSERT_EQ(noRate.Open((m_dir / "b.wav").string(), f), S_OK);
  // With no byte rate, GetSeconds fails and stores 0.
  EXPECT_EQ(noRate.GetSeconds(&seconds), E_FAIL);
  EXPECT_EQ(seconds, 0u);
}

TEST_F(WaveWriterTest, FormatChunkIsAlwaysSixteenBytes) {
  WAVEFORMATEX f = FloatFormatFor(CaptureFormat());
  // Even with cbSize 22, the fmt chunk stays 16 bytes and the file is 44 bytes long.
  f.cbSize = 22;
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(m_path, f), S_OK);
  ASSERT_EQ(writer.Close(), S_OK);
  const Bytes file = FileBytes();
  ASSERT_EQ(file.size(), 44u);
  EXPECT_EQ(Le32(file, 16), 16u);
  EXPECT_EQ(Le16(file, 20), WAVE_FORMAT_IEEE_FLOAT);
  // Float stereo: 8-byte blocks of 32-bit samples.
  EXPECT_EQ(Le16(file, 32), 8);
  EXPECT_EQ(Le16(file, 34), 32);
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
}

TEST_F(WaveWriterTest, AbandonedWriterLeavesTheProvisionalHeader) {
  {
    CWaveWriter writer;
    ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
    const Bytes data(400);
    writer.Write(data.data(), 400);
  }
  const Bytes file = FileBytes();
  // Dropping the writer without Close leaves the 400 data bytes on disk, but the header keeps its
  // provisional sizes: RIFF 36 and data 0.
  EXPECT_EQ(file.size(), 444u);
  EXPECT_EQ(Le32(file, 4), 36u);
  EXPECT_EQ(Le32(file, 40), 0u);
}

TEST_F(WaveWriterTest, OpenFailureIsEFail) {
  CWaveWriter missingDir;
  EXPECT_EQ(missingDir.Open((m_dir / "no" / "x.wav").string(), CaptureFormat()), E_FAIL);
  // Close after a failed Open also fails.
  EXPECT_EQ(missingDir.Close(), E_FAIL);
  CWaveWriter fullDisk;  // the header cannot be written
  // /dev/full accepts the open, but every write to it fails, so writing the header fails.
  EXPECT_EQ(fullDisk.Open("/dev/full", CaptureFormat()), E_FAIL);
  CWaveWriter first;
  ASSERT_EQ(first.Open(m_path, CaptureFormat()), S_OK);
  CWaveWriter second;  // no sharing
  // The first writer still has the path open, so a second Open of the same path fails.
  EXPECT_EQ(second.Open(m_path, CaptureFormat()), E_FAIL);
}

TEST_F(WaveWriterTest, WriteBeyondTheSizeLimitIsRefusedWhole) {
  // 0xFFFFFFFF minus the 36 header bytes that the RIFF size counts after its own field gives
  // 4294967259.
  EXPECT_EQ(CWaveWriter().RemainingDataCapacity(), 4294967259u);  // RIFF size 0xFFFFFFFF
  // Caps the data at 1000 bytes.
  CWaveWriter writer(1000);
  ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
  const Bytes data(1000, 0x11);
  writer.Write(data.data(), 600);
  try {
    // 600 + 401 exceeds 1000, so the whole piece is refused and none of it reaches the file, which
    // stays at 44 + 600 = 644 bytes.
    writer.Write(data.data(), 401);
    ADD_FAILURE() << "a write past the limit was accepted";
  } catch (const CFileError& e) {
    EXPECT_EQ(e.ErrorNumber(), EFBIG);
    EXPECT_EQ(e.Operation(), "write");
  }
  EXPECT_EQ(writer.RemainingDataCapacity(), 400u);
  EXPECT_EQ(fs::file_size(m_path), 644u);
  // Exactly 400 bytes still fit, bringing the total to 1000.
  EXPECT_EQ(writer.Write(data.data(), 400), 1000u);
  EXPECT_EQ(writer.RemainingDataCapacity(), 0u);
  EXPECT_THROW(writer.Write(data.data(), 1), CFileError);
  writer.SetReleaseWait([](std::chrono::milliseconds) {});
  ASSERT_EQ(writer.Close(), S_OK);
  const Bytes file = FileBytes();
  EXPECT_EQ(Le32(file, 4), 1036u);
  EXPECT_EQ(Le32(file, 40), 1000u);
}

// Sets a file-size limit for the process (and ignores the signal it would send) while alive.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the
  // process; the destructor restores the old limit and handler.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    // Only the soft limit is lowered, so the destructor can raise it back without privilege.
    limit.rlim_cur = bytes;
    m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  bool Ok() const { return m_ok; }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int);
  bool m_ok;
};

TEST_F(WaveWriterTest, FailedWriteRaisesAndCountsOnlyCompletedWrites) {
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
  const Bytes data(1000, 0x22);
  {
    FileSizeLimit limit(44 + 1002);  // the second write gets 2 bytes in, then fails
    ASSERT_TRUE(limit.Ok());
    // This reaches file offset 1044, which leaves 2 bytes of room for the next write.
    writer.Write(data.data(), 1000);
    try {
      writer.Write(data.data(), 100);
      ADD_FAILURE() << "the write past the file-size limit succeeded";
    } catch (const CFileError& e) {
      EXPECT_EQ(e.ErrorNumber(), EFBIG);
      EXPECT_EQ(e.Path(), m_path);
    }
  }
  std::uint64_t bytes = 0;
  writer.GetBytesWritten(&bytes);
  // Only the write that completed is counted.
  EXPECT_EQ(bytes, 1000u);
  EXPECT_EQ(fs::file_size(m_path), 1044u);  // the 2 stray bytes are gone
  // Writing continues at offset 1044, so the total becomes 1004.
  EXPECT_EQ(writer.Write(data.data(), 4), 1004u);
  writer.SetReleaseWait([](std::chrono::milliseconds) {});
  ASSERT_EQ(writer.Close(), S_OK);
  const Bytes file = FileBytes();
  EXPECT_EQ(file.size(), 1048u);
  EXPECT_EQ(Le32(file, 40), 1004u);
}

// Keeps a second descriptor of its open file description, as a child process that inherited it
// would: the lock then outlives the writer's own close.
class LingeringWriter : public CWaveWriter {
 public:
  // Closes the duplicate, if any, so the file is released when the writer is destroyed.
  ~LingeringWriter() override { LetGo(); }
  void LetGo() {
    if (m_dup >= 0) ::close(m_dup);
    m_dup = -1;
  }

 protected:
  // Taking the duplicate in the PostProcess hook keeps the file description open after the writer
  // closes its own descriptor.
  void PostProcess() override { m_dup = ::dup(File().Descriptor()); }

 private:
  int m_dup = -1;
};

TEST_F(WaveWriterTest, ReleaseCheckGivesUpAfterTenWaitsOfOneSecond) {
  LingeringWriter writer;
  ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
  const Bytes data(8, 1);
  writer.Write(data.data(), 8);
  writer.SetReleaseWait([this](std::chrono::milliseconds d) { m_waits.push_back(d); });
  EXPECT_EQ(writer.Close(), E_FAIL);
  // The release check waits ten times for one second each, then gives up with E_FAIL.
  EXPECT_EQ(m_waits, Waits(10, std::chrono::milliseconds(1000)));
  const Bytes file = FileBytes();
  // RIFF size 44 = 52 - 8, for 8 data bytes.
  EXPECT_EQ(Le32(file, 4), 44u);  // the header is final all the same
  EXPECT_EQ(Le32(file, 40), 8u);
}

TEST_F(WaveWriterTest, ReleaseCheckSucceedsOnceTheHolderLetsGo) {
  LingeringWriter writer;
  ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
  writer.SetReleaseWait([&](std::chrono::milliseconds d) {
    m_waits.push_back(d);
    // Letting go during the third wait makes the next check pass, so exactly three waits occur.
    if (m_waits.size() == 3) writer.LetGo();
  });
  EXPECT_EQ(writer.Close(), S_OK);
  EXPECT_EQ(m_waits.size(), 3u);
}

// --- post-processing pass -------------------------------------------------------------------

// Every 16-bit value, then again, so that the pass takes more than one 1 MiB step.
std::vector<std::int16_t> AllInt16Values(int rounds) {
  // 65536 values per round give 131072 bytes, so nine rounds come to 1179648 bytes.
  std::vector<std::int16_t> v;
  for (int r = 0; r < rounds; ++r) {
    for (int x = -32768; x <= 32767; ++x) v.push_back(static_cast<std::int16_t>(x));
  }
  return v;
}

TEST_F(WaveWriterTest, PassWithBothFlagsClearLeavesDataUntouched) {
  const Bytes data = AsBytes(AllInt16Values(1));
  CWaveProcessWriter writer;
  // With both flags zero, the level arguments do not change the data.
  writer.SetProcessing(0, 0, -6.0f, -60.0f);
  WriteAndClose(writer, CaptureFormat(), data);
  EXPECT_EQ(DataBytes(), data);
}

TEST_F(WaveWriterTest, RewriteAloneOnlyLiftsTheMostNegativeSample) {
  std::vector<std::int16_t> samples = AllInt16Values(9);  // 1.1 MiB
  CWaveProcessWriter writer;
  writer.SetProcessing(0, 1, -6.0f, 0.0f);
  WriteAndClose(writer, CaptureFormat(), AsBytes(samples));
  for (auto& s : samples) {
    // With rewriting alone, only -32768 changes, to -32767, making the range symmetric; every
    // other value is kept.
    if (s == -32768) s = -32767;
  }
  const Bytes file = FileBytes();
  EXPECT_EQ(file.size(), 44 + samples.size() * 2);
  EXPECT_EQ(Le32(file, 40), samples.size() * 2);
  EXPECT_TRUE(FromBytes<std::int16_t>(file, 44) == samples);
}

TEST_F(WaveWriterTest, NormaliseAtZeroDbScalesByPoint97RoundingTiesToEven) {
  const std::vector<std::int16_t> samples = AllInt16Values(9);
  CWaveProcessWriter writer;
  // The first flag turns normalising on; at 0 dB the gain works out to 0.97.
  writer.SetProcessing(1, 0, 0.0f, -80.0f);
  WriteAndClose(writer, CaptureFormat(), AsBytes(samples));
  const auto out = FromBytes<std::int16_t>(FileBytes(), 44);
  ASSERT_EQ(out.size(), samples.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The product of two floats rounded once to float, then to the nearest integer.
    const float scaled = static_cast<float>(samples[i]) * 0.97f;
    if (out[i] != static_cast<std::int16_t>(std::nearbyint(scaled))) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  // 50 x 0.97f is 48.5 in float: a tie, which goes to the even 48.
  EXPECT_EQ(out[32768 + 50], 48);
  EXPECT_EQ(out[32768 - 50], -48);
  EXPECT_EQ(out[32768 + 51], 49);  // 49.47
  // 32767 x 0.97 is 31783.99, which rounds to 31784.
  EXPECT_EQ(out[65535], 31784);
  EXPECT_EQ(out[0], -31785);  // -31784.96
}

TEST_F(WaveWriterTest, NormaliseSaturatesSymmetrically) {
  const std::vector<std::int16_t> samples = {0, 1000, -1000, 20000, -20000, 32767, -32768, 1};
  CWaveProcessWriter writer;
  writer.SetProcessing(1, 0, -6.02f, 0.0f);  // gain about 1.94
  WriteAndClose(writer, CaptureFormat(), AsBytes(samples));
  const auto out = FromBytes<std::int16_t>(FileBytes(), 44);
  // Expected gain: 0.97 times 10 to the power 6.02 / 20, about 0.97 x 2.0.
  const float gain = static_cast<float>(0.97 * std::pow(10.0, 6.02f / 20.0));
  EXPECT_NEAR(gain, 1.9399f, 1e-4f);
  const std::int16_t g1000 = static_cast<std::int16_t>(std::nearbyint(1000.0f * gain));
  // 20000 x 1.94 is 38800, which saturates to 32767; the negative side stops at -32767, not
  // -32768; and 1 x 1.94 rounds to 2.
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, g1000, static_cast<std::int16_t>(-g1000), 32767,
                                            -32767, 32767, -32767, 2}));
}

// 24-bit stereo frames are 6 bytes, which do not divide 1 MiB: the steps of the pass must still
// line up with the frames, or the data after the first step would shift.
TEST_F(WaveWriterTest, RewriteOf24BitDataKeepsEveryFrameInPlace) {
  const WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 6, 6, 24, 0};
  Bytes data;
  std::uint32_t state = 12345;
  // 3 MiB + 600 bytes is 3146328, exactly 524388 six-byte frames.
  while (data.size() < 3 * 1048576 + 600) {
    // A linear congruential step gives repeatable pseudo-random bytes; only the top byte of the
    // state is used.
    state = state * 1664525u + 1013904223u;
    data.push_back(static_cast<unsigned char>(state >> 24));
  }
  CWaveProcessWriter writer;
  writer.SetProcessing(0, 1, 0.0f, 0.0f);
  WriteAndClose(writer, f, data);
  // Unchanged, except beyond the symmetric 16-bit full scale (32767 x 256), which saturates.
  Bytes expected = data;
  for (std::size_t at = 0; at + 3 <= expected.size(); at += 3) {
    const std::int32_t x =
        (expected[at] | expected[at + 1] << 8 | expected[at + 2] << 16) << 8 >> 8;
    // 8388352 is 32767 x 256; for example, 8388400 becomes 8388607 and -8388500 becomes -8388607.
    const std::int32_t y = x > 8388352 ? 8388607 : x < -8388352 ? -8388607 : x;
    expected[at] = static_cast<unsigned char>(y);
    expected[at + 1] = static_cast<unsigned char>(y >> 8);
    expected[at + 2] = static_cast<unsigned char>(y >> 16);
  }
  const Bytes out = DataBytes();
  ASSERT_EQ(out.size(), expected.size());
  const auto diff = std::mismatch(out.begin(), out.end(), expected.begin());
  EXPECT_EQ(diff.first, out.end()) << "first difference at data byte " << diff.first - out.begin();
}

TEST_F(WaveWriterTest, PassLeavesEightBitDataAndScalesFloatData) {
  const WAVEFORMATEX u8{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  const Bytes bytes = {0, 1, 127, 128, 200, 255};
  CWaveProcessWriter eightBit;
  eightBit.SetProcessing(1, 1, -6.0f, 0.0f);
  WriteAndClose(eightBit, u8, bytes);
  // 8-bit data comes through unchanged even with both flags set.
  EXPECT_EQ(DataBytes(), bytes);

  fs::remove(m_path);
  const std::vector<float> floats = {0.5f, -0.25f, 1.0f, -1.0f};
  CWaveProcessWriter floatWriter;
  floatWriter.SetProcessing(1, 0, 0.0f, 0.0f);
  WriteAndClose(floatWriter, FloatFormatFor(CaptureFormat()), AsBytes(floats));
  // Float samples are scaled by 0.97 at 0 dB.
  EXPECT_EQ(FromBytes<float>(FileBytes(), 44),
            (std::vector<float>{0.5f * 0.97f, -0.25f * 0.97f, 0.97f, -0.97f}));
}

// ---------------------------------------------------------------------------------------------
// Write-behind: the temporary recording's disk thread.

CWaveWriter::WriteBehind QuickWriteBehind() {
  // A small ring and short intervals keep these tests quick.
  CWaveWriter::WriteBehind options;
  options.bufferBytes = 256 * 1024;
  options.writeInterval = std::chrono::milliseconds(5);
  options.headerInterval = std::chrono::milliseconds(5);
  options.syncInterval = std::chrono::milliseconds(20);
  return options;
}

Bytes Counting(std::size_t n) {
  Bytes data(n);
  // The i / 251 term shifts the 256-byte cycle of i * 7, so a repeated or misplaced block of data
  // shows up.
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return data;
}

TEST_F(WaveWriterTest, WriteBehindKeepsTheOpenFileAValidWaveOfEverythingWritten) {
  const Bytes data = Counting(176400);
  {
    CWaveWriter writer;
    ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
    ASSERT_EQ(writer.StartWriteBehind(QuickWriteBehind()), S_OK);
    for (std::size_t at = 0; at < data.size(); at += 1764) writer.Write(data.data() + at, 1764);
    std::uint64_t bytes = 0;
    writer.GetBytesWritten(&bytes);
    EXPECT_EQ(bytes, data.size());  // accepted at once, whatever the disk thread has done
    // Without Close the file, as a killed process would leave it, catches up by itself.
    Bytes file;
    // Polls for up to 2000 x 5 ms until the file holds all the data and the header's data size
    // matches.
    for (int i = 0; i < 2000; ++i) {
      file = FileBytes();
      if (file.size() == 44 + data.size() && Le32(file, 40) == data.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(file.size(), 44 + data.size());
    // The RIFF size is the 36 header bytes after its own field plus the data.
    EXPECT_EQ(Le32(file, 4), 36 + data.size());
    EXPECT_EQ(Le32(file, 40), data.size());
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), data);
    writer.SetReleaseWait([](std::chrono::milliseconds) {});
    ASSERT_EQ(writer.Close(), S_OK);
  }
  EXPECT_EQ(DataBytes(), data);
}

TEST_F(WaveWriterTest, WriteBehindBatchWaitsForRoomAndKeepsTheOrder) {
  CWaveWriter::WriteBehind options = QuickWriteBehind();
  options.bufferBytes = 10000;  // not a multiple of the piece: pieces wrap round the ring
  options.writeInterval = std::chrono::seconds(10);  // only the half-full wake-up drains it
  options.waitWhenFull = true;
  // 300 pieces come to 529200 bytes, far more than the 10000-byte ring, so Write must wait for
  // room many times.
  const Bytes data = Counting(1764 * 300);
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
  ASSERT_EQ(writer.StartWriteBehind(options), S_OK);
  for (std::size_t at = 0; at < data.size(); at += 1764) writer.Write(data.data() + at, 1764);
  writer.SetReleaseWait([](std::chrono::milliseconds) {});
  ASSERT_EQ(writer.Close(), S_OK);
  EXPECT_EQ(DataBytes(), data);
  EXPECT_EQ(Le32(FileBytes(), 40), data.size());
}

TEST_F(WaveWriterTest, WriteBehindCaptureFailsAtOnceWhenTheDiskFallsBehind) {
  CWaveWriter::WriteBehind options = QuickWriteBehind();
  options.bufferBytes = 4000;
  options.writeInterval = std::chrono::seconds(30);  // a disk thread that never comes round
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
  ASSERT_EQ(writer.StartWriteBehind(options), S_OK);
  // The first piece stays below half the ring, so nothing wakes the disk thread; the second
  // does not fit beside it. (A write that fills the ring past half would wake the thread, and
  // whether it drains before the next write is a race.)
  const Bytes data = Counting(1764 + 2240);
  writer.Write(data.data(), 1764);
  try {
    // 1764 + 2240 = 4004 is more than the 4000-byte ring, so this piece is refused whole with
    // ENOBUFS.
    writer.Write(data.data() + 1764, 2240);
    ADD_FAILURE() << "a write into a full ring was accepted";
  } catch (const CFileError& e) {
    EXPECT_EQ(e.ErrorNumber(), ENOBUFS);
  }
  std::uint64_t bytes = 0;
  writer.GetBytesWritten(&bytes);
  // The refused piece is not counted.
  EXPECT_EQ(bytes, 1764u);
  writer.SetReleaseWait([](std::chrono::milliseconds) {});
  ASSERT_EQ(writer.Close(), S_OK);  // the disk thread still writes what it was given
  EXPECT_EQ(DataBytes(), Bytes(data.begin(), data.begin() + 1764));
}

TEST_F(WaveWriterTest, WriteBehindDiskFailureKeepsWholeFramesAndIsRaisedOnce) {
  const Bytes data = Counting(4000);
  for (const bool writeAfter : {true, false}) {
    SCOPED_TRACE(writeAfter ? "a later Write raises it" : "Close raises it");
    fs::remove(m_path);
    CWaveWriter writer;
    ASSERT_EQ(writer.Open(m_path, CaptureFormat()), S_OK);
    ASSERT_EQ(writer.StartWriteBehind(QuickWriteBehind()), S_OK);
    // 2002 bytes of room hold 500 four-byte frames; the extra 2 bytes must not stay in the file.
    FileSizeLimit limit(44 + 2002);  // the disk fills 2002 bytes into the data: 500 frames fit
    ASSERT_TRUE(limit.Ok());
    writer.Write(data.data(), 4000);
    writer.SetReleaseWait([](std::chrono::milliseconds) {});
    int raisedBy = 0;
    // Keeps making small writes, for up to 1000 x 2 ms, until one of them raises the disk thread's
    // error.
    for (int i = 0; writeAfter && i < 1000 && raisedBy == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      try {
        writer.Write(data.data(), 4);
      } catch (const CFileError& e) {
        raisedBy = e.ErrorNumber();
      }
    }
    // Close must raise the failure only when no earlier Write has raised it.
    try {
      EXPECT_EQ(writer.Close(), S_OK);
      if (!writeAfter) ADD_FAILURE() << "Close hid the disk thread's failure";
    } catch (const CFileError& e) {
      raisedBy = e.ErrorNumber();
      if (writeAfter) ADD_FAILURE() << "Close raised a failure that was told already";
    }
    EXPECT_EQ(raisedBy, EFBIG);
    std::uint64_t bytes = 0;
    writer.GetBytesWritten(&bytes);
    // After the failure, the count drops from the 4000 bytes accepted to the 2000 that reached the
    // file as whole frames.
    EXPECT_EQ(bytes, 2000u);
    const Bytes file = FileBytes();
    ASSERT_EQ(file.size(), 2044u);
    EXPECT_EQ(Le32(file, 40), 2000u);
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), Bytes(data.begin(), data.begin() + 2000));
  }
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/block_chain.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_writer.h"
#include "dsp/peak_meter.h"
#include "dsp/split_detector.h"
#include "recording/monitor_output.h"
#include "tests/integration/capture/bank_switch_check.h"
#include "tests/support/fake_sound_services.h"

namespace orlaquin {
namespace {

struct WavContents {
  std::uint32_t riffSize = 0;
  std::uint32_t dataSize = 0;
  std::uint64_t fileLength = 0;
  std::vector<std::int16_t> samples;
};

// Reads a file written by the WAV writer and checks that its header describes it exactly.
WavContents ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  WavContents w;
  w.fileLength = bytes.size();
  EXPECT_GE(bytes.size(), 44u);
  if (bytes.size() < 44) return w;
  EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 36, "data", 4));
  std::memcpy(&w.riffSize, bytes.data() + 4, 4);
  std::memcpy(&w.dataSize, bytes.data() + 40, 4);
  EXPECT_EQ(w.riffSize, w.fileLength - 8);
  EXPECT_EQ(w.dataSize, w.fileLength - 44);
  w.samples.resize((bytes.size() - 44) / 2);
  std::memcpy(w.samples.data(), bytes.data() + 44, w.samples.size() * 2);
  return w;
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/orlaquin-chain-XXXXXX";
    m_path = ::mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A chain over a real writer, meter and detector, recording into a temporary file.
class ChainFixture : public ::testing::Test {
 protected:
  void Build(std::uint64_t capacity = CWaveWriter::kMaxDataBytes) {
    m_writer = std::make_unique<CWaveProcessWriter>(capacity);
    m_writer->SetReleaseWait([](std::chrono::milliseconds) {});
    ASSERT_EQ(S_OK, m_writer->Open(m_path, CaptureFormat()));
    m_chain = std::make_unique<BlockChain>(
        BlockChainStages{m_writer.get(), &m_meter, nullptr, &m_detector});
  }
  void SetUp() override { Build(); }

  // Closes the file as the capture input does and reads it back.
  WavContents Finish() {
    m_writer->SetProcessing(0, 0, 0.0f, 0.0f);
    EXPECT_EQ(S_OK, m_writer->Close());
    return ReadWav(m_path);
  }

  void Feed(const std::vector<std::int16_t>& samples) {
    m_chain->Process(samples.data(), static_cast<std::uint32_t>(samples.size() * 2));
  }

  TempDir m_dir;
  std::string m_path = m_dir.File("temp0.wav");
  std::unique_ptr<CWaveProcessWriter> m_writer;
  PeakMeter m_meter;
  TrackSplitDetector m_detector;
  std::vector<TrackSpan> m_tracks;
  std::unique_ptr<BlockChain> m_chain;
};

std::vector<std::int16_t> Constant(std::size_t frames, std::int16_t value) {
  return std::vector<std::int16_t>(frames * 2, value);
}

TEST(ApplyGainTest, SaturatesAndTruncatesTowardZero) {
  struct Case {
    float gain;
    std::int16_t in;
    std::int16_t out;
  };
  const Case cases[] = {
      {2.0f, 20000, 32767},   {2.0f, -20000, -32768},   {0.5f, -3, -1},
      {0.5f, 3, 1},           {2.0f, -16384, -32768},   {2.0f, 16384, 32767},
      {0.5f, -32768, -16384}, {1.4125376f, 1000, 1412},  // +3 dB
  };
  for (const Case& c : cases) {
    std::int16_t s = c.in;
    ApplyGain(&s, 1, c.gain);
    EXPECT_EQ(c.out, s) << "gain " << c.gain << " on " << c.in;
  }
}

// A block runs eight samples at a time; every sample value must come out as it does alone.
TEST(ApplyGainTest, BlockGivesWhatEachSampleGivesAlone) {
  std::vector<std::int16_t> all(65536 + 5);  // every value, and a tail shorter than eight
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int16_t>(i - 32768);
  for (const float gain : {1.4125376f, 0.70794576f, 2.8183830f, -1.0f, 1e30f, 1e-30f}) {
    std::vector<std::int16_t> block = all;
    ApplyGain(block.data(), block.size(), gain);
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::int16_t alone = all[i];
      ApplyGain(&alone, 1, gain);
      ASSERT_EQ(alone, block[i]) << "gain " << gain << " on " << all[i];
    }
  }
}

TEST_F(ChainFixture, UnityGainFlatModeWritesEveryByteUnchanged) {
  std::vector<std::int16_t> samples(44100 * 2);
  std::uint32_t state = 12345;
  for (auto& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(state >> 16);
  }
  samples[0] = -32768;
  samples[1] = 32767;
  m_chain->SetGain(1.0f);
  m_chain->SetRecording(true);
  for (std::size_t at = 0; at < samples.size(); at += 882) {
    m_chain->Process(samples.data() + at, 1764);
  }
  EXPECT_EQ(samples, Finish().samples);
}

TEST_F(ChainFixture, GainComesBeforeEqualisationAndTheFileSeesBoth) {
  // Bass shelf: a constant 100 settles at 860. The input is 50 doubled by the gain.
  m_chain->SetGain(2.0f);
  m_chain->SetSourceMode(SourceMode::PhonoBass);
  m_chain->SetRecording(true);
  for (int i = 0; i < 20; ++i) Feed(Constant(441, 50));
  const WavContents w = Finish();
  ASSERT_EQ(20u * 441 * 2, w.samples.size());
  EXPECT_EQ(860, w.samples[w.samples.size() - 2]);
  EXPECT_EQ(860, w.samples.back());
}

TEST_F(ChainFixture, SwitchingModeStartsAFreshBank) {
  m_chain->SetRecording(true);
  m_chain->SetSourceMode(SourceMode::ChromeTape);  // 1000 settles at 993
  for (int i = 0; i < 10; ++i) Feed(Constant(441, 1000));
  m_chain->SetSourceMode(SourceMode::Flat);
  Feed(Constant(441, 1000));
  const WavContents w = Finish();
  ASSERT_EQ(11u * 882, w.samples.size());
  EXPECT_EQ(993, w.samples[10 * 882 - 1]);
  for (std::size_t i = 10 * 882; i < w.samples.size(); ++i) ASSERT_EQ(1000, w.samples[i]);
}

// The user-interface thread switches modes while the capture thread is inside one Process call
// of many pieces. At the end of every piece the capture thread waits in the monitor's buffer
// until the user-interface thread has switched once more; in between, the user-interface thread
// switches as fast as it can while the next piece runs through the bank, so switches land before,
// during and after the bank's run. Whatever the timing, every piece must come from one complete
// bank that no piece before it used: a restart at every piece boundary and nowhere else.
TEST_F(ChainFixture, ModeSwitchesDuringProcessingNeverTearABank) {
  testing::ScopedFakeSoundServices sound;
  CRecMonDSound monitor;
  ASSERT_EQ(S_OK, monitor.Open(GUID_NULL, nullptr, CaptureFormat(), 2 * BlockChain::kPieceBytes));
  m_chain = std::make_unique<BlockChain>(
      BlockChainStages{m_writer.get(), &m_meter, &monitor, &m_detector});

  constexpr std::chrono::seconds kBound{120};
  std::mutex lock;
  std::condition_variable changed;
  int delivered = 0;  // pieces that reached the monitor
  int released = 0;   // pieces after which the user-interface thread has switched
  bool timedOut = false;
  sound->LastPlayback()->SetUnlockHook([&] {
    std::unique_lock held(lock);
    ++delivered;
    changed.notify_all();
    if (!changed.wait_for(held, kBound, [&] { return released >= delivered; })) timedOut = true;
  });

  int switches = 0;
  const auto switchMode = [&] {
    // Phono, bass, bass, phono, ...: changes of mode and fresh banks of the same mode.
    m_chain->SetSourceMode(switches % 3 == 0 ? SourceMode::Phono : SourceMode::PhonoBass);
    ++switches;
  };
  switchMode();
  m_chain->SetRecording(true);

  constexpr int kPieces = 12;
  constexpr std::size_t kPieceFrames = BlockChain::kPieceBytes / kCaptureFrameBytes;
  const std::vector<std::int16_t> input = Constant(kPieces * kPieceFrames, 1000);
  std::atomic<bool> fed{false};
  std::thread capture([&] {
    Feed(input);  // one call: the chain cuts it into kPieces pieces
    fed.store(true);
  });
  for (int piece = 1; piece <= kPieces; ++piece) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      {
        std::lock_guard held(lock);
        if (delivered >= piece) break;
      }
      if (fed.load() || std::chrono::steady_clock::now() > deadline) break;
      switchMode();  // races the piece running through the bank
    }
    switchMode();  // lands while the capture thread waits between two pieces
    std::lock_guard held(lock);
    released = piece;
    changed.notify_all();
  }
  capture.join();

  ASSERT_FALSE(timedOut);
  ASSERT_EQ(kPieces, delivered);
  const WavContents w = Finish();
  ASSERT_EQ(input.size(), w.samples.size());
  const auto check = testing::CheckBankSwitches(w.samples.data(), kPieces * kPieceFrames, 1000);
  ASSERT_FALSE(check.error.has_value()) << *check.error;
  EXPECT_EQ(kPieces, check.restarts) << switches << " switches";
}

TEST_F(ChainFixture, OnlyPiecesWhileRecordingReachTheFileButAllReachTheMeter) {
  Feed(Constant(441, 1000));
  m_chain->SetRecording(true);
  Feed(Constant(441, 2000));
  m_chain->SetRecording(false);
  Feed(Constant(441, 3000));
  const PeakMeter::Snapshot meter = m_meter.TakeSnapshot();
  EXPECT_FLOAT_EQ(3000.0f / 32768.0f, meter.leftPeaks[static_cast<std::size_t>(meter.currentSlot)]);
  const WavContents w = Finish();
  EXPECT_EQ(Constant(441, 2000), w.samples);
}

TEST_F(ChainFixture, DetectorStopEndsWritingAfterThePieceThatAskedForIt) {
  m_detector.Init(44100.0f, &m_tracks);
  m_chain->SetAutoSplit(true);
  m_chain->SetRecording(true);
  // Silence: the stop is due when the 121st half-second window completes, at frame 2668050.
  const std::vector<std::int16_t> piece = Constant(441, 0);
  int pieces = 0;
  while (m_chain->IsRecording() && pieces < 10000) {
    Feed(piece);
    ++pieces;
  }
  EXPECT_EQ(6050, pieces);  // 2668050 / 441
  EXPECT_EQ(RecordingStop::Detector, m_chain->Status().stop);
  Feed(piece);
  EXPECT_EQ(std::size_t{6050} * 882, Finish().samples.size());
}

TEST_F(ChainFixture, SizeLimitCutsThePieceAtAFrameBoundaryAndKeepsTheFileValid) {
  Build(5 * 1764 + 1002);  // room for five pieces and 250.5 frames
  m_chain->SetRecording(true);
  for (int i = 0; i < 8; ++i) Feed(Constant(441, static_cast<std::int16_t>(i + 1)));
  EXPECT_FALSE(m_chain->IsRecording());
  EXPECT_EQ(RecordingStop::SizeLimit, m_chain->Status().stop);
  EXPECT_EQ(0, m_chain->Status().errorNumber);
  const WavContents w = Finish();
  ASSERT_EQ((5u * 1764 + 1000) / 2, w.samples.size());
  EXPECT_EQ(6, w.samples.back());
  EXPECT_EQ(5, w.samples[5 * 882 - 1]);
}

TEST_F(ChainFixture, PieceThatFillsTheFileExactlyStopsAtTheNext) {
  Build(2 * 1764);
  m_chain->SetRecording(true);
  Feed(Constant(441, 1));
  Feed(Constant(441, 2));
  EXPECT_TRUE(m_chain->IsRecording());
  Feed(Constant(441, 3));
  EXPECT_EQ(RecordingStop::SizeLimit, m_chain->Status().stop);
  EXPECT_EQ(2u * 882, Finish().samples.size());
}

// The file-size limit of the process stands in for a full disk: writes past it fail with EFBIG
// after part of the bytes may have gone out.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

TEST_F(ChainFixture, WriteErrorStopsRecordingAndKeepsWhatWasWritten) {
  m_chain->SetRecording(true);
  {
    FileSizeLimit limit(44 + 2 * 1764 + 1000);
    for (int i = 0; i < 5; ++i) Feed(Constant(441, static_cast<std::int16_t>(i + 1)));
  }
  EXPECT_FALSE(m_chain->IsRecording());
  const BlockChainStatus status = m_chain->Status();
  EXPECT_EQ(RecordingStop::WriteError, status.stop);
  EXPECT_EQ(EFBIG, status.errorNumber);
  EXPECT_NE(std::string::npos, status.errorText.find("write")) << status.errorText;

  // The meter still measures after the failure.
  const PeakMeter::Snapshot meter = m_meter.TakeSnapshot();
  EXPECT_FLOAT_EQ(5.0f / 32768.0f, meter.leftPeaks[static_cast<std::size_t>(meter.currentSlot)]);

  std::vector<std::int16_t> expected = Constant(441, 1);
  const std::vector<std::int16_t> second = Constant(441, 2);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(expected, Finish().samples);
}

TEST_F(ChainFixture, FencedChainTouchesNothing) {
  m_chain->SetRecording(true);
  Feed(Constant(441, 7));
  EXPECT_TRUE(m_chain->Fence(std::chrono::milliseconds(0)));  // no piece was running
  Feed(Constant(441, 9));
  const PeakMeter::Snapshot meter = m_meter.TakeSnapshot();
  EXPECT_FLOAT_EQ(7.0f / 32768.0f, meter.leftPeaks[static_cast<std::size_t>(meter.currentSlot)]);
  EXPECT_EQ(Constant(441, 7), Finish().samples);
}

TEST_F(ChainFixture, InputLongerThanOneSecondIsCutIntoPieces) {
  m_chain->SetRecording(true);
  std::vector<std::int16_t> samples(3 * 44100 * 2 + 882);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
  Feed(samples);
  EXPECT_EQ(samples, Finish().samples);
}

TEST_F(ChainFixture, NonFiniteGainIsIgnored) {
  m_chain->SetGain(2.0f);
  m_chain->SetGain(std::nanf(""));
  EXPECT_EQ(2.0f, m_chain->Gain());
}

}  // namespace
}  // namespace orlaquin

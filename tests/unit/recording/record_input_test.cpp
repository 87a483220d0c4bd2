// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_input.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

#include "tests/support/fake_sound_services.h"
#include "tests/support/reference_count.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

using testing::FakeCaptureState;
using testing::FakeSoundServices;
using testing::ReadWav;
using testing::ScopedFakeSoundServices;

constexpr std::uint32_t kRing = kCaptureBytesPerSecond;

// Bytes of a signal in which every 16-bit sample holds its own index (mod 2^16): any lost,
// repeated or reordered sample shows.
std::vector<std::uint8_t> Ramp(std::uint64_t firstByte, std::uint32_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  for (std::uint32_t i = 0; i < bytes; i += 2) {
    const auto v = static_cast<std::uint16_t>((firstByte + i) / 2);
    out[i] = static_cast<std::uint8_t>(v);
    out[i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

class RecordInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orlaquin-input-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    m_path = m_dir + "/temp0.wav";
    const auto device = FakeSoundServices::MakeDevice("alsa_input.usb-codec", "USB Audio CODEC");
    m_fake->captureDevices.push_back(device);
    m_captureGuid = device.guid;
  }
  void TearDown() override {
    if (m_input) {
      m_input->Close();
      EXPECT_EQ(1u, m_input->RefCount());  // no reference left behind
      m_input.Reset();
    }
    std::filesystem::remove_all(m_dir);
  }

  // An input polled by hand: the ring and the monitor are open, no capture thread runs.
  void OpenByHand(std::uint64_t capacity = CWaveWriter::kMaxDataBytes) {
    m_input = ComPtr<CRecordInputDSound>::Make(m_captureGuid, GUID_NULL, capacity);
    ASSERT_EQ(S_OK, m_input->OpenTempFile(m_path));
    m_input->SetProcessingFlags(0, 0);  // keep the samples as recorded
    ASSERT_EQ(S_OK, m_input->OpenDevices(nullptr));
    m_ring = m_fake->LastCapture();
  }

  // Feeds `bytes` of the ramp in steps that fit the ring, polling after each.
  void FeedAndPoll(std::uint64_t bytes, std::uint32_t step = 88200) {
    while (bytes > 0) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(step, bytes));
      ASSERT_EQ(n, m_ring->Feed(Ramp(m_fed, n)));
      m_fed += n;
      bytes -= n;
      m_input->Poll();
    }
  }

  ScopedFakeSoundServices m_fake;
  std::string m_dir;
  std::string m_path;
  GUID m_captureGuid;
  ComPtr<CRecordInputDSound> m_input;
  std::shared_ptr<FakeCaptureState> m_ring;
  std::uint64_t m_fed = 0;
};

TEST_F(RecordInputTest, PollWithNothingNewLocksNothing) {
  OpenByHand();
  m_input->Poll();
  EXPECT_EQ(1, m_ring->PositionCalls());
  EXPECT_EQ(0, m_ring->LockCalls());
  FeedAndPoll(1764);
  m_input->Poll();
  EXPECT_EQ(1, m_ring->LockCalls());
  EXPECT_EQ(1764u, m_input->ReadCursor());
}

TEST_F(RecordInputTest, RegionAcrossTheRingEndIsTakenInRingOrder) {
  OpenByHand();
  ASSERT_EQ(S_OK, m_input->StartRecording());
  FeedAndPoll(170000, 170000);
  EXPECT_EQ(170000u, m_input->ReadCursor());
  FeedAndPoll(10000, 10000);  // 6400 bytes up to the end, 3600 from the start
  EXPECT_EQ(3600u, m_input->ReadCursor());
  EXPECT_EQ(180000u, m_ring->Consumed());
  ASSERT_EQ(S_OK, m_input->Close());
  EXPECT_EQ(Ramp(0, 180000), ReadWav(m_path).data);
}

TEST_F(RecordInputTest, FailedLockLeavesTheRegionForTheNextPoll) {
  OpenByHand();
  ASSERT_EQ(S_OK, m_input->StartRecording());
  m_ring->SetLockResult(E_FAIL);
  FeedAndPoll(4000);
  EXPECT_EQ(0u, m_input->ReadCursor());
  m_ring->SetLockResult(S_OK);
  m_input->Poll();
  EXPECT_EQ(4000u, m_input->ReadCursor());
  ASSERT_EQ(S_OK, m_input->Close());
  EXPECT_EQ(Ramp(0, 4000), ReadWav(m_path).data);
}

TEST_F(RecordInputTest, StatusCountsTheCurrentTrackAfterAManualSplit) {
  OpenByHand();
  ASSERT_EQ(S_OK, m_input->StartRecording());
  FeedAndPoll(3 * 176400);
  ASSERT_EQ(S_OK, m_input->NewTrack());
  FeedAndPoll(7 * 176400);

  int seconds = -1, recording = -1, splits = -1, reserved = -1;
  EXPECT_EQ(S_OK, m_input->GetStatus(&seconds, &recording, &splits, &reserved));
  EXPECT_EQ(7, seconds);
  EXPECT_EQ(1, recording);
  EXPECT_EQ(1, splits);
  EXPECT_EQ(0, reserved);

  ASSERT_EQ(S_OK, m_input->Close());
  m_input->GetStatus(&seconds, &recording, &splits, &reserved);
  EXPECT_EQ(2, splits);
  EXPECT_EQ(S_FALSE, m_input->Close());  // a second Close adds no second end
  std::vector<std::uint64_t> positions;
  ASSERT_EQ(S_OK, m_input->CollectSplits(&positions));
  EXPECT_EQ((std::vector<std::uint64_t>{529200 / 4, 1764000 / 4}), positions);
}

TEST_F(RecordInputTest, StatusWithoutSplitsCountsTheWholeRecording) {
  OpenByHand();
  ASSERT_EQ(S_OK, m_input->StartRecording());
  FeedAndPoll(176400 * 2 + 176396);
  int seconds = -1, recording = -1, splits = -1, reserved = -1;
  EXPECT_EQ(S_OK, m_input->GetStatus(&seconds, &recording, &splits, &reserved));
  EXPECT_EQ(2, seconds);
  EXPECT_EQ(0, splits);
}

TEST_F(RecordInputTest, NewTrackWithAutoSplitDoesNothing) {
  OpenByHand();
  m_input->SetAutoSplit(true);
  ASSERT_EQ(S_OK, m_input->StartRecording());
  FeedAndPoll(176400);
  EXPECT_EQ(S_FALSE, m_input->NewTrack());
  int seconds = 0, recording = 0, splits = -1, reserved = 0;
  m_input->GetStatus(&seconds, &recording, &splits, &reserved);
  EXPECT_EQ(0, splits);
  EXPECT_EQ(1, seconds);
}

TEST_F(RecordInputTest, DetectorStopInTheFirstPieceKeepsTheSecondOutOfTheFile) {
  OpenByHand();
  m_input->SetAutoSplit(true);
  ASSERT_EQ(S_OK, m_input->StartRecording());
  // Silence stops the recording when the 121st half-second window completes, at byte 10672200,
  // which lies in the middle of the ring's 61st lap (offset 88200).
  const std::vector<std::uint8_t> silence(88200, 0);
  while (m_fed < 10672000) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(88200, 10672000 - m_fed));
    ASSERT_EQ(n, m_ring->Feed(silence.data(), n));
    m_fed += n;
    m_input->Poll();
  }
  ASSERT_EQ(88000u, m_input->ReadCursor());
  int seconds = 0, recording = 0, splits = 0, reserved = 0;
  m_input->GetStatus(&seconds, &recording, &splits, &reserved);
  ASSERT_EQ(1, recording);

  // One region: the rest of the lap (88400 bytes, the stop among them), then 1764 loud bytes.
  std::vector<std::uint8_t> region(88400 + 1764, 0);
  for (std::size_t i = 88400; i < region.size(); i += 2) {
    region[i] = 0x00;
    region[i + 1] = 0x40;  // 16384: -6 dB
  }
  ASSERT_EQ(region.size(), m_ring->Feed(region));
  m_input->Poll();
  EXPECT_EQ(1764u, m_input->ReadCursor());

  m_input->GetStatus(&seconds, &recording, &splits, &reserved);
  EXPECT_EQ(0, recording);
  EXPECT_EQ(RecordingStop::Detector, m_input->GetCaptureStatus().stop);

  // The meter saw the loud piece.
  float leftPeak = 0, rightPeak = 0, leftHold = 0, rightHold = 0;
  ASSERT_EQ(S_OK, m_input->GetLevels(&leftPeak, &rightPeak, &leftHold, &rightHold, 1));
  EXPECT_NEAR(-6.02f, leftPeak, 0.01f);
  // So did the monitor: the last piece it was given is the loud one.
  const auto writes = m_fake->LastPlayback()->Writes();
  ASSERT_FALSE(writes.empty());
  std::vector<std::uint8_t> monitored;
  for (const auto& w : writes) monitored.insert(monitored.end(), w.bytes.begin(), w.bytes.end());
  ASSERT_GE(monitored.size(), 1764u);
  EXPECT_TRUE(std::equal(region.end() - 1764, region.end(), monitored.end() - 1764));

  // The file ends with the piece that asked for the stop.
  ASSERT_EQ(S_OK, m_input->Close());
  EXPECT_EQ(10584000u + 176400u, ReadWav(m_path).dataSize);
}

TEST_F(RecordInputTest, SizeLimitStopsRecordingWithAValidFile) {
  OpenByHand(100002);
  ASSERT_EQ(S_OK, m_input->StartRecording());
  FeedAndPoll(200000, 1764);
  int seconds = 0, recording = 1, splits = 0, reserved = 0;
  m_input->GetStatus(&seconds, &recording, &splits, &reserved);
  EXPECT_EQ(0, recording);
  EXPECT_EQ(RecordingStop::SizeLimit, m_input->GetCaptureStatus().stop);
  ASSERT_EQ(S_OK, m_input->Close());
  EXPECT_EQ(Ramp(0, 100000), ReadWav(m_path).data);
}

TEST_F(RecordInputTest, WriteErrorStopsRecordingKeepsTheDataAndIsReported) {
  OpenByHand();
  ASSERT_EQ(S_OK, m_input->StartRecording());
  {
    // The process's file-size limit stands in for a full disk.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    tight.rlim_cur = 44 + 10 * 1764 + 500;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    FeedAndPoll(20 * 1764, 1764);
    // The writer's disk thread meets the full disk a moment later; the next piece learns of it.
    for (int i = 0; i < 1000 && m_input->GetCaptureStatus().stop == RecordingStop::None; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      FeedAndPoll(1764, 1764);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  int seconds = 0, recording = 1, splits = 0, reserved = 0;
  m_input->GetStatus(&seconds, &recording, &splits, &reserved);
  EXPECT_EQ(0, recording);
  const CaptureStatus status = m_input->GetCaptureStatus();
  EXPECT_EQ(RecordingStop::WriteError, status.stop);
  EXPECT_EQ(EFBIG, status.errorNumber);
  EXPECT_FALSE(status.errorText.empty());

  ASSERT_EQ(S_OK, m_input->Close());
  // Every whole frame that reached the disk is kept.
  EXPECT_EQ(Ramp(0, 10 * 1764 + 500), ReadWav(m_path).data);
}

TEST_F(RecordInputTest, TempFileIsNotCreatedThroughASymbolicLink) {
  const std::string target = m_dir + "/elsewhere";
  { std::ofstream(target) << "keep"; }
  std::filesystem::create_symlink(target, m_path);
  EXPECT_EQ(E_FAIL,
            ComPtr<CRecordInputDSound>::Make(m_captureGuid, GUID_NULL)->OpenTempFile(m_path));
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ("keep", text);
}

TEST_F(RecordInputTest, OpenFailuresAreReturnedAndStartNoThread) {
  m_fake->createCaptureResult = static_cast<HRESULT>(0x88780078);
  const auto input = ComPtr<CRecordInputDSound>::Make(m_captureGuid, GUID_NULL);
  EXPECT_EQ(static_cast<HRESULT>(0x88780078), input->Open(nullptr));
  EXPECT_EQ(1u, input->RefCount());
  m_fake->createCaptureResult = S_OK;
  m_fake->createPlaybackResult = E_INVALIDARG;
  EXPECT_EQ(E_INVALIDARG, input->Open(nullptr));
  EXPECT_EQ(1u, input->RefCount());
  input->Close();
}

// Drives the capture thread for real: feeds the ring as the device would, in 10 ms steps.
class CaptureThreadTest : public RecordInputTest {
 protected:
  // Feeds `bytes` of the ramp, waiting for room in the ring.
  void FeedLive(std::uint64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (bytes > 0 && std::chrono::steady_clock::now() < deadline) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(17640, bytes));
      const std::vector<std::uint8_t> chunk = Ramp(m_fed, n);
      // The fake drops what does not fit; offer only what fits.
      const std::uint64_t used = m_ring->Fed() - m_ring->Consumed();
      if (used + n + 4 > kRing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      ASSERT_EQ(n, m_ring->Feed(chunk));
      m_fed += n;
      bytes -= n;
    }
    ASSERT_EQ(0u, bytes) << "the capture thread did not keep up";
  }
  void WaitConsumed() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_ring->Consumed() < m_fed && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST_F(CaptureThreadTest, CloseEndsTheThreadAndCompletesTheFile) {
  m_input = ComPtr<CRecordInputDSound>::Make(m_captureGuid, GUID_NULL);
  ASSERT_EQ(S_OK, m_input->OpenTempFile(m_path));
  m_input->SetProcessingFlags(0, 0);
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  EXPECT_EQ(2u, m_input->RefCount());  // the thread holds one
  m_ring = m_fake->LastCapture();
  m_input->SetSourceMode(SourceMode::Flat);
  ASSERT_EQ(S_OK, m_input->StartRecording());
  FeedLive(3 * 176400);
  WaitConsumed();
  ASSERT_EQ(S_OK, m_input->Close());
  EXPECT_EQ(1u, m_input->RefCount());
  EXPECT_EQ(1, m_ring->StopCalls());
  EXPECT_EQ(Ramp(0, 3 * 176400), ReadWav(m_path).data);
}

TEST_F(CaptureThreadTest, DeviceEndEndsCaptureAndCloseCompletesTheFile) {
  m_input = ComPtr<CRecordInputDSound>::Make(m_captureGuid, GUID_NULL);
  ASSERT_EQ(S_OK, m_input->OpenTempFile(m_path));
  m_input->SetProcessingFlags(0, 0);
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  m_ring = m_fake->LastCapture();
  ASSERT_EQ(S_OK, m_input->StartRecording());
  FeedLive(2 * 176400);
  m_ring->MarkEnded();  // whatever is still in the ring is taken before the thread ends
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!m_input->CaptureEnded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(m_input->CaptureEnded());
  EXPECT_EQ(1, m_ring->StopCalls());
  int seconds = 0, recording = 1, splits = 0, reserved = 0;
  m_input->GetStatus(&seconds, &recording, &splits, &reserved);
  EXPECT_EQ(0, recording);
  const CaptureStatus status = m_input->GetCaptureStatus();
  EXPECT_TRUE(status.deviceEnded);
  EXPECT_EQ(RecordingStop::DeviceEnded, status.stop);

  ASSERT_EQ(S_OK, m_input->Close());
  EXPECT_EQ(Ramp(0, 2 * 176400), ReadWav(m_path).data);
}

// A thread held inside a piece (here in the monitor's write; a write to a dead disk alike) does not
// hold up Close past its bounds, and the file is not completed under its write: it stays as the
// writer's disk thread keeps it, a valid WAV of what reached it.
TEST_F(CaptureThreadTest, CloseLeavesAThreadHeldInsideAPieceAndItsFileValid) {
  m_input = ComPtr<CRecordInputDSound>::Make(m_captureGuid, GUID_NULL);
  ASSERT_EQ(S_OK, m_input->OpenTempFile(m_path));
  m_input->SetProcessingFlags(0, 0);
  ASSERT_EQ(S_OK, m_input->Open(nullptr));
  m_ring = m_fake->LastCapture();
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
  m_fake->LastPlayback()->SetUnlockHook([&] {
    std::unique_lock guard(lock);
    held = true;
    changed.notify_all();
    changed.wait(guard, [&] { return released; });
  });
  ASSERT_EQ(S_OK, m_input->StartRecording());
  FeedLive(17640);
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return held; }));
  }

  EXPECT_EQ(E_PENDING, m_input->Close());
  const CaptureStatus status = m_input->GetCaptureStatus();
  EXPECT_EQ(ETIMEDOUT, status.errorNumber);
  EXPECT_FALSE(status.errorText.empty());
  EXPECT_EQ(Ramp(0, 17640), ReadWav(m_path).data);

  {
    std::lock_guard guard(lock);
    released = true;
  }
  changed.notify_all();
  // The thread ends on its own and drops its reference.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_input->RefCount() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(1u, m_input->RefCount());
}

TEST_F(CaptureThreadTest, InputOutlivesItsLastOuterReferenceUntilTheThreadEnds) {
  auto input = ComPtr<CRecordInputDSound>::Make(m_captureGuid, GUID_NULL);
  ASSERT_EQ(S_OK, input->Open(nullptr));
  m_ring = m_fake->LastCapture();
  EXPECT_EQ(2u, input->RefCount());  // the thread's reference keeps it past this one
  input.Reset();
  m_ring->MarkEnded();  // the thread ends and drops the last reference
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_ring->StopCalls() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(1, m_ring->StopCalls());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it finish destroying
}

class BareInput : public CRecordInput {
 public:
  void SetSourceMode(SourceMode) override {}
};

TEST(RecordInputBaseTest, CapturesNothingButStillCompletesItsFile) {
  char pattern[] = "/tmp/orlaquin-base-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const auto input = ComPtr<BareInput>::Make();
  EXPECT_EQ(E_FAIL, input->StartRecording());
  EXPECT_EQ(E_FAIL, input->StopRecording());
  EXPECT_EQ(E_FAIL, input->Open(nullptr));
  ASSERT_EQ(S_OK, input->OpenTempFile(dir + "/temp0.wav"));
  input->SetProcessingFlags(0, 0);
  EXPECT_EQ(S_OK, input->Close());
  EXPECT_EQ(36u, ReadWav(dir + "/temp0.wav").riffSize);
  testing::ExpectCountedWithoutInterfaces(*input);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orlaquin

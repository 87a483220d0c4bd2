// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/pcm_convert.h"
#include "audio/wave_format.h"
#include "base/status.h"
#include "dsp/source_filter.h"
#include "dsp/source_mode.h"

namespace orlaquin {

class CRecMonDSound;
class CWaveProcessWriter;
class OverviewEnvelope;
class PeakMeter;
class TrackSplitDetector;

// Why recording stopped without being asked to by the user-interface thread.
enum class RecordingStop : std::int32_t {
  None = 0,
  Detector = 1,     // the split detector found the end of the side
  SizeLimit = 2,    // the next piece would have taken the file past what its header can describe
  WriteError = 3,   // the file layer failed (disk full, say); everything before is kept
  DeviceEnded = 4,  // the capture device went away
};

// The stages a chain feeds; none is owned. Only the meter is needed for every piece; a chain
// without a writer never records, one without a monitor, detector or envelope skips that stage.
struct BlockChainStages {
  CWaveProcessWriter* writer = nullptr;
  PeakMeter* meter = nullptr;
  CRecMonDSound* monitor = nullptr;
  TrackSplitDetector* detector = nullptr;
  // Fed with exactly the frames that go to the file while recording (all of them without a
  // writer), whether or not the detector runs.
  OverviewEnvelope* envelope = nullptr;
};

// What the chain did to the recording by itself.
struct BlockChainStatus {
  RecordingStop stop = RecordingStop::None;  // the latest stop made by the chain
  int errorNumber = 0;                       // errno of the first write error, 0 when none
  std::string errorText;                     // its one-line description, empty when none
};

// The processing every captured piece goes through, in this order: software gain, source
// equalisation, the temporary file (only while recording), conversion to float and metering,
// the monitor output, the split detector (only while recording with automatic splitting) and the
// overview envelope (only while recording).
// The capture input runs it on its capture thread; a batch run can feed an existing recording
// through the same chain.
//
// Thread contract: Process runs on one thread (the capture thread); the setters and queries run
// on another (the user-interface thread). The recording flag, the gain and the auto-split flag
// are atomic words read once per piece; a new filter bank is swapped in between two pieces under
// a lock that the chain holds only around the equalisation stage.
class BlockChain {
 public:
  // The largest piece processed in one go: one second of the capture format. Process cuts
  // longer inputs into pieces of this size.
  static constexpr std::uint32_t kPieceBytes = kCaptureBytesPerSecond;

  // Allocates every buffer the chain needs; nothing is allocated after this.
  explicit BlockChain(const BlockChainStages& stages);
  BlockChain(const BlockChain&) = delete;
  BlockChain& operator=(const BlockChain&) = delete;
  ~BlockChain();

  // Linear gain; exactly 1.0 leaves the samples untouched. A gain that is not a finite number
  // is ignored (it would make the sample conversion undefined).
  void SetGain(float gain);
  float Gain() const { return m_gain.load(std::memory_order_relaxed); }

  // Starts or stops writing pieces to the file from the next piece on. Starting clears the
  // reason of an earlier stop made by the chain.
  void SetRecording(bool recording);
  bool IsRecording() const { return m_recording.load(std::memory_order_acquire) != 0; }

  // Stops recording for a reason of the chain's own (also used by the capture input when its
  // device ends). Real-time safe: atomic stores only.
  void StopRecording(RecordingStop reason);

  // The detector runs only while this is set and recording. Set it only while not recording.
  void SetAutoSplit(bool autoSplit);
  bool AutoSplit() const { return m_autoSplit.load(std::memory_order_acquire); }

  // Builds a complete new filter bank for the mode on the calling thread and swaps it in between
  // two pieces; the old bank is destroyed here, on the calling thread, after the swap.
  // Not real-time safe (allocates); call from the user-interface thread.
  void SetSourceMode(SourceMode mode);

  BlockChainStatus Status() const;

  // Lets no new piece start and waits, at most `bound`, for a piece already running to end; from
  // then on Process returns at once. Used when the capture thread cannot be stopped in time, so
  // that the file can be completed without racing a write. True when no piece runs any more;
  // false when one was still running at the bound (held up in its write, say).
  bool Fence(std::chrono::milliseconds bound);

  // Runs `bytes` bytes of capture-format audio through the chain. The input is copied into the
  // chain's own buffer first, so it may be read-only memory such as a locked capture ring.
  // Real-time safe apart from the file write: no allocation, no I/O but the write, no blocking
  // beyond the filter bank's and the meter's short locks. A write error allocates its message
  // once.
  void Process(const void* data, std::uint32_t bytes);

  // The two halves of one piece's processing, for a batch run that overlaps them on two threads
  // (RunChainPipelined): Shape changes the samples in place (gain, equalisation), Deliver hands
  // the shaped samples to the file, the meter, the monitor and the detector. Every piece (at most
  // kPieceBytes) goes through Shape and then Deliver, in the same order through both; Shape may
  // run ahead on another thread. Process is the two in turn. Neither takes part in Fence.
  void Shape(std::int16_t* samples, std::uint32_t bytes);
  void Deliver(const std::int16_t* samples, std::uint32_t bytes);

 private:
  // Writes what fits of the piece; `written` gets the bytes that went to the file.
  bool WritePiece(const std::int16_t* samples, std::uint32_t bytes, std::uint32_t* written);
  void RecordWriteError(int errorNumber, const char* text);

  const BlockChainStages m_stages;
  const WAVEFORMATEX m_format;
  CPcmFmtConverter m_converter;
  std::vector<std::int16_t> m_work;  // kPieceBytes: the piece being processed
  std::vector<float> m_float;        // one second of the float format: the meter's input

  std::mutex m_bankLock;  // guards the pointer m_bank, not the bank's contents on the UI side
  std::unique_ptr<SourceFilterBank> m_bank;

  std::atomic<int> m_recording{0};
  std::atomic<float> m_gain{1.0f};
  std::atomic<bool> m_autoSplit{false};

  std::atomic<RecordingStop> m_stop{RecordingStop::None};
  // The first write error: filled in once by the capture thread, then published; never changed
  // after that, so readers that saw it published read it without a lock.
  std::atomic<bool> m_errorClaimed{false};
  std::atomic<bool> m_errorPublished{false};
  int m_errorNumber = 0;
  std::string m_errorText;

  // Fence handshake: Process marks a running piece, Fence waits for it to end.
  std::atomic<bool> m_fenced{false};
  std::atomic<bool> m_inPiece{false};

  static_assert(std::atomic<float>::is_always_lock_free);
  static_assert(std::atomic<RecordingStop>::is_always_lock_free);
};

// Applies the software gain to sampleCount 16-bit samples in place: x = s * gain in single
// precision, clamped to 32767 / -32768, truncated toward zero. Real-time safe.
void ApplyGain(std::int16_t* samples, std::size_t sampleCount, float gain);

}  // namespace orlaquin

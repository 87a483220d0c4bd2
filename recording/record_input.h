// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_format.h"
#include "audio/wave_writer.h"
#include "base/guid.h"
#include "base/unknown.h"
#include "dsp/overview_envelope.h"
#include "dsp/peak_meter.h"
#include "dsp/source_mode.h"
#include "dsp/split_detector.h"
#include "platform/sound_services.h"
#include "recording/block_chain.h"
#include "recording/recorder_interface.h"

namespace orlaquin {

class CRecMonDSound;

// What the capture input did by itself, beyond the recording flag: why recording stopped, the
// first write error, whether the device went away, and how much audio the sound server lost.
struct CaptureStatus {
  RecordingStop stop = RecordingStop::None;
  int errorNumber = 0;    // errno of the first write error, 0 when none
  std::string errorText;  // its description, empty when none
  bool deviceEnded = false;
  std::string endCause;  // when the device ended: why, as the sound server said; may be empty
  std::uint64_t lostBytes = 0;
};

// The device-independent part of a capture input: the temporary file, the meter, the split
// machinery and the block chain that feeds them, and the status calls the recorder makes.
//
// Thread contract: every operation runs on the user-interface thread; the block chain runs on
// the capture thread of a derived input and shares only atomic words, the filter bank's swap
// lock and the meter's lock with them (see BlockChain). The split positions and the track list
// belong to the user-interface thread; the detector is touched by the capture thread only while
// recording with automatic splitting.
class CRecordInput : public CUnknownStandAlone {
 public:
  explicit CRecordInput(std::uint64_t fileCapacity = CWaveWriter::kMaxDataBytes);
  ~CRecordInput() override;

  std::uint32_t AddRef() { return UnknownAddRef(); }
  std::uint32_t Release() { return UnknownRelease(); }  // destroys the input at 0
  HRESULT QueryInterface(const GUID& iid, void** out) { return UnknownQueryInterface(iid, out); }

  virtual HRESULT StartRecording();         // E_FAIL: the base captures nothing
  virtual HRESULT StopRecording();          // E_FAIL
  virtual HRESULT Open(OwnerWindow owner);  // E_FAIL
  // Completes the temporary file: header, optional post-processing pass, release. With manual
  // splits the end of the recording becomes the last split position. A second Close does
  // nothing and returns S_FALSE.
  virtual HRESULT Close();
  virtual void SetSourceMode(SourceMode mode) = 0;
  virtual void RunCapture() {}

  // Creates the temporary WAV file in the capture format, refusing to follow a symbolic link, and
  // starts the writer's write-behind.
  HRESULT OpenTempFile(const std::string& path);
  void SetAutoSplit(bool autoSplit);
  // Gain in dB, kept as 10^(dB/20) in single precision.
  void SetGain(float db);
  void SetProcessingFlags(int normalise, int rewrite);
  HRESULT GetLevels(float* leftPeak, float* rightPeak, float* leftHold, float* rightHold,
                    int measuring);
  // Seconds of the current track (of the whole recording without manual splits), the recording
  // flag and the number of split positions.
  HRESULT GetStatus(int* seconds, int* recording, int* splitCount, int* reserved);
  // Ends the current track at the bytes written so far; S_FALSE with automatic splitting.
  HRESULT NewTrack();
  // The frames at which the tracks end; with automatic splitting, the detector's analysis.
  HRESULT CollectSplits(std::vector<std::uint64_t>* ends);

  virtual CaptureStatus GetCaptureStatus() const;

  // Bytes written to the temporary file so far; any thread.
  std::uint64_t BytesWritten() const {
    std::uint64_t bytes = 0;
    m_writer.GetBytesWritten(&bytes);
    return bytes;
  }
  const WAVEFORMATEX& Format() const { return m_format; }
  std::uint32_t BufferSize() const { return m_bufferSize; }
  // The peak of every 100 ms of what was recorded, filled by the capture thread while recording
  // and completed by Close; readable on any thread at any time (see OverviewEnvelope).
  const OverviewEnvelope& Envelope() const { return m_envelope; }

 protected:
  BlockChain& Chain() { return *m_chain; }
  // For derived inputs that have a monitor output: builds the chain with it.
  void AttachMonitor(CRecMonDSound* monitor);

  const WAVEFORMATEX m_format;
  const std::uint32_t m_bufferSize;
  CWaveProcessWriter m_writer;
  PeakMeter m_meter;
  TrackSplitDetector m_detector;
  OverviewEnvelope m_envelope;
  std::vector<TrackSpan> m_trackList;
  std::vector<std::uint64_t> m_trackEnds;  // frames
  int m_normalise = 1;
  int m_rewrite = 0;
  bool m_autoSplit = false;
  bool m_closed = false;
  int m_closeErrorNumber = 0;  // a failure that completing the file raised
  std::string m_closeErrorText;

 private:
  std::unique_ptr<BlockChain> m_chain;
};

// The capture input on a sound-server capture device: a one-second capture ring, the monitor
// output (unless left out), and a capture thread that runs what the ring holds through the block
// chain. With the monitor the thread wakes just after each of the server's fragments is due
// (kDueMarginMicroseconds after it), or kPollMilliseconds after the last wake when the ring cannot
// tell or data comes faster than in real time; a fragment that is late is looked for again
// kRetryMicroseconds on. Without the monitor nothing waits for the pieces (only the batch tool
// records without it, and it shows no meter), and the thread takes kUnmonitoredFragments fragments
// at a time: it wakes just after the last of them is due, at the latest that many times
// kPollMilliseconds after the last wake.
//
// Thread contract: as CRecordInput. The capture thread owns the read cursor and the capture ring
// while it runs; it holds a reference to the input, so the input outlives a thread that Close
// had to leave behind.
class CRecordInputDSound : public CRecordInput {
 public:
  static constexpr int kPollMilliseconds = 20;
  static constexpr int kDueMarginMicroseconds = 1000;
  static constexpr int kRetryMicroseconds = 2000;
  static constexpr int kUnmonitoredFragments = 4;
  static constexpr int kCloseWaitMilliseconds = 10000;
  // After that, how long Close waits for a piece the thread is still running.
  static constexpr int kFenceWaitMilliseconds = 2000;

  // Without `monitor` nothing is played back: no playback device is opened at all.
  CRecordInputDSound(const GUID& captureGuid, const GUID& monitorGuid,
                     std::uint64_t fileCapacity = CWaveWriter::kMaxDataBytes, bool monitor = true);
  ~CRecordInputDSound() override;

  HRESULT StartRecording() override;
  HRESULT StopRecording() override;
  // Opens the capture ring and the monitor output and starts the capture thread.
  HRESULT Open(OwnerWindow owner) override;
  // Stops the capture thread (waiting at most kCloseWaitMilliseconds), then completes the file.
  // A thread that does not end in time is left running with its own reference. When it is still
  // inside a piece kFenceWaitMilliseconds later, the file is not completed under its write:
  // E_PENDING, the file left as its disk thread keeps it (a valid WAV of what reached it), and
  // the capture status says why.
  HRESULT Close() override;
  void SetSourceMode(SourceMode mode) override;
  // The capture thread's body. Not real-time safe as a whole (it sleeps); each Poll is.
  void RunCapture() override;

  // The first three steps of Open without the thread, for a caller that polls by hand.
  HRESULT OpenDevices(OwnerWindow owner);
  // Takes whatever the ring holds past the read cursor through the block chain. Runs on the
  // capture thread (or, with no capture thread, on the caller's). Real-time safe apart from the
  // file write, as BlockChain::Process.
  void Poll();

  CaptureStatus GetCaptureStatus() const override;
  std::uint32_t ReadCursor() const { return m_readCursor; }
  bool CaptureEnded() const { return m_deviceEnded.load(std::memory_order_acquire); }

 private:
  // When the capture thread wakes next (see the class comment).
  std::chrono::steady_clock::time_point NextWake() const;
  // Locks the region (one or two pieces), runs each piece through the chain, unlocks. Capture
  // thread; real-time safe apart from the file write.
  void ProcessRegion(std::uint32_t offset, std::uint32_t length);
  // The thread's body around RunCapture: signals its end (the thread then drops its reference).
  void ThreadMain();

  const GUID m_captureGuid;
  const GUID m_monitorGuid;
  std::unique_ptr<ICaptureBuffer> m_captureBuffer;
  std::unique_ptr<CRecMonDSound> m_monitor;  // null without monitoring
  bool m_opened = false;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_deviceEnded{false};
  std::atomic<std::uint64_t> m_lostBytes{0};  // the ring's count, copied by the capture thread
  std::uint32_t m_readCursor = 0;

  std::thread m_thread;
  std::mutex m_doneLock;  // guards m_threadDone for the bounded wait in Close
  std::condition_variable m_doneSignal;
  bool m_threadDone = false;
};

}  // namespace orlaquin

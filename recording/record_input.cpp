// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_input.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>

#include "platform/file.h"
#include "platform/process.h"
#include "recording/monitor_output.h"

namespace orlaquin {

namespace {
Q_LOGGING_CATEGORY(lcRecording, "orlaquin.recording", QtWarningMsg)
}  // namespace

// ---------------------------------------------------------------------------------------------
// CRecordInput

CRecordInput::CRecordInput(std::uint64_t fileCapacity)
    : m_format(CaptureFormat()),
      m_bufferSize(m_format.nAvgBytesPerSec),
      m_writer(fileCapacity),
      m_envelope(fileCapacity),
      m_chain(std::make_unique<BlockChain>(
          BlockChainStages{&m_writer, &m_meter, nullptr, &m_detector, &m_envelope})) {}

CRecordInput::~CRecordInput() { m_trackList.clear(); }

void CRecordInput::AttachMonitor(CRecMonDSound* monitor) {
  m_chain = std::make_unique<BlockChain>(
      BlockChainStages{&m_writer, &m_meter, monitor, &m_detector, &m_envelope});
}

HRESULT CRecordInput::StartRecording() { return E_FAIL; }
HRESULT CRecordInput::StopRecording() { return E_FAIL; }
HRESULT CRecordInput::Open(OwnerWindow) { return E_FAIL; }

HRESULT CRecordInput::Close() {
  // Completing twice would append the end of the recording twice to the split positions.
  if (m_closed) return S_FALSE;
  m_closed = true;
  // The capture thread has ended (or is fenced out of the chain): this thread is the envelope's
  // writer now, and adds the last, shorter window.
  m_envelope.Complete();

  float peak = 0.0f;
  float floor = 0.0f;
  m_meter.GetHistogramLevels(&peak, &floor);
  m_writer.SetProcessing(m_normalise, m_rewrite, peak, floor);
  HRESULT result = E_FAIL;
  try {
    result = m_writer.Close();
  } catch (const CFileError& error) {
    // The disk thread failed after the last piece (or the header could not be written): the
    // samples before it are still in the file, and the cause is reported like a write error.
    m_closeErrorNumber = error.ErrorNumber();
    m_closeErrorText = error.what();
    result = E_FAIL;
  }

  if (!m_trackEnds.empty()) {
    std::uint64_t bytes = 0;
    m_writer.GetBytesWritten(&bytes);
    m_trackEnds.push_back(bytes / kCaptureFrameBytes);
  }
  m_trackList.clear();
  return result;
}

HRESULT CRecordInput::OpenTempFile(const std::string& path) {
  FileCreateOptions options;
  options.noFollow = true;
  const HRESULT result = m_writer.Open(path, m_format, options);
  if (Failed(result)) return result;
  // The capture thread only copies into the writer's ring; the writer's disk thread writes,
  // keeps the header current and flushes, so that a crash loses at most the last moments.
  return m_writer.StartWriteBehind(CWaveWriter::WriteBehind{});
}

void CRecordInput::SetAutoSplit(bool autoSplit) {
  // The detector is prepared before the chain may use it, and never changed while it may.
  m_chain->SetAutoSplit(false);
  m_autoSplit = autoSplit;
  if (autoSplit) {
    m_trackList.clear();
    m_detector.Init(static_cast<float>(m_format.nSamplesPerSec), &m_trackList);
    m_chain->SetAutoSplit(true);
  }
}

void CRecordInput::SetGain(float db) { m_chain->SetGain(std::pow(10.0f, db / 20.0f)); }

void CRecordInput::SetProcessingFlags(int normalise, int rewrite) {
  m_normalise = normalise;
  m_rewrite = rewrite;
}

HRESULT CRecordInput::GetLevels(float* leftPeak, float* rightPeak, float* leftHold,
                                float* rightHold, int measuring) {
  return m_meter.Read(leftPeak, rightPeak, leftHold, rightHold, measuring);
}

HRESULT CRecordInput::GetStatus(int* seconds, int* recording, int* splitCount, int* reserved) {
  *seconds = 0;
  if (reserved != nullptr) *reserved = 0;
  *recording = m_chain->IsRecording() ? 1 : 0;
  *splitCount = static_cast<int>(m_trackEnds.size());

  if (m_trackEnds.empty()) {
    std::uint32_t whole = 0;
    const HRESULT result = m_writer.GetSeconds(&whole);
    *seconds = static_cast<int>(whole);
    return result;
  }
  const std::uint32_t rate = m_format.nSamplesPerSec;
  if (rate == 0) return S_FALSE;
  std::uint64_t bytes = 0;
  m_writer.GetBytesWritten(&bytes);
  const std::uint64_t frames = bytes / kCaptureFrameBytes;
  const std::uint64_t last = m_trackEnds.back();
  *seconds = frames > last ? static_cast<int>((frames - last) / rate) : 0;
  return S_OK;
}

HRESULT CRecordInput::NewTrack() {
  if (m_autoSplit) return S_FALSE;
  std::uint64_t bytes = 0;
  m_writer.GetBytesWritten(&bytes);
  m_trackEnds.push_back(bytes / kCaptureFrameBytes);
  return S_OK;
}

HRESULT CRecordInput::CollectSplits(std::vector<std::uint64_t>* ends) {
  if (m_autoSplit) {
    m_detector.Analyse();
    const std::vector<std::uint64_t> found = TrackEnds(m_trackList);
    m_trackEnds.insert(m_trackEnds.end(), found.begin(), found.end());
  }
  *ends = m_trackEnds;
  m_trackList.clear();
  return S_OK;
}

CaptureStatus CRecordInput::GetCaptureStatus() const {
  const BlockChainStatus chain = m_chain->Status();
  CaptureStatus status;
  status.stop = chain.stop;
  status.errorNumber = chain.errorNumber;
  status.errorText = chain.errorText;
  if (status.errorNumber == 0 && m_closeErrorNumber != 0) {
    if (status.stop == RecordingStop::None) status.stop = RecordingStop::WriteError;
    status.errorNumber = m_closeErrorNumber;
    status.errorText = m_closeErrorText;
  }
  return status;
}

// ---------------------------------------------------------------------------------------------
// CRecordInputDSound

CRecordInputDSound::CRecordInputDSound(const GUID& captureGuid, const GUID& monitorGuid,
                                       std::uint64_t fileCapacity, bool monitor)
    : CRecordInput(fileCapacity),
      m_captureGuid(captureGuid),
      m_monitorGuid(monitorGuid),
      m_monitor(monitor ? std::make_unique<CRecMonDSound>() : nullptr) {
  if (m_monitor) AttachMonitor(m_monitor.get());
}

CRecordInputDSound::~CRecordInputDSound() {
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      // The capture thread dropped the last reference after its device ended.
      m_thread.detach();
    } else {
      m_stop.store(true, std::memory_order_release);
      m_thread.join();
    }
  }
}

HRESULT CRecordInputDSound::StartRecording() {
  Chain().SetRecording(true);
  return S_OK;
}

HRESULT CRecordInputDSound::StopRecording() {
  Chain().SetRecording(false);
  return S_OK;
}

void CRecordInputDSound::SetSourceMode(SourceMode mode) { Chain().SetSourceMode(mode); }

HRESULT CRecordInputDSound::OpenDevices(OwnerWindow owner) {
  if (m_captureBuffer) return E_FAIL;
  const PcmSpec spec{m_format.nSamplesPerSec, m_format.nChannels, m_format.wBitsPerSample};
  std::unique_ptr<ICaptureBuffer> buffer;
  HRESULT result = SoundServices().CreateCaptureBuffer(m_captureGuid, spec, m_bufferSize, &buffer);
  if (Failed(result)) return result;
  if (!buffer) return E_FAIL;
  if (m_monitor) {
    result = m_monitor->Open(m_monitorGuid, owner, m_format, m_bufferSize);
    if (Failed(result)) return result;
  }
  m_captureBuffer = std::move(buffer);
  return S_OK;
}

HRESULT CRecordInputDSound::Open(OwnerWindow owner) {
  if (m_opened) return E_FAIL;
  const HRESULT result = OpenDevices(owner);
  if (Failed(result)) return result;

  {
    std::lock_guard lock(m_doneLock);
    m_threadDone = false;
  }
  m_stop.store(false, std::memory_order_release);
  try {
    // The capture thread holds a reference of its own, dropped as its last act.
    m_thread = std::thread([self = ComPtr<CRecordInputDSound>::Share(this)]() mutable {
      self->ThreadMain();
      self.Reset();  // may destroy the input: nothing of it is touched after this
    });
  } catch (const std::system_error&) {
    return E_FAIL;
  }
  m_opened = true;
  return S_OK;
}

void CRecordInputDSound::ThreadMain() {
  RunCapture();
  {
    std::lock_guard lock(m_doneLock);
    m_threadDone = true;
  }
  m_doneSignal.notify_all();
}

void CRecordInputDSound::RunCapture() {
  RaiseThreadPriority();
  if (m_monitor) m_monitor->OnCaptureThreadStart();
  m_captureBuffer->Start();
  for (;;) {
    std::this_thread::sleep_until(NextWake());
    if (m_stop.load(std::memory_order_acquire)) break;
    // Read before the poll, so that whatever arrived before the end is still taken.
    const bool ended = m_captureBuffer->HasEnded();
    Poll();
    if (ended) {
      if (Chain().IsRecording()) Chain().StopRecording(RecordingStop::DeviceEnded);
      m_deviceEnded.store(true, std::memory_order_release);
      break;
    }
  }
  m_captureBuffer->Stop();
  if (m_monitor) m_monitor->Stop();
}

std::chrono::steady_clock::time_point CRecordInputDSound::NextWake() const {
  // Fragments taken per wake-up; the ones after the first are due a poll interval apart.
  const int fragments = m_monitor ? 1 : kUnmonitoredFragments;
  const auto later = std::chrono::milliseconds(kPollMilliseconds) * (fragments - 1);
  const auto now = std::chrono::steady_clock::now();
  const auto longest = now + std::chrono::milliseconds(kPollMilliseconds) * fragments;
  const auto due = m_captureBuffer->NextDataDue();
  if (due == std::chrono::steady_clock::time_point{}) return longest;
  return std::clamp(due + later + std::chrono::microseconds(kDueMarginMicroseconds),
                    now + std::chrono::microseconds(kRetryMicroseconds), longest);
}

void CRecordInputDSound::Poll() {
  std::uint32_t readPosition = 0;
  if (Failed(m_captureBuffer->GetCurrentPosition(&readPosition))) return;
  std::uint32_t end = readPosition;
  if (end < m_readCursor) end += m_bufferSize;
  const std::uint32_t available = end - m_readCursor;
  if (available > 0) ProcessRegion(m_readCursor, available);
  m_lostBytes.store(m_captureBuffer->LostBytes(), std::memory_order_relaxed);
}

void CRecordInputDSound::ProcessRegion(std::uint32_t offset, std::uint32_t length) {
  const void* part1 = nullptr;
  const void* part2 = nullptr;
  std::uint32_t bytes1 = 0;
  std::uint32_t bytes2 = 0;
  // A failed lock leaves the region for the next poll.
  if (Failed(m_captureBuffer->Lock(offset, length, &part1, &bytes1, &part2, &bytes2))) return;
  if (part1 != nullptr && bytes1 > 0) {
    Chain().Process(part1, bytes1);
    m_readCursor += bytes1;
  }
  if (part2 != nullptr && bytes2 > 0) {
    Chain().Process(part2, bytes2);
    m_readCursor += bytes2;
  }
  m_captureBuffer->Unlock(part1, bytes1, part2, bytes2);
  m_readCursor %= m_bufferSize;
}

HRESULT CRecordInputDSound::Close() {
  m_stop.store(true, std::memory_order_release);
  if (m_thread.joinable()) {
    std::unique_lock lock(m_doneLock);
    const bool done = m_doneSignal.wait_for(lock, std::chrono::milliseconds(kCloseWaitMilliseconds),
                                            [this] { return m_threadDone; });
    lock.unlock();
    if (done) {
      m_thread.join();
    } else {
      // The thread is held up (a stalled device or file): let it run on with its own reference,
      // but keep it out of the chain, so that the file can be completed under no running write.
      const bool fenced = Chain().Fence(std::chrono::milliseconds(kFenceWaitMilliseconds));
      m_thread.detach();
      if (!fenced) {
        // Still inside a piece: completing the file now would race its write. The file stays
        // as the writer's disk thread keeps it, for recovery; the window does not wait longer.
        qCWarning(lcRecording,
                  "capture thread still inside a piece %d ms after the stop request; the "
                  "recording is left as it is",
                  kCloseWaitMilliseconds + kFenceWaitMilliseconds);
        m_closed = true;
        m_closeErrorNumber = ETIMEDOUT;
        m_closeErrorText = "the capture thread did not stop";
        return E_PENDING;
      }
      qCWarning(lcRecording, "capture thread did not end within %d ms; left running",
                kCloseWaitMilliseconds);
    }
  }
  return CRecordInput::Close();
}

CaptureStatus CRecordInputDSound::GetCaptureStatus() const {
  CaptureStatus status = CRecordInput::GetCaptureStatus();
  status.deviceEnded = m_deviceEnded.load(std::memory_order_acquire);
  if (status.deviceEnded && m_captureBuffer) status.endCause = m_captureBuffer->EndCause();
  status.lostBytes = m_lostBytes.load(std::memory_order_relaxed);
  return status;
}

}  // namespace orlaquin

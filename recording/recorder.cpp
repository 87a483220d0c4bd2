// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recorder.h"

#include <algorithm>
#include <utility>

#include "devices/mono_check.h"
#include "platform/folder.h"
#include "platform/temp_folder.h"
#include "recording/recording_player.h"
#include "run/click_repair_pass.h"
#include "run/temp_paths.h"
#include "run/track_cutter.h"
#include "settings/settings_store.h"

namespace orlaquin {

CRecorder::CRecorder(std::string recordingsFolder)
    : m_recordingsFolder(std::move(recordingsFolder)) {}

CRecorder::~CRecorder() { Close(); }

HRESULT CRecorder::Open(OwnerWindow owner, int autoSplit) {
  Close();
  m_owner = owner;
  m_autoSplit = autoSplit;
  const HRESULT result = CreateInput();
  // The mixer does not depend on the capture input: its steps run whatever the result.
  m_mixer.SetLevel(LoadRecordLevel());
  m_mixer.SelectLine(static_cast<int>(LoadRecordDeviceChannel()), m_selection.device);
  return result;
}

HRESULT CRecorder::Start() { return m_input ? m_input->StartRecording() : E_FAIL; }

HRESULT CRecorder::Stop() { return m_input ? m_input->StopRecording() : E_FAIL; }

HRESULT CRecorder::Finish(int normalise, int rewrite, std::vector<std::string>* tracks) {
  if (!tracks) return E_INVALIDARG;
  // A review completed the file already, without a processing pass.
  if (m_completed.done && (normalise != 0 || rewrite != 0)) return E_INVALIDARG;
  m_cutError.clear();
  m_clickRepairError.clear();
  Complete(normalise, rewrite);
  const Completed completed = std::exchange(m_completed, Completed{});
  if (m_input) {
    if (completed.stuck) {
      // The capture thread is still writing: the recording cannot be cut under it. It stays in
      // its run folder, kept for recovery at the next start.
      m_cutError = m_input->GetCaptureStatus().errorText;
      m_input.Reset();
      KeepForRecovery();
      return E_FAIL;
    }
    m_input.Reset();
  }
  if (m_tempPath.empty()) return E_FAIL;
  const std::vector<std::uint64_t> ends =
      completed.reviewed ? completed.reviewedEnds : completed.ends;
  m_splits = ends.empty() ? ends : std::vector<std::uint64_t>(ends.begin(), ends.end() - 1);
  if (m_clickRepair && !RepairRecordingClicks(ends, completed.diskFull)) {
    // Stopped on request: the unrepaired recording and the note of the pass stay for recovery.
    m_cutError = "interrupted during the click repair";
    KeepForRecovery();
    return E_PENDING;
  }

  if (!ends.empty()) {
    std::vector<std::string> cut;
    const HRESULT result =
        CutTracks(m_tempPath, ends, &cut, m_run.Path(), &m_cutError, &m_run.Journal());
    if (cut.empty() && Failed(result)) {
      // A track was cut in pieces part way: only recovery can join it again.
      KeepForRecovery();
      return E_FAIL;
    }
    if (!cut.empty()) {
      // Cut, or cut part way (a full disk, say): then the recording holds every track that was
      // not cut yet, so the track boundaries are lost for those but not a sample.
      if (Failed(result) && m_cutError.empty()) m_cutError = "cutting failed";
      m_trackFiles = std::move(cut);
      *tracks = m_trackFiles;
      return S_OK;
    }
  }
  tracks->push_back(m_tempPath);
  return S_OK;
}

void CRecorder::Complete(int normalise, int rewrite) {
  if (!m_input || m_completed.done) return;
  m_completed = Completed{};
  m_completed.done = true;
  m_input->SetProcessingFlags(normalise, rewrite);
  const HRESULT closed = m_input->Close();
  m_overview = m_input->Envelope().Snapshot();
  if (closed == E_PENDING) {
    m_completed.stuck = true;
    return;
  }
  std::vector<std::uint64_t> ends;
  m_input->CollectSplits(&ends);
  // A recording that a write error ended holds less than the detector heard: the track that
  // was cut short ends with the file, and nothing is made of what never reached it.
  const std::uint64_t recorded = m_input->BytesWritten() / kCaptureFrameBytes;
  const auto past =
      std::find_if(ends.begin(), ends.end(), [&](std::uint64_t end) { return end >= recorded; });
  if (past != ends.end()) {
    *past = recorded;
    ends.erase(past + 1, ends.end());
  }
  m_completed.recorded = recorded;
  m_completed.diskFull = m_input->GetCaptureStatus().stop == RecordingStop::WriteError;
  m_completed.ends = std::move(ends);
  // Noted at once: a run killed before it is cut (while its cuts are reviewed, say) is cut at
  // them by a recovery. A note that cannot be written now fails the cutting later, saying why.
  if (!m_completed.ends.empty()) {
    m_run.Journal().Update([&](RunRecord& r) { r.splits = m_completed.ends; });
  }
}

HRESULT CRecorder::CompleteRecording() {
  if (m_input && !m_completed.done) {
    int seconds = 0, recording = 0, splitCount = 0, reserved = 0;
    if (Failed(m_input->GetStatus(&seconds, &recording, &splitCount, &reserved)) ||
        recording != 0) {
      return E_FAIL;
    }
    Complete(0, 0);
  }
  if (!m_completed.done) return E_FAIL;
  return m_completed.stuck ? E_PENDING : S_OK;
}

std::vector<std::uint64_t> CRecorder::DetectedSplits() const {
  if (m_autoSplit == 0 || !HasCompleted() || m_completed.ends.empty()) return {};
  // Each track's end but the last: the boundaries between the tracks.
  return {m_completed.ends.begin(), m_completed.ends.end() - 1};
}

std::uint64_t CRecorder::TracksEnd() const {
  if (!HasCompleted()) return 0;
  return m_completed.ends.empty() ? m_completed.recorded : m_completed.ends.back();
}

RecordingFile CRecorder::StoppedRecording() const {
  if (!HasCompleted() || m_tempPath.empty()) return {};
  return {m_tempPath, m_completed.recorded};
}

HRESULT CRecorder::UseReviewedSplits(const std::vector<std::uint64_t>& boundaries) {
  if (!HasCompleted()) return E_FAIL;
  std::vector<std::uint64_t> ends;
  const HRESULT noted = NoteReviewedSplits(m_run.Journal(), boundaries, TracksEnd(), &ends);
  if (Failed(noted)) return noted;
  m_completed.reviewed = true;
  m_completed.reviewedEnds = std::move(ends);
  return S_OK;
}

std::unique_ptr<IRecordingPlayer> CRecorder::CreatePlayer() {
  if (!HasCompleted() || m_completed.recorded == 0 || m_tempPath.empty()) return nullptr;
  return std::make_unique<CRecordingPlayer>(m_tempPath, m_monitorGuid);
}

bool CRecorder::RepairRecordingClicks(const std::vector<std::uint64_t>& ends, bool diskFull) {
  if (diskFull) {
    // A copy of the recording cannot fit where the recording filled the disk.
    m_clickRepairError = "the disk is full";
    return true;
  }
  // The split positions first: a run killed during the pass is cut at them after recovery.
  m_run.Journal().Update([&](RunRecord& r) { r.splits = ends; });
  std::string repaired;
  const HRESULT result = RunClickRepairPass(m_run.Path(), m_run.Journal(), &repaired,
                                            &m_clickRepairError, nullptr, m_clickRepairStop);
  if (result == E_PENDING) {
    m_clickRepairError.clear();
    return false;
  }
  if (Succeeded(result)) m_tempPath = repaired;
  return true;
}

HRESULT CRecorder::Close() {
  if (m_input) {
    m_input->Close();
    m_input.Reset();
  }
  DeleteTempFiles();
  return S_OK;
}

HRESULT CRecorder::GetLevels(float* leftPeak, float* rightPeak, float* leftHold, float* rightHold,
                             int measuring) {
  if (!m_input) return E_FAIL;
  return m_input->GetLevels(leftPeak, rightPeak, leftHold, rightHold, measuring);
}

HRESULT CRecorder::GetCaptureDevice(int position, int* id, std::string* name) {
  if (!id || !name) return E_INVALIDARG;
  return m_directory.GetDeviceAt(position, id, name);
}

HRESULT CRecorder::SelectCaptureDevice(int id) {
  GUID guid = GUID_NULL;
  if (Failed(m_directory.FindDeviceGuidById(id, &guid))) return E_INVALIDARG;
  m_captureGuid = guid;
  SaveRecordDevice(guid);
  Close();
  return CreateInput();
}

HRESULT CRecorder::GetCurrentCaptureDevice(int* id) {
  if (!id) return E_INVALIDARG;
  return m_directory.FindDeviceIdByGuid(m_captureGuid, id);
}

HRESULT CRecorder::GetStatus(int* seconds, int* recording, int* splitCount, int* reserved) {
  if (!m_input) return E_FAIL;
  if (!seconds || !recording || !splitCount || !reserved) return E_INVALIDARG;
  return m_input->GetStatus(seconds, recording, splitCount, reserved);
}

HRESULT CRecorder::GetInputLine(int position, int* id, std::string* name) {
  if (!id || !name) return E_INVALIDARG;
  return m_mixer.GetLine(position, id, name);
}

HRESULT CRecorder::SelectInputLine(int id, const SupportedDevice* device) {
  SaveRecordDeviceChannel(static_cast<std::uint32_t>(id));
  return m_mixer.SelectLine(id, device);
}

HRESULT CRecorder::GetCurrentInputLine(int* id) {
  if (!id) return E_INVALIDARG;
  return m_mixer.GetCurrentLine(id);
}

HRESULT CRecorder::GetRecordLevel(float* level) {
  if (!level) return E_INVALIDARG;
  *level = m_mixer.GetLevel();
  return S_OK;
}

HRESULT CRecorder::SetRecordLevel(float level) {
  SaveRecordLevel(level);
  m_mixer.SetLevel(level);
  return S_OK;
}

HRESULT CRecorder::NewTrack() {
  if (m_input) m_input->NewTrack();
  return S_OK;
}

HRESULT CRecorder::SetGain(float db) {
  m_gainDb = db;
  if (m_input) m_input->SetGain(db);
  return S_OK;
}

HRESULT CRecorder::SetDeviceSelection(const DeviceSelection& selection) {
  m_selection = selection;
  m_directory.EnumerateCaptureDevices();
  m_mixer.Refresh();
  m_captureGuid = selection.captureGuid;
  EnumeratePlaybackDevices(&m_playbackDevices);
  FindPlaybackDeviceExcluding(m_playbackDevices, kMonitorExcluded[0], kMonitorExcluded[1],
                              kMonitorExcluded[2], &m_monitorGuid);
  return m_captureGuid.IsNull() ? S_FALSE : S_OK;
}

void CRecorder::SetSourceMode(SourceMode mode) {
  if (m_input) m_input->SetSourceMode(mode);
}

std::vector<std::uint16_t> CRecorder::OverviewPeaks() const {
  return m_input ? m_input->Envelope().Snapshot() : m_overview;
}

void CRecorder::NoteTags(const QString& artist, const QString& album, const QStringList& titles) {
  m_run.Journal().Update([&](RunRecord& r) {
    r.tagged = true;
    r.artist = artist;
    r.album = album;
    r.titles = titles;
  });
}

void CRecorder::NoteFileChoices(const RunFileChoices& files) {
  m_run.Journal().Update([&](RunRecord& r) { r.files = files; });
}

void CRecorder::NoteTrackNumberOffset(int offset) {
  m_run.Journal().Update([&](RunRecord& r) { r.files.trackNumberOffset = offset; });
}

void CRecorder::NoteAlbumFolder(const QString& folder) {
  m_run.Journal().Update([&](RunRecord& r) { r.albumFolder = folder; });
}

std::string CRecorder::KeepForRecovery() {
  if (!m_run.IsOpen()) return {};
  m_run.Keep();
  return m_run.Path();
}

std::string CRecorder::CaptureStopCause() const {
  const CaptureStatus status = GetCaptureStatus();
  if (!status.deviceEnded && status.stop != RecordingStop::DeviceEnded) return {};
  std::string cause = "the capture device went away";
  if (!status.endCause.empty()) cause += " (" + status.endCause + ")";
  return cause;
}

CaptureStatus CRecorder::GetCaptureStatus() const {
  return m_input ? m_input->GetCaptureStatus() : CaptureStatus{};
}

HRESULT CRecorder::CreateInput() {
  std::string description;
  if (Succeeded(m_directory.GetDeviceNameByGuid(m_captureGuid, &description))) {
    m_mixer.SelectDeviceByName(description);
  }
  // The mono check looks at the device being recorded from; none known switches it off.
  SetCaptureEndpointName(description);

  const std::uint64_t capacity = m_lengthLimit != 0
                                     ? std::min(m_lengthLimit, CWaveWriter::kMaxDataBytes)
                                     : CWaveWriter::kMaxDataBytes;
  m_input = ComPtr<CRecordInputDSound>::Make(m_captureGuid, m_monitorGuid, capacity, m_monitoring);
  // Without a private place for the file there is nothing to record into: capturing anyway would
  // show live meters for a recording that can never be kept.
  if (!m_run.Create(m_recordingsFolder)) return E_FAIL;
  m_tempPath = NewTempPathIn(m_run.Path());
  if (m_tempPath.empty()) return E_FAIL;
  HRESULT result = m_input->OpenTempFile(m_tempPath);
  if (Failed(result)) {
    m_tempPath.clear();
    m_run.Close();
    return result;
  }
  const std::string name = m_tempPath.substr(m_tempPath.find_last_of('/') + 1);
  m_run.Journal().Update([&](RunRecord& r) { r.recording = name; });
  result = m_input->Open(m_owner);
  if (Succeeded(result)) {
    m_input->SetAutoSplit(m_autoSplit != 0);
    m_input->SetGain(m_gainDb);
  }
  return result;
}

void CRecorder::DeleteTempFiles() {
  // Everything of the recording lives in its run folder: closing the run deletes it (or, when
  // kept for recovery, leaves it to the next start).
  m_run.Close();
  m_tempPath.clear();
  m_trackFiles.clear();
  m_splits.clear();
  m_overview.clear();
  m_completed = Completed{};
}

}  // namespace orlaquin

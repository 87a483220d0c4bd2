// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/unknown.h"
#include "devices/capture_directory.h"
#include "devices/playback_devices.h"
#include "recording/record_input.h"
#include "recording/record_mixer.h"
#include "recording/recorder_interface.h"
#include "run/run_folder.h"

namespace orlaquin {

// The recorder: one capture input per open recording, the capture-device directory, the
// playback devices for the monitor, the input mixer, the device settings, and the temporary
// files of the recording and its tracks. Each recording gets a run folder of its own in the
// recordings folder (CRunFolder), locked while the recorder has it, with notes beside the
// recording (start, split positions, cutting, tags, album folder) so that a crash at any point
// leaves something to recover. The run folder and what is left in it are deleted at the next
// Open or Close (after an export the track files have been moved away already), unless
// KeepForRecovery asked to keep it.
//
// Thread contract: every operation runs on the user-interface thread; the only other thread is
// the capture thread inside the capture input, reached through the input's own guarantees. No
// operation is real-time safe (file I/O, settings, device enumeration).
class CRecorder final : public IRecorderControl, public CUnknownStandAlone {
 public:
  // Monitor output is never sent to a device whose description contains one of these.
  static constexpr const char* kMonitorExcluded[3] = {"USB Audio Codec", "SPDIF",
                                                      "USB Audio Device"};
  // The limits of reviewed track boundaries (NoteReviewedSplits).
  static constexpr std::size_t kMaxReviewedTracks = orlaquin::kMaxReviewedTracks;
  static constexpr std::uint64_t kMinReviewedTrackFrames = orlaquin::kMinReviewedTrackFrames;

  // `recordingsFolder` holds the run folders; empty means RecordingsFolder().
  explicit CRecorder(std::string recordingsFolder = {});
  ~CRecorder() override;

  ORLAQUIN_FORWARD_IUNKNOWN

  // IRecorder, in slot order.
  HRESULT Open(OwnerWindow owner, int autoSplit) override;
  HRESULT Start() override;
  HRESULT Stop() override;
  // The whole recording is returned as the single track when there are no splits, and also when
  // cutting it into tracks failed, so a full disk never costs the user the recording. Only when a
  // track cut in pieces (a full file system) stopped part way are no tracks returned: E_FAIL,
  // CutError says why, and the run is kept for recovery, which joins the track again.
  HRESULT Finish(int normalise, int rewrite, std::vector<std::string>* tracks) override;
  HRESULT Close() override;
  HRESULT GetLevels(float* leftPeak, float* rightPeak, float* leftHold, float* rightHold,
                    int measuring) override;
  HRESULT GetCaptureDevice(int position, int* id, std::string* name) override;
  // E_INVALIDARG, and nothing changed, for an id the capture-device directory does not know.
  HRESULT SelectCaptureDevice(int id) override;
  HRESULT GetCurrentCaptureDevice(int* id) override;
  HRESULT GetStatus(int* seconds, int* recording, int* splitCount, int* reserved) override;
  HRESULT GetInputLine(int position, int* id, std::string* name) override;
  HRESULT SelectInputLine(int id, const SupportedDevice* device) override;
  HRESULT GetCurrentInputLine(int* id) override;
  HRESULT GetRecordLevel(float* level) override;
  HRESULT SetRecordLevel(float level) override;
  HRESULT NewTrack() override;
  HRESULT SetGain(float db) override;

  // IRecorderControl.
  HRESULT SetDeviceSelection(const DeviceSelection& selection) override;
  void SetSourceMode(SourceMode mode) override;
  std::vector<std::uint16_t> OverviewPeaks() const override;
  // A Finish after it takes no processing flags: with normalise or rewrite set it fails with
  // E_INVALIDARG and changes nothing.
  HRESULT CompleteRecording() override;
  // The four below give nothing before CompleteRecording (UseReviewedSplits fails with E_FAIL).
  std::vector<std::uint64_t> DetectedSplits() const override;
  std::uint64_t TracksEnd() const override;
  RecordingFile StoppedRecording() const override;
  // Accepts at most kMaxReviewedTracks tracks, each of at least kMinReviewedTrackFrames; E_FAIL
  // (nothing changed) when the journal cannot be written.
  HRESULT UseReviewedSplits(const std::vector<std::uint64_t>& boundaries) override;
  // A CRecordingPlayer of the temporary file on the monitor device.
  std::unique_ptr<IRecordingPlayer> CreatePlayer() override;
  // With it on, Finish runs RunClickRepairPass over the complete recording after the split
  // positions are known and before cutting, so the tracks are cut from the repaired copy at the
  // same positions. A pass that fails leaves the recording unrepaired (ClickRepairError says why).
  void SetClickRepair(bool on) override { m_clickRepair = on; }
  // Asked between pieces of the click repair (none: never stopped). When it answers true the
  // pass ends there and Finish cuts nothing: it keeps the run for recovery, which runs the pass
  // again, and fails with E_PENDING.
  void SetClickRepairStop(std::function<bool()> stop) { m_clickRepairStop = std::move(stop); }

  // Whether the next Open plays the input on the monitor device (the default); without it no
  // playback device is needed.
  void SetMonitoring(bool monitoring) { m_monitoring = monitoring; }
  // The most the recording of the next Open may hold, in bytes (0, the default: as much as a WAV
  // file can). The capture stops by itself there, as at a WAV file's size limit
  // (RecordingStop::SizeLimit), the file ending exactly at the frame boundary at or below it.
  void SetLengthLimit(std::uint64_t bytes) { m_lengthLimit = bytes; }

  void NoteTags(const QString& artist, const QString& album, const QStringList& titles) override;
  void NoteAlbumFolder(const QString& folder) override;
  // Keeps how the tracks are to be saved (and the user's texts for their tags) in the journal,
  // for a recovery; and, once an album was joined, how many tracks it held before.
  void NoteFileChoices(const RunFileChoices& files) override;
  void NoteTrackNumberOffset(int offset) override;
  std::string KeepForRecovery() override;

  // What the capture input did by itself (write error, device gone, lost audio); the default
  // status when no recording is open.
  CaptureStatus GetCaptureStatus() const;

  // Bytes of audio in the open recording's temporary file so far; 0 when none is open. The
  // batch tool follows a recording's length with it.
  std::uint64_t BytesRecorded() const { return m_input ? m_input->BytesWritten() : 0; }

  // The temporary recording's path while the recorder holds one, also after Finish (the batch
  // tool measures the whole recording there); empty when none.
  const std::string& TempPath() const { return m_tempPath; }

  // Why the last Finish could not cut the recording into tracks (empty when it could); the
  // tracks it handed over then are the recording and what was cut.
  const std::string& CutError() const { return m_cutError; }
  // Why the last Finish's click repair could not be done (empty when it was, or not asked).
  std::string ClickRepairError() const override { return m_clickRepairError; }
  std::string CaptureStopCause() const override;
  // The boundaries between the tracks the last Finish cut, as DetectedSplits gives them (empty
  // when the recording was not cut).
  const std::vector<std::uint64_t>& Splits() const { return m_splits; }
  // The track files the last Finish cut (empty when it handed over the recording whole).
  const std::vector<std::string>& TrackFiles() const { return m_trackFiles; }
  // The run folder of the current recording (empty when none), and its notes.
  const std::string& RunFolder() const { return m_run.Path(); }
  RunJournal& Notes() { return m_run.Journal(); }
  // For tests and diagnostics.
  const GUID& CaptureGuid() const { return m_captureGuid; }
  const GUID& MonitorGuid() const { return m_monitorGuid; }

  CRecordInputDSound* Input() const { return m_input.Get(); }

 private:
  // The recording as Stop left it, completed: what Finish cuts.
  struct Completed {
    bool done = false;   // the capture input was closed
    bool stuck = false;  // ... but its thread was still writing (E_PENDING): nothing to cut
    bool diskFull = false;
    std::uint64_t recorded = 0;       // frames of audio in the file
    std::vector<std::uint64_t> ends;  // each track's end as collected, none past `recorded`
    bool reviewed = false;
    std::vector<std::uint64_t> reviewedEnds;  // the same after a review
  };

  HRESULT CreateInput();
  // Closes the capture input of a stopped recording (once) and collects its split positions.
  void Complete(int normalise, int rewrite);
  // Whether a completed recording is there to look at (not stuck in its capture thread).
  bool HasCompleted() const { return m_completed.done && !m_completed.stuck; }
  void DeleteTempFiles();
  // False when the stop check ended the pass.
  bool RepairRecordingClicks(const std::vector<std::uint64_t>& ends, bool diskFull);

  CRunFolder m_run;
  Completed m_completed;
  std::string m_cutError;
  std::vector<std::uint64_t> m_splits;
  std::vector<std::uint16_t> m_overview;  // the finished recording's, kept by Finish
  ComPtr<CRecordInputDSound> m_input;
  CRecorderDSound m_directory;
  CRecordMixer m_mixer;
  RecMonDeviceList m_playbackDevices;
  DeviceSelection m_selection;
  GUID m_captureGuid = GUID_NULL;
  GUID m_monitorGuid = GUID_NULL;
  OwnerWindow m_owner = nullptr;
  std::string m_tempPath;
  std::vector<std::string> m_trackFiles;
  int m_autoSplit = 0;
  float m_gainDb = 0.0f;
  bool m_monitoring = true;
  std::uint64_t m_lengthLimit = 0;
  bool m_clickRepair = false;
  std::function<bool()> m_clickRepairStop;
  std::string m_clickRepairError;
  const std::string m_recordingsFolder;
};

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/wave_format.h"
#include "base/unknown.h"
#include "devices/supported_device.h"
#include "dsp/source_mode.h"
#include "run/run_record.h"

namespace orlaquin {

// Opaque handle of the window that owns the recorder's output (the monitor); may be null.
using OwnerWindow = void*;

// The recording engine as the conversion flow and the recording pages drive it. The order of
// the operations is part of the interface. Levels are dB relative to full scale, -144 meaning
// no measurement. Strings are UTF-8.
class IRecorder : public IUnknown {
 public:
  virtual HRESULT Open(OwnerWindow owner, int autoSplit) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Finish(int normalise, int rewrite, std::vector<std::string>* tracks) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetLevels(float* leftPeak, float* rightPeak, float* leftHold, float* rightHold,
                            int measuring) = 0;
  virtual HRESULT GetCaptureDevice(int position, int* id, std::string* name) = 0;
  virtual HRESULT SelectCaptureDevice(int id) = 0;
  virtual HRESULT GetCurrentCaptureDevice(int* id) = 0;
  virtual HRESULT GetStatus(int* seconds, int* recording, int* splitCount, int* reserved) = 0;
  virtual HRESULT GetInputLine(int position, int* id, std::string* name) = 0;
  virtual HRESULT SelectInputLine(int id, const SupportedDevice* device) = 0;
  virtual HRESULT GetCurrentInputLine(int* id) = 0;
  virtual HRESULT GetRecordLevel(float* level) = 0;
  virtual HRESULT SetRecordLevel(float level) = 0;
  virtual HRESULT NewTrack() = 0;
  virtual HRESULT SetGain(float db) = 0;

 protected:
  ~IRecorder() = default;
};

// Plays a stretch of the finished recording from its file on disk through the monitor device,
// so that the user can hear a track boundary before the recording is cut. Never writes to the
// recording. Used on the user-interface thread.
class IRecordingPlayer {
 public:
  virtual ~IRecordingPlayer() = default;
  // Plays frameCount frames from firstFrame (clipped to the recording); stops what played before.
  // Fails, and plays nothing, when the recording cannot be read or the device cannot play.
  virtual HRESULT Play(std::uint64_t firstFrame, std::uint64_t frameCount) = 0;
  virtual void Stop() = 0;
  // The frame of the recording heard now; -1 when nothing plays (also once the stretch ended).
  virtual std::int64_t PlayingFrame() const = 0;
};

// A stopped recording as a file: where it lies and how many frames of audio it holds.
struct RecordingFile {
  std::string path;
  std::uint64_t frameCount = 0;
};

// The recorder as the conversion flow owns it: the interface plus the operations that the flow
// calls directly. Track boundaries and lengths are frames of the recording (16-bit stereo,
// kCaptureFrameRate per second); bytes appear only where a file is read or written.
class IRecorderControl : public IRecorder {
 public:
  // Adopts the selection (kept either way): S_OK when its capture GUID is set, S_FALSE when it
  // is null.
  virtual HRESULT SetDeviceSelection(const DeviceSelection& selection) = 0;
  // Applies the equalisation to the open capture input.
  virtual void SetSourceMode(SourceMode mode) = 0;
  // Whether the next Finish repairs the recording's clicks before cutting it (off until asked).
  virtual void SetClickRepair(bool on) = 0;
  // Why the last Finish's click repair could not be done, as the system gave it; empty when it
  // was done or not asked for. The tracks are then cut from the unrepaired recording.
  virtual std::string ClickRepairError() const = 0;
  // Why the open recording stopped by itself (the capture device went away, with the sound
  // server's cause), empty when it did not. Asked before Stop.
  virtual std::string CaptureStopCause() const = 0;

  // The overview of the recording: the peak (0 to 32768) of every 100 ms of it, as far as it is
  // recorded while it runs, and of the whole recording after Finish (until the next Open or
  // Close). Copied from what the capture thread kept, so it needs no pass over the file. Empty
  // when there is no recording.
  virtual std::vector<std::uint16_t> OverviewPeaks() const = 0;

  // Completes the stopped recording without cutting it, as Finish(0, 0, ...) would begin: the
  // capture and the monitor end, the file is completed and the split positions are collected and
  // noted in the journal. What the review looks at (DetectedSplits, TracksEnd, RecordingFile,
  // UseReviewedSplits, CreatePlayer) is there only after it. S_OK when the recording is
  // complete (also when it was already); E_FAIL while it still records or when there is none;
  // E_PENDING when its capture thread could not be ended (Finish then keeps it for recovery).
  // A Finish after it takes no processing flags.
  virtual HRESULT CompleteRecording() = 0;
  // The boundaries between the tracks that the split detector found (where each track but the
  // last ends; the last ends at TracksEnd). Empty when the recording is one track or was not
  // split automatically. Complete after CompleteRecording.
  virtual std::vector<std::uint64_t> DetectedSplits() const = 0;
  // Where the last track ends: the recording's length, less the quiet after the music that
  // automatic splitting leaves out of every track. The stretch to review is [0, TracksEnd()).
  // Complete after CompleteRecording; 0 when there is none.
  virtual std::uint64_t TracksEnd() const = 0;
  // The completed recording's file and its whole length; empty when there is none.
  virtual RecordingFile StoppedRecording() const = 0;
  // Makes the next Finish cut at `boundaries` (the frames between tracks, ascending, each track
  // at least a second) in place of the detector's positions, and keeps them in the run's journal
  // at once, so that a recovery after a crash cuts where the user chose. Empty: one track.
  // Called after CompleteRecording and before Finish; E_INVALIDARG for positions that do not
  // fit the recording.
  virtual HRESULT UseReviewedSplits(const std::vector<std::uint64_t>& boundaries) = 0;
  // A player of the completed recording on the monitor device; null when there is no recording.
  virtual std::unique_ptr<IRecordingPlayer> CreatePlayer() = 0;

  // Keeps the cleaned tags of the finished recording beside it, for recovery.
  virtual void NoteTags(const QString& artist, const QString& album, const QStringList& titles) = 0;
  // Keeps the album folder an export created beside the recording. Called on the export worker.
  virtual void NoteAlbumFolder(const QString& folder) = 0;
  // Keeps how the tracks are to be saved (format, tags, numbering, joining, the user's texts,
  // medium and cover) beside the recording, so that a recovery saves them the same way.
  virtual void NoteFileChoices(const RunFileChoices& files) = 0;
  // Keeps how many tracks the album the export joined held before it. Called on the export
  // worker.
  virtual void NoteTrackNumberOffset(int offset) = 0;
  // The tracks that an export could not move stay where they are, kept for recovery, when the
  // recorder closes next. Returns the folder that keeps them (empty when nothing is kept).
  virtual std::string KeepForRecovery() = 0;

 protected:
  ~IRecorderControl() = default;
};

}  // namespace orlaquin

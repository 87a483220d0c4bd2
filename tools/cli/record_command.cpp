// SPDX-License-Identifier: GPL-3.0-or-later
// `record`: a recording from the connected USB device, driven as the wizard drives the recorder,
// without a screen.

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/wave_format.h"
#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "base/unknown.h"
#include "devices/server_rate.h"
#include "recording/recorder.h"
#include "res/string_table.h"
#include "tools/cli/album_export.h"
#include "tools/cli/chain_run.h"
#include "tools/cli/commands.h"
#include "tools/cli/console.h"
#include "tools/cli/device_choice.h"
#include "tools/cli/options.h"

namespace orlaquin::cli {
namespace {

// How often the tool looks at the recorder: the bar shows whole seconds, and every wake-up of a
// process that runs for hours costs CPU, so less often than the wizard's meters (50 ms).
constexpr auto kPoll = std::chrono::milliseconds(250);

QString Clock(std::uint64_t bytes) {
  const std::uint64_t seconds = bytes / kCaptureBytesPerSecond;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Hex(HRESULT code) {
  return QStringLiteral("0x%1").arg(static_cast<std::uint32_t>(code), 8, 16, QLatin1Char('0'));
}

// Why the recording ended, when it was not asked to; empty for an ordinary end. `lengthLimited`:
// the recording was given the length asked for as its size limit, so reaching it is the end asked
// for.
QString CaptureProblem(const CaptureStatus& status, bool lengthLimited) {
  if (status.stop == RecordingStop::WriteError) {
    return QStringLiteral("recording stopped: cannot write the temporary recording: %1")
        .arg(QString::fromLocal8Bit(status.errorText));
  }
  if (status.deviceEnded || status.stop == RecordingStop::DeviceEnded) {
    return QStringLiteral("recording stopped: the capture device went away");
  }
  if (status.stop == RecordingStop::SizeLimit && !lengthLimited) {
    return QStringLiteral(
               "recording stopped: the recording became %1; what was recorded up to "
               "there is exported")
        .arg(LongerThanWavText());
  }
  return {};
}

// Said before recording when the sound server runs at another rate than the recording's: what
// happens to the audio, and the setting that lets that server run at 44100 Hz.
void WarnOfResampling(const ServerResampling& resampling) {
  Message(QStringLiteral("the sound server runs at %1 Hz, so it resamples what is recorded at "
                         "%2 Hz: the recording will not be bit-exact")
              .arg(resampling.serverRate)
              .arg(kCaptureFrameRate));
  if (resampling.pipeWire) {
    Message(QStringLiteral(
        "to let PipeWire run at 44100 Hz, put `context.properties = { default.clock.rate = 44100 "
        "default.clock.allowed-rates = [ 44100 ] }` in "
        "~/.config/pipewire/pipewire.conf.d/44100.conf and restart PipeWire"));
  } else {
    Message(
        QStringLiteral("to let PulseAudio run at 44100 Hz, set `default-sample-rate = 44100` in "
                       "~/.config/pulse/daemon.conf and restart PulseAudio"));
  }
}

}  // namespace

int RunRecord(const QStringList& args) {
  const RecordOptions options = ParseRecordOptions(args);
  CheckCover(options.files);
  // Checked before recording: a folder that cannot take the album would only be found out after
  // the whole side was recorded.
  const QString outFolder = PrepareOutFolder(options.outFolder);

  const DeviceChoice choice = ChooseDevice();
  if (!choice.problem.isEmpty()) throw CliError(choice.problem);
  const SupportedDevice& row = *choice.selection.device;
  const SourceMode mode = options.source ? *options.source : DefaultSourceMode(row);
  if (const auto resampling = CheckServerResampling()) WarnOfResampling(*resampling);

  // The length asked for, in whole frames (at least one). The capture itself stops there, so the
  // recording is exactly that long, not as long as it had become when the loop below next looked.
  // None: until Ctrl-C, the detector or the WAV size limit, also for a length beyond that limit.
  std::uint64_t target = 0;
  if (options.seconds) {
    const double frames = std::max(1.0, std::round(*options.seconds * kCaptureFrameRate));
    if (frames * kCaptureFrameBytes <= static_cast<double>(CWaveWriter::kMaxDataBytes)) {
      target = static_cast<std::uint64_t>(frames) * kCaptureFrameBytes;
    }
  }
  const bool lengthLimited = target != 0;

  const auto recorder = ComPtr<CRecorder>::Make();
  recorder->SetMonitoring(options.monitor);
  if (lengthLimited) recorder->SetLengthLimit(target);
  if (recorder->SetDeviceSelection(choice.selection) != S_OK) {
    throw CliError(OneLine(LoadString(StringId::kCannotConnect)));
  }
  const bool autoSplit = options.split.kind == SplitKind::Auto;
  if (const HRESULT opened = recorder->Open(nullptr, autoSplit ? 1 : 0); Failed(opened)) {
    throw CliError(QStringLiteral("cannot open the capture device (error %1)").arg(Hex(opened)));
  }
  recorder->SetSourceMode(mode);
  recorder->SetGain(options.gainDb);
  if (Failed(recorder->Start())) throw CliError(QStringLiteral("cannot start recording"));
  Message(QStringLiteral("recording with source %1%2; Ctrl-C ends the recording")
              .arg(SourceModeName(mode),
                   autoSplit ? QStringLiteral(" and automatic splitting") : QString()));

  {
    ProgressBar bar(QStringLiteral("recording"));
    for (;;) {
      const std::uint64_t bytes = recorder->BytesRecorded();
      if (target != 0) {
        bar.Update(static_cast<double>(bytes) / static_cast<double>(target), Clock(bytes));
      } else {
        bar.Show(Clock(bytes));
      }
      if (Interrupted() || (target != 0 && bytes >= target)) break;
      int seconds = 0, recording = 0, splitCount = 0, reserved = 0;
      if (Failed(recorder->GetStatus(&seconds, &recording, &splitCount, &reserved)) ||
          recording == 0) {
        break;  // the detector ended the side, or the chain stopped for a reason of its own
      }
      std::this_thread::sleep_for(kPoll);
    }
  }
  recorder->Stop();
  const CaptureStatus status = recorder->GetCaptureStatus();
  if (status.stop == RecordingStop::Detector) {
    Message(QStringLiteral("the side ended: more than a minute of quiet"));
  }
  if (status.lostBytes != 0) {
    Message(QStringLiteral("the sound server lost %1 byte(s) of audio during the recording")
                .arg(status.lostBytes));
  }
  // An interruption that ended the recording has been acted on; the next one stops the cutting
  // or the export.
  const bool endedByInterruption = Interrupted();
  ClearInterrupted();

  // The tags as typed, before anything is cut: a run killed from here on is recovered with them.
  CJournalNotes notes(recorder->Notes());
  {
    const auto typed = static_cast<std::size_t>(options.tags.titles.size());
    notes.NoteChoices(TagsOfTracks(options.tags, typed),
                      FileChoices(options.files, options.tags, MediaOf(mode), typed));
  }

  std::vector<std::string> tracks;
  recorder->SetClickRepair(options.declick);
  recorder->SetClickRepairStop([] { return Interrupted(); });
  if (recorder->Finish(0, 0, &tracks) == E_PENDING) {
    throw CliError(QStringLiteral("interrupted during the click repair; the recording is kept in "
                                  "%1: `orlaquin-cli recover --out FOLDER` exports it")
                       .arg(PathText(recorder->RunFolder())),
                   kExitInterrupted);
  }
  if (options.declick && !recorder->ClickRepairError().empty()) {
    Message(QStringLiteral("the clicks cannot be repaired: %1; the tracks are cut unrepaired")
                .arg(QString::fromLocal8Bit(recorder->ClickRepairError())));
  }
  const std::string tempPath = recorder->TempPath();
  if (tracks.empty() && !recorder->CutError().empty()) {
    throw CliError(
        QStringLiteral("cannot cut the recording into tracks: %1; the recording is kept "
                       "in %2: `orlaquin-cli recover --out FOLDER` finishes it")
            .arg(QString::fromLocal8Bit(recorder->CutError()), PathText(recorder->RunFolder())));
  }
  if (tracks.empty() || tempPath.empty()) throw CliError(QStringLiteral("nothing was recorded"));
  if (!recorder->CutError().empty()) {
    Message(QStringLiteral("cannot cut the recording into tracks: %1; the tracks that were not "
                           "cut stay together in the first file")
                .arg(QString::fromLocal8Bit(recorder->CutError())));
  }

  // Everything after this point keeps the recording when it cannot finish: the tracks that were
  // not exported stay in the run folder, where `recover` and the wizard find them.
  const auto keep = [&](const QString& what, int exitCode) {
    const std::string folder = recorder->KeepForRecovery();
    return CliError(QStringLiteral("%1; the recording is kept in %2: `orlaquin-cli recover --out "
                                   "FOLDER` exports it")
                        .arg(what, PathText(folder)),
                    exitCode);
  };
  if (Interrupted()) throw keep(QStringLiteral("interrupted while cutting"), kExitInterrupted);

  // The tracks follow each other from the start of the recording (the first track is the
  // recording itself, shortened), so each one's end is the sum of the lengths so far (frames).
  std::vector<std::uint64_t> splits;
  std::uint64_t recorded = 0;
  std::vector<std::uint64_t> lengths;
  for (const std::string& track : tracks) {
    CWaveReader reader;
    std::uint64_t bytes = 0;
    if (Failed(reader.Open(track)) || Failed(reader.GetDataLength(&bytes))) {
      throw keep(QStringLiteral("cannot read the track %1 back").arg(PathText(track)), kExitFailed);
    }
    recorded += bytes;
    lengths.push_back(bytes);
    if (!recorder->TrackFiles().empty()) splits.push_back(recorded / kCaptureFrameBytes);
  }
  if (recorded == 0) throw CliError(QStringLiteral("nothing was recorded"));

  float peakDb = 0.0f;
  float floorDb = 0.0f;
  MeasureRecording(tracks, &peakDb, &floorDb);

  const CleanedTags tags = TagsOfTracks(options.tags, tracks.size());
  const RunFileChoices files =
      FileChoices(options.files, options.tags, MediaOf(mode), tracks.size());
  notes.NoteChoices(tags, files);
  const ExportedAlbum album = ExportAlbum(tracks, tags, outFolder, files, notes, keep);
  PrintJson(AlbumJson(album, splits, peakDb, floorDb));
  recorder->Close();

  // What was recorded before a failure is kept: it is exported, and the failure reported after.
  if (const QString problem = CaptureProblem(status, lengthLimited); !problem.isEmpty())
    throw CliError(problem);
  if (endedByInterruption) Message(QStringLiteral("recording ended by an interruption"));
  return kExitOk;
}

}  // namespace orlaquin::cli

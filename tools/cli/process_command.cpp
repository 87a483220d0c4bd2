// SPDX-License-Identifier: GPL-3.0-or-later
// `process` and `analyse`: an existing recording through the capture chain, as if it were played
// into the turntable's input.

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/wave_format.h"
#include "audio/wave_writer.h"
#include "platform/file.h"
#include "platform/temp_folder.h"
#include "run/click_repair_pass.h"
#include "run/run_folder.h"
#include "run/temp_paths.h"
#include "run/track_cutter.h"
#include "tools/cli/album_export.h"
#include "tools/cli/chain_run.h"
#include "tools/cli/commands.h"
#include "tools/cli/console.h"
#include "tools/cli/options.h"
#include "tools/cli/track_gaps.h"
#include "tools/cli/wav_source.h"

namespace orlaquin::cli {
namespace {

QString Seconds(std::uint64_t frames) {
  return QString::number(static_cast<double>(frames) / kCaptureFrameRate, 'f', 3);
}

// Manual splits as the capture input keeps them: each press's frame (here the nearest frame to
// the given second), then the end of the recording as the last track's end.
std::vector<std::uint64_t> ManualTrackEnds(const std::vector<double>& seconds,
                                           std::uint64_t recordedFrames) {
  std::vector<std::uint64_t> ends;
  for (double s : seconds) {
    const auto frame = static_cast<std::uint64_t>(std::llround(s * kCaptureFrameRate));
    if (frame >= recordedFrames) {
      throw CliError(QStringLiteral("the split at %1 s lies at or beyond the end of the "
                                    "recording (%2 s)")
                         .arg(s)
                         .arg(Seconds(recordedFrames)),
                     kExitUsage);
    }
    if (!ends.empty() && frame <= ends.back()) {
      throw CliError(QStringLiteral("the split at %1 s falls on the same frame as the one "
                                    "before it")
                         .arg(s),
                     kExitUsage);
    }
    ends.push_back(frame);
  }
  ends.push_back(recordedFrames);
  return ends;
}

// The click repair between the chain and cutting: the splits were found in the unrepaired
// signal and are noted first, so that `recover` cuts at them after a kill during the pass. A
// pass that cannot be done leaves the recording as it is, said on standard error. False when
// Ctrl-C or SIGTERM stopped it (the run then holds the unrepaired recording, for `recover`).
bool RepairClicksBeforeCutting(CRunFolder& runFolder, const std::vector<std::uint64_t>& splits,
                               std::string* recording) {
  runFolder.Journal().Update([&](orlaquin::RunRecord& r) { r.splits = splits; });
  std::string error;
  ClickRepairStats stats;
  const HRESULT repaired = RunClickRepairPass(runFolder.Path(), runFolder.Journal(), recording,
                                              &error, &stats, [] { return Interrupted(); });
  if (repaired == E_PENDING) return false;
  if (Failed(repaired)) {
    Message(QStringLiteral("the clicks cannot be repaired: %1; the tracks are cut unrepaired")
                .arg(QString::fromLocal8Bit(error)));
    return true;
  }
  Message(QStringLiteral("clicks repaired: %1 run(s), %2 sample(s)")
              .arg(stats.runsRepaired)
              .arg(stats.samplesRepaired));
  return true;
}

// `--tracks N`: the gap finder's choice goes where the wizard puts the positions the user
// accepted after reviewing the cuts. The detector's positions are noted first, as the recorder
// notes them when a recording stops, then the chosen ones as the reviewed positions, which a
// recovery cuts at; both before anything is cut. The tracks end with the recording.
std::vector<std::uint64_t> ReviewedGapSplits(CRunFolder& runFolder, const ChainRun& run,
                                             int trackCount) {
  const GapChoice choice =
      ChooseTrackGaps(run.gapLevels, run.bytesWritten / kCaptureFrameBytes, trackCount);
  const std::vector<std::uint64_t> detected = TrackEnds(run.tracks);
  if (!detected.empty()) {
    runFolder.Journal().Update([&](orlaquin::RunRecord& r) { r.splits = detected; });
  }
  std::vector<std::uint64_t> boundaries;
  for (const GapBoundary& boundary : choice.boundaries) boundaries.push_back(boundary.frame);
  std::vector<std::uint64_t> splits;
  const HRESULT noted =
      NoteReviewedSplits(runFolder.Journal(), boundaries, choice.trackEnds.back(), &splits);
  if (noted == E_INVALIDARG) {
    throw CliError(QStringLiteral("cannot cut into %1 tracks: the gap finder chose boundaries "
                                  "that leave a track shorter than a second")
                       .arg(trackCount));
  }
  if (Failed(noted)) {
    throw CliError(QStringLiteral("cannot note the track boundaries beside the recording: %1")
                       .arg(QString::fromLocal8Bit(
                           CFileError(runFolder.Journal().LastError(), "write",
                                      runFolder.Path() + "/" + orlaquin::RunRecord::kFileName)
                               .what())));
  }
  return splits;
}

}  // namespace

int RunProcess(const QStringList& args) {
  const ProcessOptions options = ParseProcessOptions(args);
  CheckCover(options.files);
  WavSource source(options.input);
  // The temporary recording is one WAV file: an input that cannot fit is refused before any work
  // rather than cut short.
  if (source.FrameCount() > LargestWavFrames()) {
    throw CliError(
        QStringLiteral("%1 lasts %2, %3: nothing was done; cut it into shorter "
                       "files first")
            .arg(PathText(options.input), FramesClock(source.FrameCount()), LongerThanWavText()));
  }
  const QString outFolder = PrepareOutFolder(options.outFolder);

  // The run's own folder in the recordings folder: nothing of another run is ever touched, and
  // an interrupted cutting or export leaves the recording there for `recover`.
  CRunFolder runFolder;
  if (!runFolder.Create()) {
    throw CliError(
        QStringLiteral("no private folder for the recording can be had in "
                       "$XDG_STATE_HOME, ~/.local/state, $TMPDIR or /tmp"));
  }
  const std::string tempPath = NewTempPathIn(runFolder.Path());
  if (tempPath.empty()) throw CliError(QStringLiteral("no temporary file can be created"));
  const std::string tempName = tempPath.substr(tempPath.find_last_of('/') + 1);
  runFolder.Journal().Update([&](orlaquin::RunRecord& r) { r.recording = tempName; });

  CWaveProcessWriter writer;
  FileCreateOptions create;
  create.noFollow = true;
  // The chain only copies into the writer's ring; its disk thread writes whole stretches. A batch
  // run has no deadline, so the chain waits for room rather than failing.
  CWaveWriter::WriteBehind behind;
  behind.bufferBytes = 2u << 20;
  behind.waitWhenFull = true;
  // The input stays on the disk, so the recording needs no flushes while the chain runs (a live
  // recording flushes every few seconds against a power cut): the one at Close puts it on the
  // storage before it is cut. The chain no longer waits for the disk in the middle of the run.
  behind.syncInterval = std::chrono::milliseconds(0);
  if (Failed(writer.Open(tempPath, CaptureFormat(), create)) ||
      Failed(writer.StartWriteBehind(behind))) {
    throw CliError(
        QStringLiteral("cannot create the temporary recording %1").arg(PathText(tempPath)));
  }

  ChainRun run;
  {
    ProgressBar bar(QStringLiteral("processing"));
    run = RunChain(source,
                   {options.source, options.gainDb, options.split.kind == SplitKind::Auto,
                    options.tracks.has_value()},
                   &writer, bar);
  }
  // No post-processing pass, as the wizard finishes its recordings.
  writer.SetProcessing(0, 0, run.peakDb, run.floorDb);
  try {
    writer.Close();
  } catch (const CFileError& error) {
    // The writer's disk thread met the failure after the chain's last piece.
    throw CliError(QStringLiteral("cannot write the temporary recording %1: %2")
                       .arg(PathText(tempPath), QString::fromLocal8Bit(error.what())));
  }
  if (run.status.stop == RecordingStop::SizeLimit) {
    throw CliError(
        QStringLiteral("the recording became %1: nothing was exported").arg(LongerThanWavText()));
  }
  if (run.status.stop == RecordingStop::WriteError) {
    throw CliError(QStringLiteral("cannot write the temporary recording %1: %2")
                       .arg(PathText(tempPath), QString::fromLocal8Bit(run.status.errorText)));
  }
  if (run.bytesWritten == 0) throw CliError(QStringLiteral("the input holds no audio"));

  std::vector<std::uint64_t> splits;
  switch (options.split.kind) {
    case SplitKind::Auto:
      splits = options.tracks ? ReviewedGapSplits(runFolder, run, *options.tracks)
                              : TrackEnds(run.tracks);
      break;
    case SplitKind::Manual:
      splits = ManualTrackEnds(options.split.seconds, run.bytesWritten / kCaptureFrameBytes);
      break;
    case SplitKind::None:
      break;
  }

  // The tags as typed, before anything is cut: a run killed from here on is recovered with them.
  const std::size_t trackCount = std::max<std::size_t>(splits.size(), 1);
  const CleanedTags tags = TagsOfTracks(options.tags, trackCount);
  const RunFileChoices files =
      FileChoices(options.files, options.tags, MediaOf(options.source), trackCount);
  CJournalNotes notes(runFolder.Journal());
  notes.NoteChoices(tags, files);

  // From here on a failed or interrupted export keeps what it did not move for `recover`.
  const auto keep = [&](const QString& what, int exitCode) {
    runFolder.Keep();
    return CliError(QStringLiteral("%1; what was not exported is kept in %2: `orlaquin-cli "
                                   "recover --out FOLDER` finishes the album")
                        .arg(what, PathText(runFolder.Path())),
                    exitCode);
  };

  std::string recording = tempPath;
  if (options.declick && !RepairClicksBeforeCutting(runFolder, splits, &recording)) {
    throw keep(QStringLiteral("interrupted during the click repair"), kExitInterrupted);
  }

  std::vector<std::string> tracks;
  if (splits.empty()) {
    tracks.push_back(recording);  // the whole recording is the one track
  } else {
    std::string error;
    const HRESULT cut =
        CutTracks(recording, splits, &tracks, runFolder.Path(), &error, &runFolder.Journal());
    if (Failed(cut)) {
      throw CliError(QStringLiteral("cannot cut the recording into tracks: %1")
                         .arg(QString::fromLocal8Bit(error)));
    }
    if (tracks.size() != splits.size()) {
      throw CliError(
          QStringLiteral("cannot read the temporary recording %1 back").arg(PathText(tempPath)));
    }
  }
  if (Interrupted()) throw keep(QStringLiteral("interrupted after cutting"), kExitInterrupted);

  const ExportedAlbum album = ExportAlbum(tracks, tags, outFolder, files, notes, keep);
  PrintJson(AlbumJson(album, splits, run.peakDb, run.floorDb));
  return kExitOk;
}

int RunAnalyse(const QStringList& args) {
  const AnalyseOptions options = ParseAnalyseOptions(args);
  WavSource source(options.input);
  ChainRun run;
  {
    ProgressBar bar(QStringLiteral("analysing"));
    run = RunChain(source, {options.source, options.gainDb, true, options.tracks.has_value()},
                   nullptr, bar);
  }
  if (options.tracks) {
    // The detector's levels as always; the tracks and splits are the gap finder's.
    const GapChoice choice = ChooseTrackGaps(run.gapLevels, run.framesProcessed, *options.tracks);
    QJsonArray levels;
    for (float level : run.levels) levels.append(static_cast<double>(level));
    PrintJson(QJsonObject{{QStringLiteral("levels"), levels},
                          {QStringLiteral("tracks"), TrackSpansJson(choice)},
                          {QStringLiteral("splitPositions"), SplitPositionsJson(choice.trackEnds)},
                          {QStringLiteral("gaps"), GapsJson(choice)},
                          {QStringLiteral("floorDb"), static_cast<double>(choice.floorDb)},
                          {QStringLiteral("quietDb"), static_cast<double>(choice.quietDb)}});
    return kExitOk;
  }

  QJsonArray levels;
  for (float level : run.levels) levels.append(static_cast<double>(level));
  QJsonArray tracks;
  for (const TrackSpan& span : run.tracks) {
    tracks.append(QJsonObject{{QStringLiteral("start"), static_cast<double>(span.start)},
                              {QStringLiteral("length"), static_cast<double>(span.length)},
                              {QStringLiteral("startFrame"), span.startFrame},
                              {QStringLiteral("lengthFrames"), span.frameCount}});
  }
  PrintJson(
      QJsonObject{{QStringLiteral("levels"), levels},
                  {QStringLiteral("tracks"), tracks},
                  {QStringLiteral("splitPositions"), SplitPositionsJson(TrackEnds(run.tracks))}});
  return kExitOk;
}

}  // namespace orlaquin::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/album_export.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/export_setup.h"
#include "app/run_export.h"
#include "audio/wave_reader.h"
#include "export/cover_art.h"
#include "export/flac_encoder.h"
#include "export/progress_status.h"
#include "export/wav_exporter.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "tools/cli/console.h"
#include "tools/cli/track_gaps.h"

namespace orlaquin::cli {
namespace {

// Interval between polls of the export worker's state in ExportAlbum. It sets how often the bar is
// redrawn and how soon a Ctrl-C seen here is passed on as a stop request.
constexpr auto kExportPoll = std::chrono::milliseconds(20);

// JSON holds only finite numbers, so a non-finite level such as minus infinity is written as
// -144.0 instead.
double JsonNumber(float value) { return std::isfinite(value) ? value : -144.0; }

}  // namespace

// The checks run in order: a path that exists but is no folder is refused; a missing one is
// created with its parents; then the final folder gets the writability test, whether it existed
// before or was just made. The not-a-folder message shows the path as given, while the others show
// the absolute one.
QString PrepareOutFolder(const QString& folder) {
  const QFileInfo info(folder);
  const QString absolute = info.absoluteFilePath();
  if (info.exists() && !info.isDir()) {
    throw CliError(QStringLiteral("--out %1 is not a folder").arg(folder));
  }
  if (!info.exists() && !QDir().mkpath(absolute)) {
    // mkpath gives no reason: ask the system why the deepest folder that exists takes nothing.
    QString existing = QFileInfo(absolute).absolutePath();
    // Walks up to the deepest ancestor that exists, stopping at a one-character path such as "/".
    // Example: for /a/b/c with only /a present, existing goes /a/b and then /a.
    while (!QFileInfo::exists(existing) && existing.size() > 1) {
      existing = QFileInfo(existing).absolutePath();
    }
    int error = FolderWritableError(QFile::encodeName(existing).toStdString());
    // A writable ancestor gives 0 although mkpath failed, so EIO stands in to give strerror a
    // cause to print.
    if (error == 0) error = EIO;
    throw CliError(QStringLiteral("cannot create the folder %1: %2")
                       .arg(absolute, QString::fromLocal8Bit(std::strerror(error))));
  }
  if (const int error = FolderWritableError(QFile::encodeName(absolute).toStdString())) {
    throw CliError(QStringLiteral("cannot write into the folder %1: %2")
                       .arg(absolute, QString::fromLocal8Bit(std::strerror(error))));
  }
  return absolute;
}

// Always yields exactly trackCount titles. Example: two titles for three tracks give [t1, t2, ""],
// and four titles for three tracks print the message and drop the fourth.
CleanedTags TagsOfTracks(const TagOptions& tags, std::size_t trackCount) {
  const auto n = static_cast<qsizetype>(trackCount);
  if (tags.titles.size() > n) {
    Message(QStringLiteral("%1 titles given for %2 track(s); the extra titles are not used")
                .arg(tags.titles.size())
                .arg(n));
  }
  QStringList titles;
  // Indices past the given titles get an empty title, which CleanTags treats as untitled.
  for (qsizetype i = 0; i < n; ++i) titles << (i < tags.titles.size() ? tags.titles[i] : QString());
  return CleanTags(tags.artist, tags.album, titles);
}

// Unlike TagsOfTracks, the titles are cut to trackCount but not padded and not cleaned, so fewer
// titles than tracks stay fewer.
RunFileChoices FileChoices(const FileOptions& files, const TagOptions& tags, const QString& media,
                           std::size_t trackCount) {
  ExportChoices choices;
  choices.format = files.format.value_or(ExportFormat::Wav);
  choices.wavTags = files.wavTags;
  choices.numberFiles = files.number;
  choices.addToAlbum = files.append;
  AlbumTags album{tags.artist, tags.album, tags.titles.mid(0, static_cast<qsizetype>(trackCount)),
                  files.date,  media,      QString()};
  // Made absolute so the stored cover path does not depend on the current directory.
  if (!files.cover.isEmpty()) album.coverPath = QFileInfo(files.cover).absoluteFilePath();
  return RunFileChoicesFor(choices, album);
}

// Both phono modes map to vinyl, and Flat falls through to the empty result. Any value outside the
// listed enumerators also returns empty.
QString MediaOf(SourceMode mode) {
  switch (mode) {
    case SourceMode::Phono:
    case SourceMode::PhonoBass:
      return QString::fromLatin1(kMediaVinyl);
    case SourceMode::ChromeTape:
      return QString::fromLatin1(kMediaCassette);
    case SourceMode::Flat:
      break;
  }
  return {};
}

// Loads the image only to test it; the loaded cover is dropped. A failure exits with the usage
// code 2.
void CheckCover(const FileOptions& files) {
  if (files.cover.isEmpty()) return;
  CoverArt cover;
  QString error;
  if (!LoadCoverArt(files.cover, &cover, &error)) throw CliError(error, kExitUsage);
}

ExportedAlbum ExportAlbum(const std::vector<std::string>& tracks, const CleanedTags& tags,
                          const QString& outFolder, const RunFileChoices& files, IRunNotes& notes,
                          const std::function<CliError(const QString&, int)>& keep) {
  // Every track landed (one could not be tagged, say): nothing is left to keep.
  const auto failure = [&](const QString& what, int exitCode) {
    // Both branches give a CliError for the caller to throw; keep is consulted only while some
    // track is still unexported.
    return NoTrackLeft(tracks) ? CliError(what, exitCode) : keep(what, exitCode);
  };
  // The exporter is given its folder and the choices, and then the stop check, before Start
  // launches the worker.
  CRunExport runExport(&notes);
  CWavExporter& exporter = runExport.Exporter();
  exporter.SetExportFolder(outFolder);
  runExport.SetUp(files);
  // The worker itself looks at the signal flag before each track: a signal between two tracks
  // stops the export before the next one, whenever this thread next wakes.
  exporter.SetStopCheck(&Interrupted);
  ComPtr<IProgressStatus> status;
  // Start fills status. Its state is S_FALSE while the worker runs, and any other value is the
  // final result.
  runExport.Start(tracks, tags, status);
  bool interrupted = false;
  {
    ProgressBar bar(QStringLiteral("exporting"));
    float progress = 0.0f;
    while (status->GetState() == S_FALSE) {
      // The flag makes RequestStop go out once, however many polls follow the signal.
      if (!interrupted && Interrupted()) {
        interrupted = true;
        exporter.RequestStop();  // after the track being moved: nothing is left half-moved
      }
      status->GetProgress(progress);
      bar.Update(progress);
      std::this_thread::sleep_for(kExportPoll);
    }
    // The bar is forced to 100% whatever the outcome. Its scope ends here, so the destructor ends
    // the bar's line before any error message is printed.
    bar.Update(1.0);
  }
  const HRESULT state = status->GetState();
  const CWavExporter::ExportedFiles exported = exporter.LastExport();

  if (Failed(state)) {
    // The worker may have seen the signal before this thread did.
    interrupted = interrupted || Interrupted();
    std::size_t moved = 0;
    // Paths are kept by track position, and an empty entry is a track not moved. Example: ["a",
    // "", ""] counts 1 of 3.
    for (const std::string& path : exported.paths) moved += path.empty() ? 0 : 1;
    const int code = interrupted ? kExitInterrupted : kExitFailed;
    // With no album folder, the failure came before any track could be placed.
    if (exported.albumFolder.isEmpty()) {
      throw failure(QStringLiteral("cannot create an album folder in %1: %2")
                        .arg(outFolder, exported.errorText),
                    code);
    }
    // Example: "export failed: 1 of 3 track(s) were moved into /m/Album (disk full)". The error
    // text in parentheses is left out when interrupted or when it is empty.
    throw failure(
        QStringLiteral("export %1: %2 of %3 track(s) were moved into %4%5")
            .arg(interrupted ? QStringLiteral("interrupted") : QStringLiteral("failed"))
            .arg(moved)
            .arg(tracks.size())
            .arg(exported.albumFolder, interrupted || exported.errorText.isEmpty()
                                           ? QString()
                                           : QStringLiteral(" (") + exported.errorText + u')'),
        code);
  }

  ExportedAlbum result;
  result.albumFolder = exported.albumFolder;
  result.paths = exported.paths;
  // Each file is read back, so dataBytes ends up the same length and order as paths, which
  // AlbumJson relies on.
  for (const std::string& path : exported.paths) {
    const std::optional<std::uint64_t> bytes = TrackDataBytes(path);
    if (!bytes) {
      throw failure(QStringLiteral("cannot read the exported track %1 back").arg(PathText(path)),
                    kExitFailed);
    }
    result.dataBytes.push_back(*bytes);
  }
  return result;
}

// A .flac name whose signature reads gives its decoded frames times kCaptureFrameBytes. Anything
// else, including a .flac whose signature cannot be read, is opened as WAV and gives its data
// chunk length.
std::optional<std::uint64_t> TrackDataBytes(const std::string& path) {
  FlacSignature flac;
  if (path.ends_with(".flac") && ReadFlacSignature(path, &flac)) {
    return flac.frames * kCaptureFrameBytes;
  }
  CWaveReader reader;
  std::uint64_t bytes = 0;
  if (Failed(reader.Open(path)) || Failed(reader.GetDataLength(&bytes))) return std::nullopt;
  return bytes;
}

QJsonObject AlbumJson(const ExportedAlbum& album, const std::vector<std::uint64_t>& trackEnds,
                      float peakDb, float floorDb) {
  QJsonArray tracks;
  // Indexes dataBytes by the same position as paths; the two vectors must have equal length.
  for (std::size_t i = 0; i < album.paths.size(); ++i) {
    tracks.append(
        QJsonObject{{QStringLiteral("path"), PathText(album.paths[i])},
                    {QStringLiteral("dataBytes"), static_cast<qint64>(album.dataBytes[i])}});
  }
  return QJsonObject{{QStringLiteral("albumFolder"), album.albumFolder},
                     {QStringLiteral("tracks"), tracks},
                     {QStringLiteral("splitPositions"), SplitPositionsJson(trackEnds)},
                     {QStringLiteral("peakDb"), JsonNumber(peakDb)},
                     {QStringLiteral("floorDb"), JsonNumber(floorDb)}};
}

}  // namespace orlaquin::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/wav_exporter.h"
#include "run/run_record.h"
#include "tools/cli/options.h"

namespace orlaquin::cli {

// The folder the album goes into, absolute, created with its parents when missing, and checked
// to take a new file now (a read-only, unwritable or full folder is refused before any work,
// with the cause the system gave).
QString PrepareOutFolder(const QString& folder);

struct ExportedAlbum {
  QString albumFolder;
  std::vector<std::string> paths;        // by track position
  std::vector<std::uint64_t> dataBytes;  // each file's sample bytes (a FLAC file's, decoded)
};

// Tags cleaned as the wizard cleans them (CleanArtist, CleanAlbum, CleanTitle), one title per
// track; extra titles are reported and dropped.
struct CleanedTags {
  QString artist;
  QString album;
  QStringList titles;
};
CleanedTags CleanTags(const TagOptions& tags, std::size_t trackCount);

// The files as the options choose them and the user's texts for their tags (titles beyond
// `trackCount` dropped), as the run's journal keeps them. `media` is "Vinyl", "Cassette" or empty.
RunFileChoices FileChoices(const FileOptions& files, const TagOptions& tags, const QString& media,
                           std::size_t trackCount);

// The medium a source mode is played from: "Vinyl" for the phono curves, "Cassette" for chrome
// tape, nothing for a flat source (either).
QString MediaOf(SourceMode mode);

// Refuses, before any work, a --cover that cannot be used (with the reason).
void CheckCover(const FileOptions& files);

// How one export is named and followed.
struct ExportPlan {
  QString albumFolderName;  // empty: from the tags
  QString resumeFolder;     // an interrupted export's album folder to continue into
  std::function<void(const QString&)> albumFolderNoted;  // on the export worker
  RunFileChoices files;                                  // not given: plain WAV
  std::function<void(int)> trackNumberOffsetNoted;       // on the export worker, when joined
  // On the export worker: a WAV track about to be moved and tagged, or done (null).
  std::function<void(const CWavExporter::PendingWavTags*)> wavTaggingNoted;
};

// Moves `tracks` into a new album folder in `outFolder` with the track exporter, never replacing
// a file. Ctrl-C or SIGTERM stops it before the next track. A failure is a CliError that says
// how far it got and why (exit code 130 when interrupted).
ExportedAlbum ExportAlbum(const std::vector<std::string>& tracks, const CleanedTags& tags,
                          const QString& outFolder, const ExportPlan& plan = {});

// Whether none of `tracks` is there any more (each was moved into the album, or replaced there by
// its FLAC file).
bool NoneLeft(const std::vector<std::string>& tracks);

// The result document of `process` and `record`; `trackEnds` in frames.
QJsonObject AlbumJson(const ExportedAlbum& album, const std::vector<std::uint64_t>& trackEnds,
                      float peakDb, float floorDb);

}  // namespace orlaquin::cli

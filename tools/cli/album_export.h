// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/run_export.h"
#include "run/run_record.h"
#include "tools/cli/console.h"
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

// The album's names from the options for `trackCount` tracks, cleaned as the wizard cleans them
// (CleanTags): one title per track, the missing ones untitled; extra titles are reported and
// dropped.
CleanedTags TagsOfTracks(const TagOptions& tags, std::size_t trackCount);

// The files as the options choose them and the user's texts for their tags (titles beyond
// `trackCount` dropped), as the run's journal keeps them. `media` is "Vinyl", "Cassette" or empty.
RunFileChoices FileChoices(const FileOptions& files, const TagOptions& tags, const QString& media,
                           std::size_t trackCount);

// The medium a source mode is played from: "Vinyl" for the phono curves, "Cassette" for chrome
// tape, nothing for a flat source (either).
QString MediaOf(SourceMode mode);

// Refuses, before any work, a --cover that cannot be used (with the reason).
void CheckCover(const FileOptions& files);

// Moves `tracks` into a new album folder in `outFolder` with the run's export (CRunExport), the
// files made as `files` chooses (plain WAV when not given), never replacing a file; its album
// folder and WAV taggings are noted in `notes`. Ctrl-C or SIGTERM stops it before the next track.
// A failure is a CliError that says how far it got and why (exit code 130 when interrupted),
// made by `keep` (which keeps the run for `recover`) while a track is left to export.
ExportedAlbum ExportAlbum(const std::vector<std::string>& tracks, const CleanedTags& tags,
                          const QString& outFolder, const RunFileChoices& files, IRunNotes& notes,
                          const std::function<CliError(const QString&, int)>& keep);

// The sample bytes of an exported track (a FLAC file's, decoded); none when it cannot be read.
std::optional<std::uint64_t> TrackDataBytes(const std::string& path);

// The result document of `process` and `record`; `trackEnds` in frames.
QJsonObject AlbumJson(const ExportedAlbum& album, const std::vector<std::uint64_t>& trackEnds,
                      float peakDb, float floorDb);

}  // namespace orlaquin::cli

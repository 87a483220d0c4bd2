// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/export_setup.h"

#include <QFile>
#include <algorithm>

#include "audio/wave_reader.h"
#include "export/cover_art.h"
#include "export/wav_tags.h"
#include "platform/file.h"
#include "platform/folder.h"

namespace orlaquin {

// Marks the choices as given, which is what lets ExportChoicesOf and SetUpExporterFromRun use
// them; the format is kept as its name.
RunFileChoices RunFileChoicesFor(const ExportChoices& choices, const AlbumTags& tags) {
  RunFileChoices files;
  files.given = true;
  files.format = ExportFormatName(choices.format);
  files.wavTags = choices.wavTags;
  files.numberFiles = choices.numberFiles;
  files.addToAlbum = choices.addToAlbum;
  files.artist = tags.artist;
  files.album = tags.album;
  files.titles = tags.titles;
  files.date = tags.date;
  files.media = tags.media;
  files.coverPath = tags.coverPath;
  return files;
}

ExportChoices ExportChoicesOf(const RunFileChoices& files) {
  ExportChoices choices;
  // A record without given choices yields default-constructed choices.
  if (!files.given) return choices;
  ParseExportFormat(files.format, &choices.format);
  choices.wavTags = files.wavTags;
  choices.numberFiles = files.numberFiles;
  choices.addToAlbum = files.addToAlbum;
  return choices;
}

QString SetUpExporterFromRun(CWavExporter& exporter, const RunRecord& record,
                             const std::vector<std::size_t>& trackNumbers) {
  const RunFileChoices& files = record.files;
  // Without given choices the exporter is left as it is and no note is returned.
  if (!files.given) return {};
  exporter.SetFileOptions(CWavExporter::FileOptionsFrom(ExportChoicesOf(files)));

  QString note;
  AlbumTags tags{files.artist, files.album, files.titles, files.date, files.media, files.coverPath};
  if (!tags.coverPath.isEmpty()) {
    CoverArt cover;
    // An unreadable cover is dropped and the note says why, so the export still goes ahead.
    if (!LoadCoverArt(tags.coverPath, &cover, &note)) tags.coverPath.clear();
  }
  exporter.SetAlbumTags(tags);

  std::vector<int> numbers;
  // The total is the largest of the journal's title counts, the highest track number and the split
  // count. For example, positions {0, 4}, 3 titles and 4 splits give numbers {1, 5} and a total of
  // 5.
  int total = static_cast<int>(std::max(files.titles.size(), record.titles.size()));
  for (std::size_t position : trackNumbers) {
    // Positions count from 0, and track numbers from 1.
    numbers.push_back(static_cast<int>(position) + 1);
    total = std::max(total, numbers.back());
  }
  total = std::max(total, static_cast<int>(record.SplitsToCut().size()));
  exporter.SetTrackNumbers(numbers, total);
  exporter.SetTrackNumberOffset(files.trackNumberOffset);
  return note;
}

void NoteWavTagging(RunJournal& journal, const CWavExporter::PendingWavTags* pending) {
  journal.Update([&](RunRecord& r) {
    // Cleared first, so a null `pending` leaves no pending tagging noted.
    r.wavTagging = {};
    if (pending == nullptr) return;
    RunPendingWavTags& w = r.wavTagging;
    w.pending = true;
    w.path = QFile::decodeName(pending->path.c_str());
    w.title = pending->tags.title;
    w.artist = pending->tags.artist;
    w.album = pending->tags.album;
    w.albumArtist = pending->tags.albumArtist;
    w.date = pending->tags.date;
    w.media = pending->tags.media;
    w.encoder = pending->tags.encoder;
    w.number = pending->tags.number;
    w.total = pending->tags.total;
  });
}

QString FinishWavTagging(RunJournal& journal) {
  const RunPendingWavTags noted = journal.Snapshot().wavTagging;
  if (!noted.pending) return {};
  QString error;
  const std::string path = QFile::encodeName(noted.path).toStdString();
  // A path such as "/a.wav" has its slash at 0, so its folder is "/".
  const auto slash = path.find_last_of('/');
  try {
    // If the folder or the entry cannot be opened, the CFileError is caught below and nothing is
    // tagged.
    const CFolder album = CFolder::Open(slash == 0 ? std::string("/") : path.substr(0, slash));
    const FolderEntryInfo info = album.Look(path.substr(slash + 1));
    // Nothing after its samples: untagged (a file that has more was tagged, or is not ours).
    const bool untagged = [&] {
      CWaveReader reader;
      std::uint64_t bytes = 0;
      // A file counts as untagged only when its length is exactly the data offset plus the data
      // length. With an offset of 44 and 1000 data bytes, a length of 1044 is untagged, while 1100
      // has something after the samples.
      return info.kind == EntryKind::File && Succeeded(reader.Open(path)) &&
             Succeeded(reader.GetDataLength(&bytes)) &&
             static_cast<std::uint64_t>(info.length) == reader.DataOffset() + bytes;
    }();
    // An untagged file that is not ours, or that has another link, is reported and left as it is.
    if (untagged && (!info.ours || info.links != 1)) {
      error = QStringLiteral("%1 is not a file of this run's alone: left untagged").arg(noted.path);
    } else if (untagged) {
      TrackTags tags;
      tags.title = noted.title;
      tags.artist = noted.artist;
      tags.album = noted.album;
      tags.albumArtist = noted.albumArtist;
      tags.date = noted.date;
      tags.media = noted.media;
      tags.encoder = noted.encoder;
      tags.number = noted.number;
      tags.total = noted.total;
      AppendWavTags(path, tags, &error);
    }
  } catch (const CFileError&) {
    // Its folder is gone: the move never happened, or the album was taken away since.
  }
  // The note is cleared on every path, including a caught CFileError, so a later call finds
  // nothing pending.
  journal.Update([](RunRecord& r) { r.wavTagging = {}; });
  return error;
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_export.h"

#include <algorithm>

#include "app/export_setup.h"
#include "naming/export_names.h"
#include "naming/tag_text.h"
#include "platform/file.h"
#include "res/string_table.h"

namespace orlaquin {

CleanedTags CleanTags(const QString& artist, const QString& album, const QStringList& titles) {
  CleanedTags tags{artist, album, titles};
  for (QString& title : tags.titles) CleanTitle(title);
  CleanArtist(tags.artist);
  CleanAlbum(tags.album);
  return tags;
}

CleanedTags NotedTags(const RunRecord& record, const std::vector<std::size_t>& trackNumbers) {
  // Text equal to the loaded placeholder is left alone, because cleaning it again would change it;
  // only other texts go through the cleaner.
  const auto clean = [](QString& text, void (*cleaner)(QString&), int placeholder) {
    if (text != LoadString(placeholder)) cleaner(text);
  };
  CleanedTags tags{record.artist, record.album, {}};
  for (const std::size_t position : trackNumbers) {
    // A track keeps its title, or its number in the recording ("Track 3" stays "Track 3" when
    // an interrupted export took tracks 1 and 2 already).
    const auto number = static_cast<qsizetype>(position);
    // The position indexes record.titles; an untagged record, or a position past its titles, gives
    // an empty title.
    QString title =
        record.tagged && number < record.titles.size() ? record.titles[number] : QString();
    clean(title, &CleanTitle, StringId::kUnknownTitle);
    // CleanTitle has turned an empty title into the placeholder by now, so untitled and
    // placeholder tracks alike take their 1-based number: position 2 gives 3.
    if (title == LoadString(StringId::kUnknownTitle)) {
      title = FormatNumber(LoadString(StringId::kTrackFileName), number + 1);
    }
    tags.titles << title;
  }
  if (record.tagged) {
    clean(tags.artist, &CleanArtist, StringId::kUnknownArtist);
    clean(tags.album, &CleanAlbum, StringId::kUnknownAlbum);
  }
  return tags;
}

void CJournalNotes::NoteChoices(const CleanedTags& tags, const RunFileChoices& files) {
  // Every field is set inside one Update, so the journal is never left holding the tags without
  // the file choices that go with them.
  m_journal.Update([&](RunRecord& r) {
    r.tagged = true;
    r.artist = tags.artist;
    r.album = tags.album;
    r.titles = tags.titles;
    r.files = files;
  });
}

void CJournalNotes::NoteAlbumFolder(const QString& folder, int trackNumberOffset) {
  m_journal.Update([&](RunRecord& r) {
    r.albumFolder = folder;
    r.files.trackNumberOffset = trackNumberOffset;
  });
}

void CJournalNotes::NoteWavTagging(const CWavExporter::PendingWavTags* pending) {
  orlaquin::NoteWavTagging(m_journal, pending);
}

void CRecorderNotes::NoteChoices(const CleanedTags& tags, const RunFileChoices& files) {
  m_recorder.NoteTags(tags.artist, tags.album, tags.titles);
  m_recorder.NoteFileChoices(files);
}

void CRecorderNotes::NoteAlbumFolder(const QString& folder, int trackNumberOffset) {
  m_recorder.NoteAlbumFolder(folder);
  // An offset of 0, meaning a new album, is not passed on; the recorder hears of a joined album's
  // count only.
  if (trackNumberOffset > 0) m_recorder.NoteTrackNumberOffset(trackNumberOffset);
}

QString CRunExport::SetUp(const RunRecord& record, const std::vector<std::size_t>& trackNumbers) {
  return SetUpExporterFromRun(m_exporter, record, trackNumbers);
}

// The record built here holds only the choices; every other field keeps RunRecord's defaults, and
// no track numbers are given.
QString CRunExport::SetUp(const RunFileChoices& files) {
  RunRecord run;
  run.files = files;
  return SetUp(run);
}

HRESULT CRunExport::Start(const std::vector<std::string>& tracks, const CleanedTags& tags,
                          ComPtr<IProgressStatus>& status) {
  // Without notes, no observers are set here, so whatever the caller put on the exporter stays in
  // place.
  if (m_notes != nullptr) {
    // The album folder is noted as soon as it exists, so that an interruption continues it.
    m_exporter.SetAlbumFolderObserver([this](const QString& folder) {
      // This runs on the export worker and reads the offset at the moment the folder is reported.
      m_notes->NoteAlbumFolder(folder, m_exporter.TrackNumberOffset());
    });
    m_exporter.SetWavTaggingObserver(
        [this](const CWavExporter::PendingWavTags* pending) { m_notes->NoteWavTagging(pending); });
  }
  return m_exporter.Export(tracks, tags.artist, tags.titles, tags.album, status);
}

bool NoTrackLeft(const std::vector<std::string>& tracks) {
  // A length below 0 is taken to mean the file is gone; an empty list has no track left, so it
  // gives true.
  return std::none_of(tracks.begin(), tracks.end(),
                      [](const std::string& path) { return FileLength(path) >= 0; });
}

}  // namespace orlaquin

#include "app/export_setup.h"

#include <algorithm>

#include "export/cover_art.h"

namespace orlaquin {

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
  if (!files.given) return {};
  exporter.SetFileOptions(CWavExporter::FileOptionsFrom(ExportChoicesOf(files)));

  QString note;
  AlbumTags tags{files.artist, files.album, files.titles, files.date, files.media, files.coverPath};
  if (!tags.coverPath.isEmpty()) {
    CoverArt cover;
    if (!LoadCoverArt(tags.coverPath, &cover, &note)) tags.coverPath.clear();
  }
  exporter.SetAlbumTags(tags);

  std::vector<int> numbers;
  int total = static_cast<int>(std::max(files.titles.size(), record.titles.size()));
  for (std::size_t position : trackNumbers) {
    numbers.push_back(static_cast<int>(position) + 1);
    total = std::max(total, numbers.back());
  }
  total = std::max(total, static_cast<int>(record.SplitsToCut().size()));
  exporter.SetTrackNumbers(numbers, total);
  exporter.SetTrackNumberOffset(files.trackNumberOffset);
  return note;
}

}  // namespace orlaquin

#include "tools/cli/album_export.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/wave_reader.h"
#include "export/progress_status.h"
#include "export/wav_exporter.h"
#include "naming/tag_text.h"
#include "platform/file_system.h"
#include "tools/cli/console.h"

namespace orlaquin::cli {
namespace {

constexpr auto kExportPoll = std::chrono::milliseconds(20);

double JsonNumber(float value) { return std::isfinite(value) ? value : -144.0; }

}  // namespace

TempFiles::~TempFiles() {
  for (const std::string& path : m_paths) RemoveFile(path);
}

QString PrepareOutFolder(const QString& folder) {
  const QFileInfo info(folder);
  const QString absolute = info.absoluteFilePath();
  if (info.exists() && !info.isDir()) {
    throw CliError(QStringLiteral("--out %1 is not a folder").arg(folder));
  }
  if (!info.exists() && !QDir().mkpath(absolute)) {
    throw CliError(QStringLiteral("cannot create the folder %1").arg(absolute));
  }
  return absolute;
}

ExportedAlbum ExportAlbum(const std::vector<std::string>& tracks, const TagOptions& tags,
                          const QString& outFolder) {
  QString artist = tags.artist;
  QString album = tags.album;
  CleanArtist(artist);
  CleanAlbum(album);
  const auto n = static_cast<qsizetype>(tracks.size());
  if (tags.titles.size() > n) {
    Message(QStringLiteral("%1 titles given for %2 track(s); the extra titles are not used")
                .arg(tags.titles.size())
                .arg(n));
  }
  QStringList titles;
  for (qsizetype i = 0; i < n; ++i) {
    QString title = i < tags.titles.size() ? tags.titles[i] : QString();
    CleanTitle(title);
    titles << title;
  }

  CWavExporter exporter;
  exporter.SetExportFolder(outFolder);
  ComPtr<IProgressStatus> status;
  exporter.Export(tracks, artist, titles, album, status);
  {
    ProgressBar bar(QStringLiteral("exporting"));
    float progress = 0.0f;
    while (status->GetState() == S_FALSE) {
      status->GetProgress(progress);
      bar.Update(progress);
      std::this_thread::sleep_for(kExportPoll);
    }
    bar.Update(1.0);
  }
  const HRESULT state = status->GetState();
  const CWavExporter::ExportedFiles files = exporter.LastExport();

  if (Failed(state)) {
    std::size_t moved = 0;
    for (const std::string& path : files.paths) moved += path.empty() ? 0 : 1;
    if (files.albumFolder.isEmpty()) {
      throw CliError(QStringLiteral("cannot create an album folder in %1").arg(outFolder));
    }
    throw CliError(QStringLiteral("export failed: %1 of %2 track(s) were moved into %3")
                       .arg(moved)
                       .arg(tracks.size())
                       .arg(files.albumFolder));
  }

  ExportedAlbum result;
  result.albumFolder = files.albumFolder;
  result.paths = files.paths;
  for (const std::string& path : files.paths) {
    CWaveReader reader;
    std::uint64_t bytes = 0;
    if (Failed(reader.Open(path)) || Failed(reader.GetDataLength(&bytes))) {
      throw CliError(QStringLiteral("cannot read the exported track %1 back").arg(PathText(path)));
    }
    result.dataBytes.push_back(bytes);
  }
  return result;
}

QJsonObject AlbumJson(const ExportedAlbum& album, const std::vector<std::uint64_t>& splitPositions,
                      float peakDb, float floorDb) {
  QJsonArray tracks;
  for (std::size_t i = 0; i < album.paths.size(); ++i) {
    tracks.append(
        QJsonObject{{QStringLiteral("path"), PathText(album.paths[i])},
                    {QStringLiteral("dataBytes"), static_cast<qint64>(album.dataBytes[i])}});
  }
  QJsonArray splits;
  for (std::uint64_t position : splitPositions) splits.append(static_cast<qint64>(position));
  return QJsonObject{{QStringLiteral("albumFolder"), album.albumFolder},
                     {QStringLiteral("tracks"), tracks},
                     {QStringLiteral("splitPositions"), splits},
                     {QStringLiteral("peakDb"), JsonNumber(peakDb)},
                     {QStringLiteral("floorDb"), JsonNumber(floorDb)}};
}

}  // namespace orlaquin::cli

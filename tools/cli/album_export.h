#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/options.h"

namespace orlaquin::cli {

// Temporary files of one run, deleted when the run ends, whether it succeeded or not. Files that
// the export moved away are simply no longer there.
class TempFiles {
 public:
  TempFiles() = default;
  ~TempFiles();
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;

  void Add(const std::string& path) { m_paths.push_back(path); }

 private:
  std::vector<std::string> m_paths;
};

// The folder the album goes into, absolute, created with its parents when missing.
QString PrepareOutFolder(const QString& folder);

struct ExportedAlbum {
  QString albumFolder;
  std::vector<std::string> paths;        // by track position
  std::vector<std::uint64_t> dataBytes;  // each file's sample bytes
};

// Cleans the tags as the wizard does (CleanArtist, CleanAlbum, CleanTitle) and moves `tracks`
// into a new album folder in `outFolder` with the track exporter, never replacing a file. A
// failure is a CliError that says how far it got.
ExportedAlbum ExportAlbum(const std::vector<std::string>& tracks, const TagOptions& tags,
                          const QString& outFolder);

// The result document of `process` and `record`.
QJsonObject AlbumJson(const ExportedAlbum& album, const std::vector<std::uint64_t>& splitPositions,
                      float peakDb, float floorDb);

}  // namespace orlaquin::cli

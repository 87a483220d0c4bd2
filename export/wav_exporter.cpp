#include "export/wav_exporter.h"

#include <QFile>
#include <cerrno>
#include <system_error>

#include "naming/export_names.h"
#include "naming/path.h"
#include "platform/file_system.h"
#include "platform/move_file.h"
#include "res/string_table.h"
#include "settings/settings_store.h"

namespace orlaquin {
namespace {

QString WithNumber(const QString& name, long long number) {
  return name + u' ' + QString::number(number);
}

// Creates a folder that did not exist before: `name`, else "name 1", "name 2", ... while the
// name is taken. Empty when creation fails for another reason.
QString CreateNewFolder(const QString& parent, const QString& name) {
  QString folder = JoinPath(parent, name);
  for (long long number = 1;; ++number) {
    const int error = MakeFolder(QFile::encodeName(folder).toStdString());
    if (error == 0) return folder;
    if (error != EEXIST) return QString();
    folder = JoinPath(parent, WithNumber(name, number));
  }
}

// Makes sure the album folder of a resumed export still exists (the user may have removed it).
bool EnsureFolder(const QString& folder) {
  const int error = MakeFolder(QFile::encodeName(folder).toStdString());
  return error == 0 || error == EEXIST;
}

float Fraction(std::size_t done, std::size_t n) {
  return static_cast<float>(done) / static_cast<float>(n);
}

}  // namespace

CWavExporter::CWavExporter(CProgressStatus* status)
    : m_status(status ? status : new CProgressStatus()) {}

CWavExporter::~CWavExporter() {
  if (m_worker.joinable()) m_worker.join();
  m_status->Release();
}

HRESULT CWavExporter::Export(const std::vector<std::string>& tracks, const QString& artist,
                             const QStringList& titles, const QString& album,
                             ComPtr<IProgressStatus>& status) {
  if (m_worker.joinable()) m_worker.join();

  const bool resume = !m_albumFolder.isEmpty() && tracks == m_tracks && artist == m_artist &&
                      titles == m_titles && album == m_album;
  m_tracks = tracks;
  m_artist = artist;
  m_titles = titles;
  m_album = album;
  if (!resume) {
    m_albumFolder.clear();
    m_movedTo.assign(tracks.size(), std::string());
  }

  m_status->Reset();
  m_status->AddRef();
  status = ComPtr<IProgressStatus>::Adopt(m_status);

  try {
    m_worker = std::thread(&CWavExporter::ExportWorker, this);
  } catch (const std::system_error&) {
    m_status->SetError(E_FAIL);
    m_status->SetFinished();
  }
  return S_OK;
}

void CWavExporter::SetExportFolder(const QString& folder) {
  if (m_worker.joinable()) m_worker.join();
  m_exportFolder = folder;
}

CWavExporter::ExportedFiles CWavExporter::LastExport() {
  if (m_worker.joinable()) m_worker.join();
  return m_lastExport;
}

void CWavExporter::ExportWorker() {
  HRESULT result = E_FAIL;
  const std::size_t n = m_tracks.size();

  bool haveFolder = false;
  if (m_albumFolder.isEmpty()) {
    const QString exportFolder = m_exportFolder.isEmpty() ? LoadExportFolder() : m_exportFolder;
    m_albumFolder = CreateNewFolder(exportFolder, AlbumFolderName(m_artist, m_album));
    haveFolder = !m_albumFolder.isEmpty();
  } else {
    haveFolder = EnsureFolder(m_albumFolder);
  }

  if (haveFolder) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!m_movedTo[i].empty()) {  // moved by an earlier attempt
        m_status->SetProgress(Fraction(i + 1, n));
        result = S_OK;
        continue;
      }
      // A track beyond the titles is untitled rather than a reason to fail the whole export.
      const QString title = i < static_cast<std::size_t>(m_titles.size())
                                ? m_titles[static_cast<qsizetype>(i)]
                                : LoadString(StringId::kUnknownTitle);
      result = MoveTrack(m_tracks[i], title, m_albumFolder, i, n, m_movedTo[i]);
      if (Failed(result)) break;
    }
  }

  m_lastExport = ExportedFiles{m_albumFolder, m_movedTo};
  if (Succeeded(result)) {
    m_albumFolder.clear();
    m_movedTo.clear();
  } else {
    m_status->SetError(result);
  }
  m_status->SetFinished();
}

HRESULT CWavExporter::MoveTrack(const std::string& source, const QString& title,
                                const QString& albumFolder, std::size_t i, std::size_t n,
                                std::string& movedTo) {
  const QString base = JoinPath(albumFolder, TrackBaseName(title, static_cast<int>(i)));
  QString target = base + QStringLiteral(".wav");
  for (long long counter = 1;; ++counter) {
    const QByteArray native = QFile::encodeName(target);
    const MoveResult moved = MoveFileNoReplace(source, native.toStdString());
    if (moved == MoveResult::Moved) {
      movedTo = native.toStdString();
      m_status->SetProgress(Fraction(i + 1, n));
      return S_OK;
    }
    if (moved != MoveResult::TargetExists) return E_FAIL;
    target = WithNumber(base, counter) + QStringLiteral(".wav");
  }
}

}  // namespace orlaquin

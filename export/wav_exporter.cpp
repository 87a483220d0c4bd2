#include "export/wav_exporter.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "naming/export_names.h"
#include "naming/path.h"
#include "platform/file.h"
#include "platform/move_file.h"
#include "platform/process.h"
#include "res/string_table.h"
#include "settings/settings_store.h"

namespace orlaquin {
namespace {

QString WithNumber(const QString& name, long long number) {
  return name + u' ' + QString::number(number);
}

QString Native(const std::string& text) { return QFile::decodeName(text.c_str()); }
std::string FromNative(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Creates a folder that did not exist before in `parent`: `name`, else "name 1", "name 2", ...
// while the name is taken. Raises CFileError when creation fails for another reason.
CFolder CreateNewFolder(const CFolder& parent, const QString& name) {
  QString candidate = name;
  for (long long number = 1;; ++number) {
    try {
      return parent.CreateSubfolder(FromNative(candidate));
    } catch (const CFileError& error) {
      if (error.ErrorNumber() != EEXIST) throw;
    }
    candidate = WithNumber(name, number);
  }
}

// Opens the album folder of a resumed export, making it again when the user removed it.
CFolder OpenOrMakeFolder(const QString& folder) {
  const std::string path = FromNative(folder);
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return CFolder::Open(path);
  const CFolder parent = CFolder::Open(slash == 0 ? std::string("/") : path.substr(0, slash));
  const std::string name = path.substr(slash + 1);
  try {
    return parent.OpenSubfolder(name);
  } catch (const CFileError& error) {
    if (error.ErrorNumber() != ENOENT) throw;
  }
  return parent.CreateSubfolder(name);
}

float Fraction(std::size_t done, std::size_t n) {
  return static_cast<float>(done) / static_cast<float>(n);
}

}  // namespace

CWavExporter::CWavExporter(ComPtr<CProgressStatus> status)
    : m_status(status ? std::move(status) : ComPtr<CProgressStatus>::Make()) {}

CWavExporter::~CWavExporter() {
  if (m_worker.joinable()) m_worker.join();
}

HRESULT CWavExporter::Export(const std::vector<std::string>& tracks, const QString& artist,
                             const QStringList& titles, const QString& album,
                             ComPtr<IProgressStatus>& status) {
  if (m_worker.joinable()) m_worker.join();

  m_targetFolder = m_exportFolder.isEmpty() ? LoadExportFolder() : m_exportFolder;
  const bool sameInputs =
      tracks == m_tracks && artist == m_artist && titles == m_titles && album == m_album;
  const bool movedSome = sameInputs && std::any_of(m_movedTo.begin(), m_movedTo.end(),
                                                   [](const std::string& p) { return !p.empty(); });
  const bool resume = sameInputs && !m_albumFolder.isEmpty() &&
                      (m_albumParent.isEmpty() || m_albumParent == m_targetFolder);
  // The user chose another export folder after the failure: the album moves there whole, and
  // the album folder the failed attempt made is not left behind.
  m_relocating = sameInputs && !resume && (movedSome || !m_albumFolder.isEmpty());
  if (!m_relocating) {
    m_leftAlbumFolder.clear();
  } else if (!m_albumFolder.isEmpty()) {
    m_leftAlbumFolder = m_albumFolder;
  }
  m_tracks = tracks;
  m_artist = artist;
  m_titles = titles;
  m_album = album;
  if (!resume) {
    m_albumFolder.clear();
    m_albumParent.clear();
    if (!m_relocating) m_movedTo.assign(tracks.size(), std::string());
  }

  m_stopRequested.store(false, std::memory_order_release);
  m_status->Reset();
  status = m_status;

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

void CWavExporter::SetAlbumFolderName(const QString& name) {
  if (m_worker.joinable()) m_worker.join();
  m_albumFolderName = name;
}

void CWavExporter::ResumeInto(const QString& folder) {
  if (m_worker.joinable()) m_worker.join();
  m_resumeFolder = folder;
}

void CWavExporter::SetAlbumFolderObserver(std::function<void(const QString&)> observer) {
  if (m_worker.joinable()) m_worker.join();
  m_albumFolderObserver = std::move(observer);
}

CWavExporter::ExportedFiles CWavExporter::LastExport() {
  if (m_worker.joinable()) m_worker.join();
  return m_lastExport;
}

void CWavExporter::ExportWorker() {
  HRESULT result = E_FAIL;
  const std::size_t n = m_tracks.size();
  m_errorText.clear();

  CFolder album;
  try {
    m_resumed = m_albumFolder.isEmpty() && !m_resumeFolder.isEmpty();
    if (m_resumed) m_albumFolder = m_resumeFolder;
    m_resumeFolder.clear();
    if (m_albumFolder.isEmpty()) {
      const QString name =
          m_albumFolderName.isEmpty() ? AlbumFolderName(m_artist, m_album) : m_albumFolderName;
      album = CreateNewFolder(CFolder::Open(FromNative(m_targetFolder)), name);
      m_albumFolder = Native(album.Path());
      m_albumParent = m_resumed ? QString() : m_targetFolder;
    } else {
      album = OpenOrMakeFolder(m_albumFolder);
    }
    if (m_albumFolderObserver) m_albumFolderObserver(m_albumFolder);
  } catch (const CFileError& error) {
    m_errorText = QString::fromLocal8Bit(error.what());
  }

  if (album.IsOpen()) {
    for (std::size_t i = 0; i < n; ++i) {
      const bool movedBefore = !m_movedTo[i].empty();
      if (movedBefore && !m_relocating) {  // moved by an earlier attempt
        m_status->SetProgress(Fraction(i + 1, n));
        result = S_OK;
        continue;
      }
      if (m_stopRequested.load(std::memory_order_acquire)) {
        m_errorText = QStringLiteral("interrupted");
        result = E_FAIL;
        break;
      }
      // A track beyond the titles is untitled rather than a reason to fail the whole export.
      const QString title = i < static_cast<std::size_t>(m_titles.size())
                                ? m_titles[static_cast<qsizetype>(i)]
                                : LoadString(StringId::kUnknownTitle);
      // A relocating retry takes a track from the earlier album folder, where it landed.
      result =
          MoveTrack(movedBefore ? m_movedTo[i] : m_tracks[i], title, album, i, n, m_movedTo[i]);
      if (Failed(result)) break;
      TestPausePoint("export");
    }
  }

  // The album folder left behind goes once nothing is left in it (a track that could not be
  // taken along keeps it).
  if (!m_leftAlbumFolder.isEmpty() && RemoveEmptyFolder(FromNative(m_leftAlbumFolder))) {
    m_leftAlbumFolder.clear();
  }
  m_lastExport = ExportedFiles{m_albumFolder, m_movedTo, m_errorText};
  if (Succeeded(result)) {
    m_albumFolder.clear();
    m_movedTo.clear();
  } else {
    m_status->SetError(result);
  }
  m_status->SetFinished();
}

HRESULT CWavExporter::MoveTrack(const std::string& source, const QString& title,
                                const CFolder& albumFolder, std::size_t i, std::size_t n,
                                std::string& movedTo) {
  const QString base = TrackBaseName(title, static_cast<int>(i));
  QString name = base + QStringLiteral(".wav");
  for (long long counter = 1;; ++counter) {
    const std::string native = FromNative(name);
    int error = 0;
    MoveResult moved = MoveFileNoReplaceInto(source, albumFolder, native, &error);
    if (moved == MoveResult::TargetExists && m_resumed && albumFolder.HoldsSameAs(native, source)) {
      // The export this one resumes was stopped after this track's copy had landed (a move
      // across file systems) and before its source was deleted: it is in the album already, and
      // lands there once.
      RemoveFile(source);
      moved = MoveResult::Moved;
    }
    if (moved == MoveResult::Moved) {
      // The temporary file was private (0600); the user's file gets what the umask gives a new
      // file, as the album folder does. Failing that loses nothing.
      try {
        albumFolder.SetMode(native, NewFileMode());
      } catch (const CFileError&) {
      }
      movedTo = albumFolder.Path() + "/" + native;
      m_status->SetProgress(Fraction(i + 1, n));
      return S_OK;
    }
    if (moved != MoveResult::TargetExists) {
      m_errorText = QString::fromLocal8Bit(CFileError(error, "move", source).what());
      return E_FAIL;
    }
    name = WithNumber(base, counter) + QStringLiteral(".wav");
  }
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/wav_exporter.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "export/wav_tags.h"
#include "naming/export_names.h"
#include "naming/path.h"
#include "platform/file.h"
#include "platform/file_system.h"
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

constexpr char kPartSuffix[] = ".flac.part";

bool IsTrackFile(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  const QString text = QString::fromLocal8Bit(name.c_str()).toLower();
  return text.endsWith(QStringLiteral(".wav")) || text.endsWith(QStringLiteral(".flac"));
}

// The album's own tracks: the visible WAV and FLAC files in its folder. Only regular files
// count: a link (dangling or not), a folder or a FIFO of such a name is no track of the album.
int CountTracks(const CFolder& album) {
  const std::vector<std::string> entries = album.Entries();
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const auto& name) {
    return IsTrackFile(name) && album.Look(name).kind == EntryKind::File;
  }));
}

// Encodings that an earlier export left unfinished (it was killed): never under a final name,
// only under a hidden one of this form, which nothing else makes.
void RemoveUnfinishedEncodings(const CFolder& album) {
  for (const std::string& name : FolderEntries(album.Path())) {
    if (name.size() > 1 && name.front() == '.' && name.ends_with(kPartSuffix)) {
      RemoveFile(album.Path() + "/" + name);
    }
  }
}

unsigned EncoderThreads(unsigned chosen) {
  if (chosen != 0) return chosen;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, 2u);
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
    m_trackOffset = 0;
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

CWavExporter::FileOptions CWavExporter::FileOptionsFrom(const ExportChoices& choices) {
  FileOptions options;
  options.format = choices.format;
  options.wavTags = choices.wavTags;
  options.numberFiles = choices.numberFiles;
  options.addToAlbum = choices.addToAlbum;
  return options;
}

void CWavExporter::SetFileOptions(const FileOptions& options) {
  if (m_worker.joinable()) m_worker.join();
  m_options = options;
}

void CWavExporter::SetAlbumTags(const AlbumTags& tags) {
  if (m_worker.joinable()) m_worker.join();
  m_tags = tags;
  m_tagsGiven = true;
}

void CWavExporter::SetTrackNumbers(const std::vector<int>& numbers, int total) {
  if (m_worker.joinable()) m_worker.join();
  m_numbers = numbers;
  m_total = total;
}

void CWavExporter::SetTrackNumberOffset(int offset) {
  if (m_worker.joinable()) m_worker.join();
  m_resumeOffset = std::max(0, offset);
}

void CWavExporter::SetAlbumFolderObserver(std::function<void(const QString&)> observer) {
  if (m_worker.joinable()) m_worker.join();
  m_albumFolderObserver = std::move(observer);
}

void CWavExporter::SetWavTaggingObserver(std::function<void(const PendingWavTags*)> observer) {
  if (m_worker.joinable()) m_worker.join();
  m_wavTaggingObserver = std::move(observer);
}

void CWavExporter::SetStopCheck(std::function<bool()> check) {
  if (m_worker.joinable()) m_worker.join();
  m_stopCheck = std::move(check);
}

bool CWavExporter::StopWanted() const {
  return m_stopRequested.load(std::memory_order_acquire) || (m_stopCheck && m_stopCheck());
}

CWavExporter::ExportedFiles CWavExporter::LastExport() {
  if (m_worker.joinable()) m_worker.join();
  return m_lastExport;
}

void CWavExporter::ExportWorker() {
  HRESULT result = E_FAIL;
  m_errorText.clear();

  // A cover that cannot be used fails the export before anything is made or moved.
  m_cover = CoverArt();
  const bool coverReady =
      m_tags.coverPath.isEmpty() || LoadCoverArt(m_tags.coverPath, &m_cover, &m_errorText);

  CFolder album;
  if (coverReady && OpenAlbumFolder(album)) {
    if (m_albumFolderObserver) m_albumFolderObserver(m_albumFolder);
    result = WriteCoverFile(album);
    if (Succeeded(result) && m_relocating) result = RelocateLandedTracks(album);
    if (Succeeded(result)) {
      result = m_options.format == ExportFormat::Flac ? ExportFlac(album) : ExportWav(album);
    }
  }

  // The album folder left behind goes once nothing is left in it (a track that could not be
  // taken along keeps it).
  if (!m_leftAlbumFolder.isEmpty() && RemoveEmptyFolder(FromNative(m_leftAlbumFolder))) {
    m_leftAlbumFolder.clear();
  }
  m_lastExport = ExportedFiles{m_albumFolder, m_movedTo, m_errorText, m_trackOffset};
  if (Succeeded(result)) {
    m_albumFolder.clear();
    m_movedTo.clear();
  } else {
    m_status->SetError(result);
  }
  m_status->SetFinished();
}

bool CWavExporter::OpenAlbumFolder(CFolder& album) {
  try {
    m_resumed = m_albumFolder.isEmpty() && !m_resumeFolder.isEmpty();
    if (m_resumed) {
      m_albumFolder = m_resumeFolder;
      m_trackOffset = m_resumeOffset;
    }
    m_resumeFolder.clear();
    m_resumeOffset = 0;
    if (m_albumFolder.isEmpty()) {
      const QString name =
          m_albumFolderName.isEmpty() ? AlbumFolderName(m_artist, m_album) : m_albumFolderName;
      const CFolder parent = CFolder::Open(FromNative(m_targetFolder));
      m_trackOffset = 0;
      if (m_options.addToAlbum) {
        try {
          album = parent.OpenSubfolder(FromNative(name));
          m_trackOffset = CountTracks(album);
        } catch (const CFileError& error) {
          // No such folder (or a file or link of that name): a new one as always.
          if (error.ErrorNumber() != ENOENT && error.ErrorNumber() != ENOTDIR &&
              error.ErrorNumber() != ELOOP) {
            throw;
          }
        }
      }
      if (!album.IsOpen()) album = CreateNewFolder(parent, name);
      m_albumFolder = Native(album.Path());
      m_albumParent = m_resumed ? QString() : m_targetFolder;
    } else {
      album = OpenOrMakeFolder(m_albumFolder);
      RemoveUnfinishedEncodings(album);
    }
  } catch (const CFileError& error) {
    m_errorText = QString::fromLocal8Bit(error.what());
    return false;
  }
  return true;
}

HRESULT CWavExporter::WriteCoverFile(const CFolder& album) {
  if (m_cover.IsEmpty()) return S_OK;
  // Written whole under a hidden name first, then moved in without replacing anything.
  const std::string part = album.Path() + "/.cover.part";
  RemoveFile(part);
  try {
    FileCreateOptions create;
    create.exclusive = true;
    CFile file = CFile::CreateForWriting(part, create);
    file.Write(m_cover.data.constData(), static_cast<std::size_t>(m_cover.data.size()));
    file.DataSync();
    file.Close();
  } catch (const CFileError& error) {
    RemoveFile(part);
    m_errorText =
        QStringLiteral("cannot save the cover: %1").arg(QString::fromLocal8Bit(error.what()));
    return E_FAIL;
  }
  const QString extension = u'.' + m_cover.extension;
  QString name = QStringLiteral("cover") + extension;
  for (long long counter = 1;; ++counter) {
    const std::string native = FromNative(name);
    if (album.HoldsSameAs(native, part)) {  // an album joined, or an export resumed
      RemoveFile(part);
      return S_OK;
    }
    int error = 0;
    const MoveResult moved = MoveFileNoReplaceInto(part, album, native, &error);
    if (moved == MoveResult::Moved) {
      try {
        album.SetMode(native, NewFileMode());
      } catch (const CFileError&) {
      }
      return S_OK;
    }
    if (moved != MoveResult::TargetExists) {
      RemoveFile(part);
      m_errorText = QString::fromLocal8Bit(CFileError(error, "move", part).what());
      return E_FAIL;
    }
    name = WithNumber(QStringLiteral("cover"), counter) + extension;
  }
}

int CWavExporter::TrackNumber(std::size_t i) const {
  const int inExport = i < m_numbers.size() ? m_numbers[i] : static_cast<int>(i) + 1;
  return m_trackOffset + inExport;
}

int CWavExporter::TrackTotal() const {
  int total = std::max(m_total, static_cast<int>(m_tracks.size()));
  for (int number : m_numbers) total = std::max(total, number);
  return m_trackOffset + total;
}

QString CWavExporter::Title(std::size_t i) const {
  // A track beyond the titles is untitled rather than a reason to fail the whole export.
  return i < static_cast<std::size_t>(m_titles.size()) ? m_titles[static_cast<qsizetype>(i)]
                                                       : LoadString(StringId::kUnknownTitle);
}

QString CWavExporter::FileBase(std::size_t i) const {
  const int number = TrackNumber(i);
  const QString base = TrackBaseName(Title(i), number - 1);
  if (!m_options.numberFiles) return base;
  return QStringLiteral("%1 ").arg(number, 2, 10, QLatin1Char('0')) + base;
}

TrackTags CWavExporter::TagsOf(std::size_t i) const {
  const int number = TrackNumber(i);
  const QString fileTitle = TrackBaseName(Title(i), number - 1);
  if (m_tagsGiven) {
    // The user's texts are kept by the track's place in the recording.
    const int inExport = number - m_trackOffset;
    return MakeTrackTags(m_tags, static_cast<std::size_t>(std::max(0, inExport - 1)), number,
                         TrackTotal(), fileTitle);
  }
  AlbumTags cleaned;
  if (m_artist != LoadString(StringId::kUnknownArtist)) cleaned.artist = m_artist;
  if (m_album != LoadString(StringId::kUnknownAlbum)) cleaned.album = m_album;
  return MakeTrackTags(cleaned, 0, number, TrackTotal(), fileTitle);
}

HRESULT CWavExporter::ExportWav(const CFolder& album) {
  HRESULT result = E_FAIL;
  const std::size_t n = m_tracks.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!m_movedTo[i].empty()) {  // moved by an earlier attempt
      m_status->SetProgress(Fraction(i + 1, n));
      result = S_OK;
      continue;
    }
    if (StopWanted()) {
      m_errorText = QStringLiteral("interrupted");
      return E_FAIL;
    }
    std::string movedTo;
    // The tags and the name they go to are noted before the move: a kill between the move and
    // the tagging leaves them for a recovery to finish.
    PendingWavTags pending;
    std::function<void(const std::string&)> noteTarget;
    if (m_options.wavTags && m_wavTaggingObserver) {
      pending.tags = TagsOf(i);
      noteTarget = [&](const std::string& path) {
        pending.path = path;
        m_wavTaggingObserver(&pending);
      };
    }
    result =
        MoveTrack(m_tracks[i], FileBase(i), album, movedTo, QStringLiteral(".wav"), {}, noteTarget);
    if (Failed(result)) {
      if (noteTarget) m_wavTaggingObserver(nullptr);
      return result;
    }
    if (m_options.wavTags) {
      TestPausePoint("wav-moved");
      // Tagged only in the album folder: the recording itself never gets them. A failure leaves
      // the file as it was moved, whole and untagged, and is told.
      QString error;
      const bool tagged = AppendWavTags(movedTo, TagsOf(i), &error);
      if (noteTarget) m_wavTaggingObserver(nullptr);
      if (!tagged) {
        m_movedTo[i] = movedTo;
        m_errorText = error;
        return E_FAIL;
      }
    }
    m_movedTo[i] = movedTo;
    m_status->SetProgress(Fraction(i + 1, n));
    TestPausePoint("export");
  }
  return result;
}

HRESULT CWavExporter::ExportFlac(const CFolder& album) {
  const std::size_t n = m_tracks.size();
  if (n == 0) return E_FAIL;

  // One job per track still to do. Encoder threads take the next track, encode it under a hidden
  // name in the album folder and mark the job; this thread lands the jobs in track order, so
  // that names taken twice are numbered as a plain export numbers them.
  enum class Stage { Waiting, Encoding, Encoded, Failed };
  struct Job {
    std::size_t track = 0;
    std::string part;
    Stage stage = Stage::Waiting;
    std::atomic<float> fraction{0.0f};
    QString error;
    FlacSignature signature;
  };
  std::vector<std::unique_ptr<Job>> jobs;
  for (std::size_t i = 0; i < n; ++i) {
    if (!m_movedTo[i].empty()) continue;
    auto job = std::make_unique<Job>();
    job->track = i;
    jobs.push_back(std::move(job));
  }
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> abandon{false};
  std::vector<TrackTags> tags;
  std::vector<QString> bases;
  for (std::size_t i = 0; i < n; ++i) {
    tags.push_back(TagsOf(i));
    bases.push_back(FileBase(i));
  }

  const auto encode = [&] {
    for (;;) {
      const std::size_t k = next.fetch_add(1);
      if (k >= jobs.size() || abandon.load(std::memory_order_acquire)) return;
      Job& job = *jobs[k];
      const std::size_t i = job.track;
      // A hidden name that this encoding claims for itself.
      std::string part;
      for (int counter = 0;; ++counter) {
        part = album.Path() + "/." + FromNative(bases[i]) +
               (counter == 0 ? std::string() : " " + std::to_string(counter)) + kPartSuffix;
        const int error = CreateNewEmptyFile(part, 0600);
        if (error == 0) break;
        if (error != EEXIST) {
          std::lock_guard guard(lock);
          job.error = QString::fromLocal8Bit(CFileError(error, "create", part).what());
          job.stage = Stage::Failed;
          changed.notify_all();
          part.clear();
          break;
        }
      }
      if (part.empty()) continue;
      {
        std::lock_guard guard(lock);
        job.part = part;
        job.stage = Stage::Encoding;
      }
      FlacEncodeRequest request;
      request.source = m_tracks[i];
      request.target = part;
      request.targetClaimed = true;
      request.tags = tags[i];
      request.cover = m_cover.IsEmpty() ? nullptr : &m_cover;
      request.level = m_options.flacLevel;
      request.progress = [&job](float fraction) {
        job.fraction.store(fraction, std::memory_order_relaxed);
      };
      request.stop = &abandon;
      FlacSignature signature;
      QString error;
      const bool encoded = EncodeFlac(request, &signature, &error);
      std::lock_guard guard(lock);
      job.signature = signature;
      job.error = error;
      job.stage = encoded ? Stage::Encoded : Stage::Failed;
      changed.notify_all();
    }
  };

  std::vector<std::thread> encoders;
  const unsigned threads = std::min<unsigned>(EncoderThreads(m_options.encoderThreads),
                                              static_cast<unsigned>(jobs.size()));
  try {
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) encoders.emplace_back(encode);
  } catch (const std::system_error&) {
    if (encoders.empty()) {
      m_errorText = QStringLiteral("cannot start an encoder thread");
      return E_FAIL;
    }
  }

  std::size_t landed = n - jobs.size();
  const auto showProgress = [&] {
    float sum = static_cast<float>(landed);
    for (const auto& job : jobs) {
      if (m_movedTo[job->track].empty()) sum += job->fraction.load(std::memory_order_relaxed);
    }
    m_status->SetProgress(std::min(sum, static_cast<float>(n)) / static_cast<float>(n));
  };

  HRESULT result = S_OK;
  for (const auto& jobPointer : jobs) {
    Job& job = *jobPointer;
    const std::size_t i = job.track;
    {
      std::unique_lock guard(lock);
      while (job.stage != Stage::Encoded && job.stage != Stage::Failed && !StopWanted()) {
        changed.wait_for(guard, std::chrono::milliseconds(50));
        guard.unlock();
        showProgress();
        guard.lock();
      }
    }
    if (StopWanted()) {
      m_errorText = QStringLiteral("interrupted");
      result = E_FAIL;
      break;
    }
    if (job.stage == Stage::Failed) {
      m_errorText = QStringLiteral("track %1 (%2) is kept as WAV: %3")
                        .arg(TrackNumber(i))
                        .arg(bases[i], job.error);
      result = E_FAIL;
      break;
    }
    // Lands the encoded file under its name, " 1", " 2", ... while that is taken. A resumed
    // export whose predecessor had landed this track and was stopped before it deleted the WAV
    // file finds it there with the same signature: the track is in the album already, once.
    std::string finalPath;
    const auto landedBefore = [&](const std::string& native) {
      FlacSignature there;
      return ReadFlacSignature(album.Path() + "/" + native, &there) && there == job.signature;
    };
    if (Failed(MoveTrack(job.part, bases[i], album, finalPath, QStringLiteral(".flac"),
                         landedBefore))) {
      m_errorText = QStringLiteral("track %1 (%2) is kept as WAV: %3")
                        .arg(TrackNumber(i))
                        .arg(bases[i], m_errorText);
      result = E_FAIL;
      break;
    }
    // The FLAC file is whole and in place: the WAV file has served.
    RemoveFile(m_tracks[i]);
    {
      std::lock_guard guard(lock);
      job.part.clear();
    }
    m_movedTo[i] = finalPath;
    ++landed;
    showProgress();
    TestPausePoint("export");
  }

  abandon.store(true, std::memory_order_release);
  for (std::thread& encoder : encoders) encoder.join();
  // Encodings done or stopped but not landed: their WAV files stay for the next try.
  for (const auto& job : jobs) {
    if (!job->part.empty()) RemoveFile(job->part);
  }
  if (Succeeded(result)) m_status->SetProgress(1.0f);
  return result;
}

HRESULT CWavExporter::MoveTrack(const std::string& source, const QString& base,
                                const CFolder& albumFolder, std::string& movedTo,
                                const QString& extension,
                                const std::function<bool(const std::string&)>& landedBefore,
                                const std::function<void(const std::string&)>& beforeMove) {
  QString name = base + extension;
  for (long long counter = 1;; ++counter) {
    const std::string native = FromNative(name);
    int error = 0;
    MoveResult moved = MoveResult::TargetExists;
    // Only a name that is free is told before the move (a taken one is answered the same way
    // by the move itself).
    if (!beforeMove || albumFolder.Look(native).kind == EntryKind::None) {
      if (beforeMove) beforeMove(albumFolder.Path() + "/" + native);
      moved = MoveFileNoReplaceInto(source, albumFolder, native, &error);
    } else {
      error = EEXIST;
    }
    if (moved == MoveResult::TargetExists && m_resumed &&
        (landedBefore ? landedBefore(native) : albumFolder.HoldsSameAs(native, source))) {
      // The export this one resumes was stopped after this track had landed (a copy across file
      // systems, or an encoding) and before its source was deleted: it is in the album already,
      // and lands there once.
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
      return S_OK;
    }
    if (moved != MoveResult::TargetExists) {
      m_errorText = QString::fromLocal8Bit(CFileError(error, "move", source).what());
      return E_FAIL;
    }
    name = WithNumber(base, counter) + extension;
  }
}

HRESULT CWavExporter::RelocateLandedTracks(const CFolder& album) {
  // The tracks an earlier attempt landed in the album folder it left behind follow the album
  // into its new folder under the names they had there (WAV or FLAC alike).
  for (std::string& landed : m_movedTo) {
    if (landed.empty()) continue;
    const QString name = QString::fromLocal8Bit(landed.substr(landed.rfind('/') + 1).c_str());
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    std::string movedTo;
    const HRESULT result = MoveTrack(landed, base, album, movedTo, extension);
    if (Failed(result)) return result;
    landed = movedTo;
  }
  return S_OK;
}

void RemoveUnfinishedExport(const QString& albumFolder) {
  const std::string path = FromNative(albumFolder);
  CFolder album;
  try {
    album = CFolder::OpenOwn(path);
  } catch (const CFileError&) {
    return;  // gone, a link, or not ours
  }
  bool removed = false;
  for (const std::string& name : album.Entries()) {
    const bool unfinished =
        name.size() > 1 && name.front() == '.' &&
        (name.ends_with(kPartSuffix) || name.ends_with(move_file_detail::kCopySuffix) ||
         name == ".cover.part");
    const FolderEntryInfo info = album.Look(name);
    if (unfinished && info.kind == EntryKind::File && info.ours) {
      RemoveFile(path + "/" + name);
      removed = true;
    }
  }
  // Made by that export: a folder it left nothing else in goes (one that held none of its files
  // may be the user's).
  if (removed) RemoveEmptyFolder(path);
}

}  // namespace orlaquin

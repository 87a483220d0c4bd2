/*
 * Finds run folders under the recordings folder whose lock is free, describes each one's
 * recording, start time and sizes, and lists them oldest first. COrphanClaim then takes one
 * folder's lock, describes it again, repairs the WAV headers, and either hands over the whole
 * recording or finishes cutting it at the journal's splits. RemoveRun deletes what is left and
 * lets the lock go.
 */
#include "recording/recovery.h"

#include <QDateTime>
#include <algorithm>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "platform/file.h"
#include "platform/temp_folder.h"
#include "recording/track_cutter.h"

namespace orlaquin {
namespace {

// The header size that AudioBytes subtracts before it counts audio.
constexpr std::uint64_t kHeaderBytes = 44;
constexpr std::uint64_t kFrameBytes = 4;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Longer than 8 characters, so there is something between "temp" and ".wav": "temp.wav" alone does
// not count.
bool IsTempWave(const std::string& name) {
  return StartsWith(name, "temp") && name.size() > 8 &&
         name.compare(name.size() - 4, 4, ".wav") == 0;
}

// For a 1003-byte file: 959 data bytes, cut to whole 4-byte frames, give 956. A missing file
// (negative length) or one shorter than the header gives 0.
std::uint64_t AudioBytes(const std::string& path) {
  const std::int64_t length = FileLength(path);
  if (length < static_cast<std::int64_t>(kHeaderBytes)) return 0;
  const auto data = static_cast<std::uint64_t>(length) - kHeaderBytes;
  return data - data % kFrameBytes;
}

// Looks at one run folder whose lock was free a moment ago.
bool Describe(const std::string& folder, OrphanRecording* orphan) {
  // False when no recording can be named or its file is missing. The caller then skips the folder.
  orphan->runFolder = folder;
  orphan->hasRecord = LoadRunRecord(folder, &orphan->record);
  const std::vector<std::string> names = FolderEntries(folder);
  std::string recording;
  if (orphan->hasRecord) {
    recording = orphan->record.recording;
  } else {
    // No notes (a crash before the first was written): the lowest-numbered recording.
    for (const std::string& name : names) {
      // Shorter names come first, then alphabetical order, so "temp9.wav" wins over "temp10.wav".
      if (IsTempWave(name) && (recording.empty() || name.size() < recording.size() ||
                               (name.size() == recording.size() && name < recording))) {
        recording = name;
      }
    }
  }
  if (recording.empty() || FileLength(folder + "/" + recording) < 0) return false;
  orphan->recording = folder + "/" + recording;
  // Without a noted start time, the recording's modification time stands in.
  orphan->started = orphan->hasRecord && orphan->record.started > 0
                        ? orphan->record.started
                        : ModificationTime(orphan->recording);
  for (const std::string& name : names) {
    const std::int64_t length = FileLength(folder + "/" + name);
    // Every entry counts toward fileBytes. Negative lengths, such as unreadable entries, are
    // skipped.
    if (length > 0) orphan->fileBytes += static_cast<std::uint64_t>(length);
  }
  orphan->dataBytes = AudioBytes(orphan->recording);
  if (orphan->hasRecord) {
    for (const RunCutTrack& t : orphan->record.cut) {
      // Tracks already cut hold audio too, so it is added.
      if (t.done) orphan->dataBytes += AudioBytes(folder + "/" + t.file);
    }
  }
  return true;
}

}  // namespace

std::vector<OrphanRecording> FindOrphans(const std::string& recordingsFolder) {
  // An empty argument means the default folder. If that is empty too, there are no orphans.
  const std::string parent = recordingsFolder.empty() ? RecordingsFolder() : recordingsFolder;
  std::vector<OrphanRecording> orphans;
  if (parent.empty()) return orphans;
  for (const std::string& name : FolderEntries(parent)) {
    if (!StartsWith(name, "run-")) continue;
    const std::string folder = parent + "/" + name;
    try {
      // Taken and let go at once: a held lock means a recorder (or a recovery) is at work.
      CFolderLock::Take(folder);
    } catch (const CFileError&) {
      continue;
    }
    OrphanRecording orphan;
    if (Describe(folder, &orphan)) orphans.push_back(std::move(orphan));
  }
  // Oldest first. The folder name breaks ties, so the order stays the same between calls.
  std::sort(orphans.begin(), orphans.end(), [](const auto& a, const auto& b) {
    return a.started != b.started ? a.started < b.started : a.runFolder < b.runFolder;
  });
  return orphans;
}

HRESULT COrphanClaim::Claim(const OrphanRecording& orphan) {
  m_runFolder = orphan.runFolder;
  m_tracks.clear();
  try {
    // Held in m_lock until RemoveRun releases it, which keeps FindOrphans and other claims away
    // from this folder.
    m_lock = CFolderLock::Take(m_runFolder);
  } catch (const CFileError& error) {
    m_error = error.what();
    return error.ErrorNumber() == EWOULDBLOCK ? E_ACCESSDENIED : E_FAIL;
  }
  OrphanRecording now;
  // Described again under the lock, because the folder may have changed since FindOrphans.
  if (!Describe(m_runFolder, &now)) {
    m_error = "the recording in " + m_runFolder + " is gone";
    return E_FAIL;
  }
  m_record = now.record;
  if (Failed(CompleteWaveHeader(now.recording))) {
    m_error = "the recording " + now.recording + " is not a WAV file that can be repaired";
    return E_FAIL;
  }
  for (const RunCutTrack& t : m_record.cut) {
    // A failed repair of an already-cut track is ignored. Only the main recording's repair is
    // required.
    if (t.done) CompleteWaveHeader(m_runFolder + "/" + t.file);
  }
  if (m_record.splits.empty()) {
    m_tracks.push_back(now.recording);
    return S_OK;
  }
  // Finish the cutting where it stopped; a failure hands over what there is, nothing lost.
  RunJournal journal;
  // The journal starts from the noted record, so CutTracks resumes and notes its progress. The
  // snapshot then replaces m_record.
  journal.Begin(m_runFolder, m_record);
  std::string error;
  CutTracks(now.recording, m_record.splits, &m_tracks, m_runFolder, &error, &journal);
  m_record = journal.Snapshot();
  if (m_tracks.empty()) {
    m_error = error.empty() ? "the recording " + now.recording + " cannot be read" : error;
    return E_FAIL;
  }
  return S_OK;
}

void COrphanClaim::RemoveRun() {
  if (m_runFolder.empty()) return;
  RemoveFile(m_runFolder + "/" + RunRecord::kFileName);
  for (const std::string& name : FolderEntries(m_runFolder)) {
    const std::string path = m_runFolder + "/" + name;
    // A recording or track that the export took is gone; one left with no audio is nothing.
    if (IsTempWave(name) && FileLength(path) <= static_cast<std::int64_t>(kHeaderBytes)) {
      RemoveFile(path);
    }
  }
  // The lock file goes last, before release, so the folder can be removed if it is now empty.
  RemoveFile(m_runFolder + "/lock");
  m_lock.Release();
  RemoveEmptyFolder(m_runFolder);
}

QString RecoveredAlbumName(std::int64_t started) {
  const QDateTime when = QDateTime::fromSecsSinceEpoch(started);
  return QStringLiteral("Recovered ") + when.toString(QStringLiteral("yyyy-MM-dd HH.mm"));
}

}  // namespace orlaquin

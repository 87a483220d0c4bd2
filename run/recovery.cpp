// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/recovery.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>

#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "platform/file.h"
#include "platform/temp_folder.h"
#include "res/string_table.h"
#include "run/click_repair_pass.h"
#include "run/track_cutter.h"

namespace orlaquin {
namespace {

constexpr std::uint64_t kHeaderBytes = 44;
constexpr std::uint64_t kFrameBytes = kCaptureFrameBytes;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsTempWave(const std::string& name) {
  return StartsWith(name, "temp") && name.size() > 8 &&
         name.compare(name.size() - 4, 4, ".wav") == 0;
}

std::uint64_t AudioBytes(std::int64_t length) {
  if (length < static_cast<std::int64_t>(kHeaderBytes)) return 0;
  const auto data = static_cast<std::uint64_t>(length) - kHeaderBytes;
  return data - data % kFrameBytes;
}

// Why the entry `name` of a run folder is not a file recovery may read, change or move (empty
// when it is one, or when it is missing).
std::string Unusable(const FolderEntryInfo& info, const std::string& name) {
  switch (info.kind) {
    case EntryKind::None:
      return "";
    case EntryKind::File:
      if (!info.ours) return name + " belongs to another user";
      // Another name of the same file may be anywhere: changing it would change that file too.
      if (info.links > 1) return name + " has other hard links";
      return "";
    case EntryKind::Link:
      return name + " is a symbolic link";
    case EntryKind::Folder:
    case EntryKind::Other:
      break;
  }
  return name + " is not a regular file";
}

// Looks at one run folder whose lock was free a moment ago, through its descriptor: nothing in
// it is followed when it is a link. False when there is nothing to recover, or (with `refused`
// saying why) when a file the run names is not a regular file of this user.
bool Describe(const CFolder& run, OrphanRecording* orphan, std::string* refused) {
  const std::string& folder = run.Path();
  orphan->runFolder = folder;
  if (const std::string why = Unusable(run.Look(RunRecord::kFileName), RunRecord::kFileName);
      !why.empty()) {
    *refused = why;
    return false;
  }
  orphan->hasRecord = LoadRunRecord(folder, &orphan->record);
  if (!orphan->hasRecord && run.Look(RunRecord::kFileName).kind != EntryKind::None) {
    // Notes that cannot be read say nothing of which files are the recording's tracks or of
    // their order: the run is left as it is rather than saved a piece at a time.
    *refused = std::string(RunRecord::kFileName) + " cannot be read";
    return false;
  }
  const std::vector<std::string> names = run.Entries();
  std::string recording;
  if (orphan->hasRecord) {
    recording = orphan->record.recording;
  } else {
    // No notes (a crash before the first was written): the lowest-numbered recording.
    for (const std::string& name : names) {
      if (IsTempWave(name) && (recording.empty() || name.size() < recording.size() ||
                               (name.size() == recording.size() && name < recording))) {
        recording = name;
      }
    }
  }
  if (recording.empty()) return false;
  // The files recovery may change: the recording, the tracks cut and a track cut in pieces.
  std::vector<std::string> used{recording};
  for (const RunCutTrack& t : orphan->record.cut) {
    if (t.done || t.inPieces) used.push_back(t.file);
  }
  for (const std::string& name : used) {
    if (std::string why = Unusable(run.Look(name), name); !why.empty()) {
      *refused = std::move(why);
      return false;
    }
  }
  orphan->recording = folder + "/" + recording;
  const FolderEntryInfo recordingInfo = run.Look(recording);
  // An export that stopped part way may have taken the recording (the first track) already;
  // the tracks cut from it are still there then.
  bool anyAudio = recordingInfo.kind == EntryKind::File;
  for (const RunCutTrack& t : orphan->record.cut) {
    anyAudio = anyAudio || (t.done && run.Look(t.file).kind == EntryKind::File);
  }
  // A track moved into its album and not yet tagged is what is left to do of some runs.
  if (!anyAudio && !(orphan->hasRecord && orphan->record.wavTagging.pending)) return false;
  orphan->started = orphan->hasRecord && orphan->record.started > 0 ? orphan->record.started
                                                                    : recordingInfo.modified;
  for (const std::string& name : names) {
    const FolderEntryInfo info = run.Look(name);
    if (info.kind == EntryKind::File && info.length > 0) {
      orphan->fileBytes += static_cast<std::uint64_t>(info.length);
    }
  }
  orphan->dataBytes = AudioBytes(recordingInfo.length);
  if (orphan->hasRecord) {
    for (const RunCutTrack& t : orphan->record.cut) {
      if (t.done) orphan->dataBytes += AudioBytes(run.Look(t.file).length);
    }
  }
  return true;
}

// Opens the run folder `name` of `parent` for a look: a link or another user's folder is
// refused (`refused` says why).
bool OpenRun(const CFolder& parent, const std::string& name, CFolder* run, std::string* refused) {
  const FolderEntryInfo info = parent.Look(name);
  if (info.kind == EntryKind::Link) {
    *refused = "a symbolic link, not a run folder";
  } else if (info.kind != EntryKind::Folder) {
    *refused = info.kind == EntryKind::None ? "" : "not a folder";
  } else if (!info.ours) {
    *refused = "belongs to another user";
  } else {
    try {
      *run = parent.OpenSubfolder(name);
    } catch (const CFileError& error) {
      *refused = error.what();
      return false;
    }
    // Its lock is opened for writing: never anything but a regular file of this user.
    *refused = Unusable(run->Look("lock"), "lock");
    return refused->empty();
  }
  return false;
}

// Why the split positions of `record` cannot be cut at in a recording whose tracks end by
// `recordingEnd` (frames), empty when they can: whole frames, rising, inside the recording, at
// most kMaxReviewedTracks tracks. Notes are only data: positions that no recorder writes would
// cut tracks across frames or make empty ones.
std::string UnusableSplits(const RunRecord& record, std::uint64_t recordingEnd) {
  const std::vector<std::uint64_t>& splits = record.SplitsToCut();
  if (record.splitsOffFrame) return "a position not on a whole frame";
  if (splits.size() > kMaxReviewedTracks) {
    return std::to_string(splits.size()) + " tracks, more than " +
           std::to_string(kMaxReviewedTracks);
  }
  std::uint64_t previous = 0;
  for (const std::uint64_t split : splits) {
    if (split <= previous) return "positions that do not rise";
    if (split > recordingEnd) return "a position past the end of the recording";
    previous = split;
  }
  return {};
}

// The data bytes of the WAV file `path`; 0 when it cannot be read.
std::uint64_t DataBytes(const std::string& path) {
  CWaveReader reader;
  std::uint64_t bytes = 0;
  if (Failed(reader.Open(path)) || Failed(reader.GetDataLength(&bytes))) return 0;
  return bytes;
}

}  // namespace

std::vector<OrphanRecording> FindOrphans(const std::string& recordingsFolder,
                                         std::vector<std::string>* refused) {
  const std::string parentPath = recordingsFolder.empty() ? RecordingsFolder() : recordingsFolder;
  std::vector<OrphanRecording> orphans;
  if (parentPath.empty()) return orphans;
  CFolder parent;
  try {
    parent = CFolder::OpenOwn(parentPath);
  } catch (const CFileError& error) {
    if (refused != nullptr && error.ErrorNumber() != ENOENT) refused->push_back(error.what());
    return orphans;
  }
  for (const std::string& name : parent.Entries()) {
    if (!StartsWith(name, "run-")) continue;
    const std::string folder = parentPath + "/" + name;
    CFolder run;
    std::string why;
    if (OpenRun(parent, name, &run, &why)) {
      try {
        // Taken and let go at once: a held lock means a recorder (or a recovery) is at work.
        CFolderLock::Take(folder);
      } catch (const CFileError&) {
        continue;
      }
      OrphanRecording orphan;
      if (Describe(run, &orphan, &why)) {
        orphans.push_back(std::move(orphan));
        continue;
      }
    }
    if (!why.empty() && refused != nullptr)
      refused->push_back(folder + ": " + why + ", left alone");
  }
  std::sort(orphans.begin(), orphans.end(), [](const auto& a, const auto& b) {
    return a.started != b.started ? a.started < b.started : a.runFolder < b.runFolder;
  });
  return orphans;
}

HRESULT COrphanClaim::Claim(const OrphanRecording& orphan, const std::function<bool()>& stop) {
  m_runFolder = orphan.runFolder;
  m_tracks.clear();
  m_notice.clear();
  m_clicksNotRepaired = false;
  // The run folder through its own descriptor, never through a link; then its lock, and a
  // look at it again under the lock.
  OrphanRecording now;
  std::string refused;
  CFolder run;
  const auto slash = m_runFolder.find_last_of('/');
  try {
    const CFolder parent =
        CFolder::OpenOwn(slash == 0 ? std::string("/") : m_runFolder.substr(0, slash));
    if (!OpenRun(parent, m_runFolder.substr(slash + 1), &run, &refused)) {
      m_error = m_runFolder + ": " + (refused.empty() ? "gone" : refused + ", left alone");
      return refused.empty() ? S_FALSE : E_FAIL;
    }
    m_lock = CFolderLock::Take(m_runFolder);
  } catch (const CFileError& error) {
    m_error = error.what();
    if (error.ErrorNumber() == ENOENT) return S_FALSE;  // removed in the meantime
    return error.ErrorNumber() == EWOULDBLOCK ? E_ACCESSDENIED : E_FAIL;
  }
  if (!Describe(run, &now, &refused)) {
    if (refused.empty()) {
      // Nothing left to save: another recovery saved it and is removing the run. The lock made
      // here goes again, and the folder with it once that run is done with it.
      m_error = "the recording in " + m_runFolder + " is gone";
      RemoveFile(m_runFolder + "/lock");
      m_lock.Release();
      RemoveEmptyFolder(m_runFolder);
      return S_FALSE;
    }
    m_error = m_runFolder + ": " + refused + ", left alone";
    return E_FAIL;
  }
  m_record = now.record;
  const bool haveRecording = FileLength(now.recording) >= 0;
  if (haveRecording && Failed(CompleteWaveHeader(now.recording))) {
    m_error = "the recording " + now.recording + " is not a WAV file that can be repaired";
    return E_FAIL;
  }
  for (const RunCutTrack& t : m_record.cut) {
    if (t.done) CompleteWaveHeader(m_runFolder + "/" + t.file);
  }
  std::string error;
  if (haveRecording && m_record.declick.asked && !m_record.declick.done) {
    // Stopped during the click repair: the pass again, from the unrepaired recording. When it
    // cannot be done (or died once already) the recording is saved unrepaired.
    RunJournal journal;
    journal.Begin(m_runFolder, m_record);
    const HRESULT repaired =
        RunClickRepairPass(m_runFolder, journal, &now.recording, &error, nullptr, stop);
    m_record = journal.Snapshot();
    if (repaired == E_PENDING) {
      m_error = "interrupted during the click repair";
      return E_PENDING;
    }
    if (Failed(repaired)) {
      m_notice = "the clicks are not repaired: " + error;
      m_clicksNotRepaired = true;
    }
    error.clear();
  }
  // The positions the user accepted in a review stand over the detector's: a run killed
  // during or before the cut is cut where the user chose.
  std::vector<std::uint64_t> splits = m_record.SplitsToCut();
  bool splitsRefused = false;
  if (haveRecording && !splits.empty()) {
    // Where the recording ended before cutting began: it was shortened to the tracks cut from
    // it, whose files (of the length noted) hold the rest.
    std::uint64_t end = DataBytes(now.recording);
    for (const RunCutTrack& t : m_record.cut) {
      const std::string path = m_runFolder + "/" + t.file;
      if ((t.done || t.inPieces) && t.to > t.from && FileLength(path) >= 0 &&
          DataBytes(path) == t.to - t.from) {
        end = std::max(end, t.to);
      }
    }
    if (const std::string why = UnusableSplits(m_record, end / kFrameBytes); !why.empty()) {
      if (std::any_of(m_record.cut.begin(), m_record.cut.end(),
                      [](const RunCutTrack& t) { return t.inPieces && !t.done; })) {
        // A track cut part way is in two files that only those notes join.
        m_error = m_runFolder + ": the track boundaries noted are not usable (" + why +
                  ") and a track is cut part way, left alone";
        return E_FAIL;
      }
      m_notice += (m_notice.empty() ? "" : "; ") +
                  std::string("the track boundaries noted are not used (") + why +
                  "): the recording is saved as one track";
      splits.clear();
      splitsRefused = true;
    }
  }
  if (haveRecording && splitsRefused) {
    // Tracks cut already go with the recording, in recording order, none left out.
    std::vector<RunCutTrack> cut;
    for (const RunCutTrack& t : m_record.cut) {
      if (t.done && FileLength(m_runFolder + "/" + t.file) >= 0) cut.push_back(t);
    }
    std::sort(cut.begin(), cut.end(),
              [](const RunCutTrack& a, const RunCutTrack& b) { return a.from < b.from; });
    m_tracks.push_back(now.recording);
    for (const RunCutTrack& t : cut) m_tracks.push_back(m_runFolder + "/" + t.file);
  } else if (haveRecording && splits.empty()) {
    m_tracks.push_back(now.recording);
  } else if (haveRecording) {
    // Finish the cutting where it stopped; a failure hands over what there is, nothing lost.
    RunJournal journal;
    journal.Begin(m_runFolder, m_record);
    CutTracks(now.recording, splits, &m_tracks, m_runFolder, &error, &journal);
    m_record = journal.Snapshot();
  } else {
    // The export took the first track(s): what is left are cut tracks, in recording order.
    std::vector<RunCutTrack> left;
    for (const RunCutTrack& t : m_record.cut) {
      if (t.done && FileLength(m_runFolder + "/" + t.file) >= 0) left.push_back(t);
    }
    std::sort(left.begin(), left.end(),
              [](const RunCutTrack& a, const RunCutTrack& b) { return a.from < b.from; });
    for (const RunCutTrack& t : left) m_tracks.push_back(m_runFolder + "/" + t.file);
  }
  if (m_tracks.empty() && !m_record.wavTagging.pending) {
    m_error = error.empty() ? "the recording " + now.recording + " cannot be read" : error;
    return E_FAIL;
  }
  // Which track of the recording each file is, so that it keeps its title and number.
  m_trackNumbers.clear();
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    std::size_t number = i;
    const std::string name = m_tracks[i].substr(m_tracks[i].find_last_of('/') + 1);
    for (const RunCutTrack& t : m_record.cut) {
      if (t.file != name) continue;
      const auto split = std::find(splits.begin(), splits.end(), t.from / kFrameBytes);
      if (split != splits.end()) {
        number = static_cast<std::size_t>(split - splits.begin()) + 1;
      }
    }
    m_trackNumbers.push_back(number);
  }
  return S_OK;
}

void COrphanClaim::RemoveRun() {
  if (m_runFolder.empty()) return;
  RemoveFile(m_runFolder + "/" + RunRecord::kFileName);
  RemoveFile(m_runFolder + "/" + RunRecord::kReserveFileName);
  // The unrepaired recording was kept for the repaired tracks' sake only.
  if (m_record.declick.done && !m_record.declick.original.empty() &&
      m_record.declick.original != m_record.recording) {
    RemoveFile(m_runFolder + "/" + m_record.declick.original);
  }
  for (const std::string& name : FolderEntries(m_runFolder)) {
    const std::string path = m_runFolder + "/" + name;
    // A recording or track that the export took is gone; one left with no audio is nothing.
    if (IsTempWave(name) && FileLength(path) <= static_cast<std::int64_t>(kHeaderBytes)) {
      RemoveFile(path);
    }
  }
  RemoveFile(m_runFolder + "/lock");
  m_lock.Release();
  RemoveEmptyFolder(m_runFolder);
}

QString RecoveredAlbumName(std::int64_t started) {
  const QDateTime when = QDateTime::fromSecsSinceEpoch(started);
  return LoadString(StringId::kRecoveredAlbum)
      .replace(QStringLiteral("%1"), when.toString(QStringLiteral("yyyy-MM-dd HH.mm")));
}

}  // namespace orlaquin

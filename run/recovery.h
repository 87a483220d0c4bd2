// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/wave_format.h"
#include "base/status.h"
#include "platform/folder.h"
#include "run/run_record.h"

namespace orlaquin {

// A recording left behind by a recorder that no longer runs: a run folder in the recordings
// folder whose lock nobody holds. It may be a recording cut off by a crash, a kill or a power
// cut, or the tracks of an export that failed. Nothing deletes an orphan but its recovery after
// the user asked for it.
struct OrphanRecording {
  std::string runFolder;
  std::string recording;        // the recording's path (the first track once it was cut)
  std::int64_t started = 0;     // seconds since the epoch
  std::uint64_t dataBytes = 0;  // the audio of the recording and its cut tracks, whole frames
  std::uint64_t fileBytes = 0;  // what the run's files take on the disk
  bool hasRecord = false;       // "run.json" was there and readable
  RunRecord record;
  double Seconds() const { return static_cast<double>(dataBytes) / kCaptureBytesPerSecond; }
};

// The orphans in `recordingsFolder` (RecordingsFolder() when empty), oldest first. Run folders
// whose lock is held belong to a running recorder and are never listed. Nothing is followed
// through a link and nothing waits: a run folder that is a link or another user's, or whose
// notes, recording or tracks are not regular files of this user, is left alone, and `refused`
// (when given) gets one line for it ("<folder>: run.json is not a regular file, left alone").
// Only looks: nothing is changed. Not real-time safe.
std::vector<OrphanRecording> FindOrphans(const std::string& recordingsFolder = {},
                                         std::vector<std::string>* refused = nullptr);

// One orphan taken for recovery: its run folder is locked for as long as the claim lives, so that
// no other process recovers it at the same time.
//
// Thread contract: one thread.
class COrphanClaim {
 public:
  // Locks the run folder, repairs the recording's header (whole frames only), finishes a click
  // repair that was stopped (one that was begun and never ended is not tried again: the
  // recording is saved unrepaired, and `Notice` says so) and, when split positions were kept
  // that can be cut at, finishes cutting (others are not used: the recording is one track, and
  // `Notice` says why). S_OK; E_FAIL with `ErrorText` when the recording cannot be read or
  // repaired; E_PENDING when `stop` answered true during the click repair (the run stays as it
  // was, for another try); E_ACCESSDENIED when a recorder or another recovery holds the run;
  // S_FALSE, with no tracks, when the run is gone (another recovery saved it). S_OK with no
  // tracks when all that is left is the tagging of a track in its album (Record().wavTagging).
  HRESULT Claim(const OrphanRecording& orphan, const std::function<bool()>& stop = {});

  // The tracks in order, the titles known for them (empty when none were kept) and the album
  // folder an earlier export had begun (empty when none).
  const std::vector<std::string>& Tracks() const { return m_tracks; }
  // For each of Tracks(), its position among the recording's tracks (counted from 0): tracks
  // that an interrupted export moved already are missing from Tracks().
  const std::vector<std::size_t>& TrackNumbers() const { return m_trackNumbers; }
  const RunRecord& Record() const { return m_record; }
  const std::string& ErrorText() const { return m_error; }
  // What the claim could not do but saved the recording all the same (empty when nothing).
  const std::string& Notice() const { return m_notice; }
  // The click repair was given up (it died once already, or cannot be done): the recording is
  // saved unrepaired, and Notice() says why.
  bool ClicksNotRepaired() const { return m_clicksNotRepaired; }

  // Called after the tracks' export landed: removes what is left of the run (the notes, the
  // lock, an empty recording) and its folder. Files it does not know stay, and so does the
  // folder then.
  void RemoveRun();

 private:
  std::string m_runFolder;
  CFolderLock m_lock;
  RunRecord m_record;
  std::vector<std::string> m_tracks;
  std::vector<std::size_t> m_trackNumbers;
  std::string m_error;
  std::string m_notice;
  bool m_clicksNotRepaired = false;
};

// "Recovered 2026-12-16 14.05" (string 203): the album folder name of a recovered recording that
// has no tags, from its start time in local time.
QString RecoveredAlbumName(std::int64_t started);

}  // namespace orlaquin

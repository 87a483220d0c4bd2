// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/wave_format.h"
#include "base/recording_limits.h"
#include "base/status.h"

namespace orlaquin {

// One track cut off the end of a recording (see CutTracks): its file in the run folder, the
// stretch of the recording's data it holds, and whether it is complete. A track that is not done
// may be partial; the recording still holds its stretch then.
struct RunCutTrack {
  std::string file;  // name inside the run folder
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool done = false;
  // Cut in pieces from its end (a full file system): the file holds [filledFrom, to) at its
  // places, the recording everything before filledFrom.
  bool inPieces = false;
  std::uint64_t filledFrom = 0;
};

// How the run's tracks are to be saved, as the user chose for it, and the user's own texts for
// the tags, so that a recovery saves them the same way. Older records have none: plain WAV.
struct RunFileChoices {
  bool given = false;
  QString format;  // "wav" or "flac" (ExportFormatName)
  bool wavTags = false;
  bool numberFiles = false;
  bool addToAlbum = false;
  int trackNumberOffset = 0;  // tracks the joined album held before, once it was joined
  QString artist;             // the user's texts, uncleaned
  QString album;
  QStringList titles;
  QString date;
  QString media;
  QString coverPath;
};

// The click repair of a run's recording (see RunClickRepairPass): asked for, the unrepaired
// recording it reads, the repaired file it writes, and whether that file is complete and has
// become the run's recording. The unrepaired recording stays until the run is removed. A pass
// that is noted and neither done nor stopped was begun and never ended (the process died in
// it): it is not begun again.
struct RunClickRepair {
  bool asked = false;
  std::string original;  // file names inside the run folder
  std::string output;
  bool done = false;
  bool stopped = false;  // ended on request (Ctrl-C) before it was done: to be run again
};

// A WAV track of the run that an export moved into its album and had not tagged yet: the path
// it went to and the tags it is to get (the export's own, in the form the tags take them).
struct RunPendingWavTags {
  bool pending = false;
  QString path;
  QString title;
  QString artist;
  QString album;
  QString albumArtist;
  QString date;
  QString media;
  QString encoder;
  int number = 0;
  int total = 0;
};

// What a recorder keeps beside its recording, in "run.json" of its run folder, as soon as each
// piece is known: when it started, the recording's file, the split positions, how far cutting
// got, the tags, the album folder of the export, and whether a failed export left the tracks to
// recover. With the recording and the track files it is enough to finish the job after the
// process was killed at any point.
struct RunRecord {
  static constexpr const char* kFileName = "run.json";
  // Space kept in the run folder while recording, given up when cutting finds the file system
  // full, so that the notes and the pieces of the tracks have room.
  static constexpr const char* kReserveFileName = "reserve";
  static constexpr std::uint64_t kReserveBytes = 1u << 20;

  std::int64_t started = 0;  // seconds since the epoch
  std::string recording;     // file name inside the run folder
  // Where the recording is cut: the end of each track, the last one included, in frames (see
  // CutTracks; the file keeps them as byte offsets into the recording's data). The detector's
  // positions or the manual presses as collected, and once cutting began the positions it cuts
  // at.
  std::vector<std::uint64_t> splits;
  // The positions the user accepted after reviewing the cuts, in the form of `splits`; they
  // replace `splits` for cutting, also in a recovery. Records without a review have none.
  bool reviewed = false;
  std::vector<std::uint64_t> reviewedSplits;
  // The file held a split position between two frames, which no recorder writes: the positions
  // read are rounded down and are not to be cut at.
  bool splitsOffFrame = false;
  std::vector<RunCutTrack> cut;  // in the order they were cut: the last track first
  bool tagged = false;           // artist, album and titles are known (cleaned)
  QString artist;
  QString album;
  QStringList titles;
  QString albumFolder;  // the export's album folder once it was created
  bool kept = false;    // an export failed: the tracks wait to be recovered
  RunFileChoices files;
  RunClickRepair declick;
  RunPendingWavTags wavTagging;

  // The positions the recording is to be cut at: the reviewed ones when there are any.
  const std::vector<std::uint64_t>& SplitsToCut() const {
    return reviewed ? reviewedSplits : splits;
  }
};

// The run record of one run folder, written whole and atomically at every change.
//
// Thread contract: thread-safe (one lock around each change and its write); the export worker
// notes the album folder while the user-interface thread waits for it.
class RunJournal {
 public:
  RunJournal() = default;
  // Binds to `runFolder` and writes `record` there. False (and a journal that writes nothing) when
  // the folder is empty or the file cannot be written.
  bool Begin(const std::string& runFolder, const RunRecord& record);
  bool IsActive() const;
  const std::string& Folder() const { return m_folder; }

  RunRecord Snapshot() const;
  // Applies `change` to the record and writes it; false when it could not be written (the change
  // is kept in memory all the same, and LastError tells the system's cause).
  template <class Change>
  bool Update(Change change) {
    std::lock_guard lock(m_lock);
    change(m_record);
    return WriteLocked();
  }
  int LastError() const;

 private:
  bool WriteLocked();
  mutable std::mutex m_lock;
  std::string m_folder;
  RunRecord m_record;
  int m_lastError = 0;
};

// Reads the run record of `runFolder`; false when there is none or it cannot be read. Only a
// regular file of this user is read: a link, a FIFO or another user's file is none, and opening
// never waits.
bool LoadRunRecord(const std::string& runFolder, RunRecord* record);

// The limits of reviewed track boundaries: the tag pages' number of titles, and one second.
inline constexpr std::size_t kMaxReviewedTracks = kMaxTracks;
inline constexpr std::uint64_t kMinReviewedTrackFrames = kCaptureFrameRate;

// Takes the boundaries between tracks (frames) that were accepted for a recording whose tracks
// end at `tracksEnd` (after a review, or as the batch tool's gap finder chose them): rising, at
// most kMaxReviewedTracks tracks of at least kMinReviewedTrackFrames each, the last one ending
// at `tracksEnd`; E_INVALIDARG (nothing changed) otherwise. Notes them, with `tracksEnd`
// after them, as the run's reviewed positions when `journal` is active, and gives them in that
// form in `full`. E_FAIL, and the record as it was, when the note cannot be written: positions
// that a recovery would not cut at are not to be cut at either.
HRESULT NoteReviewedSplits(RunJournal& journal, const std::vector<std::uint64_t>& boundaries,
                           std::uint64_t tracksEnd, std::vector<std::uint64_t>* full);

}  // namespace orlaquin

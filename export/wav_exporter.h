// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "base/unknown.h"
#include "export/cover_art.h"
#include "export/flac_encoder.h"
#include "export/progress_status.h"
#include "export/track_tags.h"
#include "platform/folder.h"
#include "settings/export_choices.h"

namespace orlaquin {

// Moves the recorder's per-track temporary files into a new album folder inside the export
// folder, named after their titles, on a worker thread of its own, and reports through one
// progress status that it owns for its whole life. Chosen by the user (SetFileOptions), it
// encodes them into FLAC files instead, tags WAV files, numbers the files or adds them to an
// existing album folder; by default none of that happens.
//
// Thread contract: Export and the destructor are called from one thread (the user-interface
// thread). The worker alone touches the inputs and the retry record from Export until it ends;
// Export and the destructor wait for a worker that still runs before touching them, so the
// inputs, the status and the track files stay valid while it works.
class CWavExporter {
 public:
  // Reports through `status` when given (tests pass one that records what it is told), else
  // through a status of its own.
  explicit CWavExporter(ComPtr<CProgressStatus> status = nullptr);
  CWavExporter(const CWavExporter&) = delete;
  CWavExporter& operator=(const CWavExporter&) = delete;
  virtual ~CWavExporter();

  // Starts exporting `tracks` (native paths, in track order) with the cleaned `artist`, `titles`
  // (by track position) and `album`, and hands out a new reference to the status. Always S_OK;
  // the outcome is reported through the status. A retry with the same inputs after a failed
  // export continues into that export's album folder and leaves the tracks it moved in place;
  // when the export folder has changed since (the user chose another one), the retry makes a new
  // album folder there and moves the tracks the failed attempt had moved along with the others,
  // removing the earlier album folder once it is empty.
  // Waits for a previous worker if one still runs. Not real-time safe.
  HRESULT Export(const std::vector<std::string>& tracks, const QString& artist,
                 const QStringList& titles, const QString& album, ComPtr<IProgressStatus>& status);

  // Exports into `folder` in place of the stored export folder; empty goes back to the stored
  // one. The user's setting is not touched (the batch tool exports where it is told). Waits for
  // a previous worker if one still runs.
  void SetExportFolder(const QString& folder);

  // Names the album folder `name` (with " 1", " 2", ... while taken) in place of the name made
  // from artist and album; empty goes back to that. For recovered recordings.
  void SetAlbumFolderName(const QString& name);

  // The next export continues into the existing album folder `folder` (an earlier, interrupted
  // export's) instead of creating one; a missing folder is created again. Used once. A track
  // whose name there is taken by a file with exactly its bytes has landed already (the earlier
  // export was stopped between copying it across file systems and deleting it): its source is
  // deleted and it counts as moved.
  void ResumeInto(const QString& folder);

  // How the files are made. The defaults give what an export always gave: WAV files, untagged,
  // named after their titles, in a new album folder.
  struct FileOptions {
    ExportFormat format = ExportFormat::Wav;
    // WAV files get a LIST/INFO and an ID3 chunk after their samples (the file leaves the
    // canonical 44-byte-header layout).
    bool wavTags = false;
    bool numberFiles = false;  // "01 Title.wav", numbered in play order
    // An existing album folder of the same name is joined instead of a new one made: its
    // files stay as they are and the new tracks are numbered after them.
    bool addToAlbum = false;
    unsigned flacLevel = kDefaultFlacLevel;  // 0 to 8
    // FLAC tracks encoded at the same time; 0: one per core, at most two.
    unsigned encoderThreads = 0;
  };
  // The choices of the settings (LoadExportChoices) as file options.
  static FileOptions FileOptionsFrom(const ExportChoices& choices);
  void SetFileOptions(const FileOptions& options);

  // The texts the tags hold (the user's own, uncleaned), the date, the medium and the cover.
  // Without them the tags are made from the cleaned texts Export is given. A cover that cannot
  // be read or is no JPEG or PNG image fails the export before anything is moved. The cover also
  // lands in the album folder as cover.jpg or cover.png. Waits for a previous worker.
  void SetAlbumTags(const AlbumTags& tags);

  // The tracks' numbers in the album (counted from 1, by track position) and the album's track
  // count, for an export that finishes part of an album (recovery after earlier tracks landed).
  // Empty: 1, 2, ... n of n. The numbers also give a placeholder title its "Track %d". Waits for
  // a previous worker.
  void SetTrackNumbers(const std::vector<int>& numbers, int total);

  // For an export resumed with ResumeInto into an album it joined: how many tracks the album
  // held before it, so that numbering continues where it did. Waits for a previous worker.
  void SetTrackNumberOffset(int offset);

  // Asks a running export to stop before its next track (Ctrl-C in the batch tool): the tracks
  // moved so far stay in the album, the rest where they were, and the export fails. Any thread.
  void RequestStop() { m_stopRequested.store(true, std::memory_order_release); }

  // The worker also stops before its next track once `check` answers true, asked on the worker
  // just before each track: a stop noted between two tracks (the batch tool's signal flag) is
  // seen before the next one is moved, however seldom the caller looks. `check` must be safe to
  // call on another thread. Waits for a previous worker if one still runs.
  void SetStopCheck(std::function<bool()> check);

  // Told the album folder as soon as it was created, on the worker thread, before any track is
  // moved; the recorder keeps it beside the recording.
  void SetAlbumFolderObserver(std::function<void(const QString&)> observer);

  // With WAV tags chosen, told on the worker thread, just before a track is moved, the path it
  // is moved to (a name that is free at that moment) and the tags it is to get, and once it is
  // tagged (or its tagging failed, which is told) nothing (null): so that a track a kill left
  // untagged in the album can be tagged by a recovery. Waits for a previous worker.
  struct PendingWavTags {
    std::string path;
    TrackTags tags;
  };
  void SetWavTaggingObserver(std::function<void(const PendingWavTags*)> observer);

  // Where the last export put the tracks: its album folder (empty when none was created) and, by
  // track position, each moved file's path (empty for a track that was not moved), and what went
  // wrong when it failed, with the cause the system gave. Waits for a worker that still runs.
  // `trackNumberOffset` is how many tracks the album held before this export (0 unless it joined
  // an existing album); it is known when the album folder observer is called.
  struct ExportedFiles {
    QString albumFolder;
    std::vector<std::string> paths;
    QString errorText;
    int trackNumberOffset = 0;
  };
  ExportedFiles LastExport();
  // The offset of LastExport, readable from the album folder observer (on the worker).
  int TrackNumberOffset() const { return m_trackOffset; }

 private:
  void ExportWorker();
  // A stop asked for through RequestStop or the stop check. Worker thread.
  bool StopWanted() const;
  // Opens or creates the album folder of this export; false with m_errorText set.
  bool OpenAlbumFolder(CFolder& album);
  // cover.jpg or cover.png in the album folder (kept when it is there with the same bytes).
  HRESULT WriteCoverFile(const CFolder& album);
  HRESULT ExportWav(const CFolder& album);
  HRESULT ExportFlac(const CFolder& album);
  // The number of the track at position i in the album (counted from 1) and the album's count.
  int TrackNumber(std::size_t i) const;
  int TrackTotal() const;
  QString Title(std::size_t i) const;
  // The file name of track i without extension: its base name, numbered when chosen.
  QString FileBase(std::size_t i) const;
  TrackTags TagsOf(std::size_t i) const;
  // Moves one track into `albumFolder` under the name `base` + `extension`, with " 1", " 2", ...
  // added while that name is taken; records the final path in `movedTo`. When resuming, a taken
  // name whose file `landedBefore` recognises (by default: the same bytes as `source`) is this
  // track landed by the earlier export, and the source is deleted. S_OK or E_FAIL.
  // `beforeMove`, when given, is told each free name's path just before the track is moved there.
  HRESULT MoveTrack(const std::string& source, const QString& base, const CFolder& albumFolder,
                    std::string& movedTo, const QString& extension = QStringLiteral(".wav"),
                    const std::function<bool(const std::string&)>& landedBefore = {},
                    const std::function<void(const std::string&)>& beforeMove = {});
  // A retry into another export folder: moves the tracks landed by the failed attempt into
  // `album`, keeping their names. S_OK or E_FAIL.
  HRESULT RelocateLandedTracks(const CFolder& album);

  std::vector<std::string> m_tracks;
  QString m_artist;
  QStringList m_titles;
  QString m_album;
  const ComPtr<CProgressStatus> m_status;
  std::thread m_worker;

  // What a failed export left behind, for a retry with the same inputs: the album folder it
  // created (empty when none) and, per track, where it was moved (empty when not moved).
  QString m_albumFolder;
  std::vector<std::string> m_movedTo;
  QString m_albumParent;      // the export folder m_albumFolder was made in (empty: resumed)
  QString m_targetFolder;     // the export folder of this export (worker reads)
  QString m_leftAlbumFolder;  // the album folder a relocating retry leaves behind
  bool m_relocating = false;  // moved tracks go on into a new album folder (worker reads)

  QString m_exportFolder;     // empty: the stored export folder
  QString m_albumFolderName;  // empty: made from artist and album
  QString m_resumeFolder;
  bool m_resumed = false;  // this export continues one that was stopped (worker only)
  std::function<void(const QString&)> m_albumFolderObserver;
  std::function<void(const PendingWavTags*)> m_wavTaggingObserver;
  FileOptions m_options;
  AlbumTags m_tags;
  bool m_tagsGiven = false;
  std::vector<int> m_numbers;  // empty: by position
  int m_total = 0;
  int m_trackOffset = 0;   // tracks the joined album held before (worker and retry record)
  int m_resumeOffset = 0;  // for ResumeInto
  CoverArt m_cover;        // read by the worker

  QString m_errorText;
  std::atomic<bool> m_stopRequested{false};
  std::function<bool()> m_stopCheck;
  ExportedFiles m_lastExport;
};

// Removes what a stopped export left unfinished in its album folder `albumFolder` (the hidden
// files of encodings, copies and the cover that never landed) once the album is saved in another
// folder, and the folder too when that leaves it empty. A link or another user's folder is left
// alone, and so is every other file and a folder that held none of them. Not real-time safe.
void RemoveUnfinishedExport(const QString& albumFolder);

}  // namespace orlaquin

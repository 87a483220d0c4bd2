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
#include "export/progress_status.h"
#include "platform/folder.h"

namespace orlaquin {

// Moves the recorder's per-track temporary files into a new album folder inside the export
// folder, named after their titles, on a worker thread of its own, and reports through one
// progress status that it owns for its whole life.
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

  // Asks a running export to stop before its next track (Ctrl-C in the batch tool): the tracks
  // moved so far stay in the album, the rest where they were, and the export fails. Any thread.
  void RequestStop() { m_stopRequested.store(true, std::memory_order_release); }

  // Told the album folder as soon as it was created, on the worker thread, before any track is
  // moved; the recorder keeps it beside the recording.
  void SetAlbumFolderObserver(std::function<void(const QString&)> observer);

  // Where the last export put the tracks: its album folder (empty when none was created) and, by
  // track position, each moved file's path (empty for a track that was not moved), and what went
  // wrong when it failed, with the cause the system gave. Waits for a worker that still runs.
  struct ExportedFiles {
    QString albumFolder;
    std::vector<std::string> paths;
    QString errorText;
  };
  ExportedFiles LastExport();

 private:
  void ExportWorker();
  // Moves one track into `albumFolder` under its title's name, with " 1", " 2", ... added while
  // that name is taken; records the final path in `movedTo`. S_OK or E_FAIL.
  HRESULT MoveTrack(const std::string& source, const QString& title, const CFolder& albumFolder,
                    std::size_t i, std::size_t n, std::string& movedTo);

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
  QString m_errorText;
  std::atomic<bool> m_stopRequested{false};
  ExportedFiles m_lastExport;
};

}  // namespace orlaquin

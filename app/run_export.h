// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The road from a finished recording to its album, one for the wizard, the batch tool and a
// recovery: the album's names cleaned from the user's texts; the names and the file choices
// noted beside the recording before anything is cut or exported, so that a crash is recovered
// as chosen; the exporter set up from those notes as a recovery sets it up from the journal; and
// the album folder, the joined album's track count and each pending WAV tagging noted while the
// export goes on.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <string>
#include <vector>

#include "base/unknown.h"
#include "export/progress_status.h"
#include "export/wav_exporter.h"
#include "recording/recorder_interface.h"
#include "run/run_record.h"

namespace orlaquin {

// An album's texts as its folder and files are named from them: one title per track.
struct CleanedTags {
  QString artist;
  QString album;
  QStringList titles;
};

// The user's texts as typed (the tag pages, the batch tool's options) made into names, each with
// CleanArtist, CleanAlbum or CleanTitle: an empty one becomes its placeholder.
CleanedTags CleanTags(const QString& artist, const QString& album, const QStringList& titles);

// The names a run's journal keeps, for the tracks at `trackNumbers` (their positions in the
// recording, counted from 0), as a recovery exports them. The notes hold the texts as the export
// cleaned them: a placeholder stays what it is (cleaning it again would strip its brackets and
// name the files differently from the export it continues), anything else is cleaned again, as
// notes are only data. An untitled track is "Track <its number>"; a run without tags keeps the
// journal's artist and album as they are (the export then names the album folder itself).
CleanedTags NotedTags(const RunRecord& record, const std::vector<std::size_t>& trackNumbers);

// Where a run's notes go on its way to an album.
class IRunNotes {
 public:
  // The album's names and how its files are made, before anything is cut or exported.
  virtual void NoteChoices(const CleanedTags& tags, const RunFileChoices& files) = 0;
  // The album folder, as soon as the export made or opened it, and how many tracks the album it
  // joined held before (0 for a new one). On the export worker.
  virtual void NoteAlbumFolder(const QString& folder, int trackNumberOffset) = 0;
  // A WAV track about to be moved and tagged, or that it is done (null). On the export worker.
  virtual void NoteWavTagging(const CWavExporter::PendingWavTags* pending) = 0;

 protected:
  ~IRunNotes() = default;
};

// The notes written into a run's journal (the batch tool's runs, a recovery's claimed run), each
// in one write.
class CJournalNotes final : public IRunNotes {
 public:
  explicit CJournalNotes(RunJournal& journal) : m_journal(journal) {}
  void NoteChoices(const CleanedTags& tags, const RunFileChoices& files) override;
  void NoteAlbumFolder(const QString& folder, int trackNumberOffset) override;
  void NoteWavTagging(const CWavExporter::PendingWavTags* pending) override;

 private:
  RunJournal& m_journal;
};

// The notes handed to the recorder that keeps the run (the wizard's): the tags and the choices,
// the album folder, and the joined album's track count when it held any.
class CRecorderNotes final : public IRunNotes {
 public:
  explicit CRecorderNotes(IRecorderControl& recorder) : m_recorder(recorder) {}
  void NoteChoices(const CleanedTags& tags, const RunFileChoices& files) override;
  void NoteAlbumFolder(const QString& folder, int trackNumberOffset) override;
  // The recorder keeps no pending WAV tagging: nothing is noted.
  void NoteWavTagging(const CWavExporter::PendingWavTags* /*pending*/) override {}

 private:
  IRecorderControl& m_recorder;
};

// One export of a run's tracks into its album with the track exporter, set up as the run's
// journal keeps its choices, its course noted in `notes` (nothing noted when null: the caller
// observes the exporter itself). Used on one thread; the notes are told on the export worker.
class CRunExport {
 public:
  explicit CRunExport(IRunNotes* notes = nullptr) : m_notes(notes) {}
  CRunExport(const CRunExport&) = delete;
  CRunExport& operator=(const CRunExport&) = delete;

  // The exporter itself, for what a caller sets beyond the run's choices (the export folder, an
  // album to continue, a stop) and reads afterwards (LastExport). Its destructor waits for the
  // worker.
  CWavExporter& Exporter() { return m_exporter; }
  const CWavExporter& Exporter() const { return m_exporter; }

  // Sets the exporter up to save the tracks as `record` notes them (SetUpExporterFromRun:
  // format, tags, numbering, joining, the user's texts, date, medium and cover; `trackNumbers`
  // as a recovery finds them); nothing when the record holds no choices. Returns what could not
  // be done as chosen (a cover that can no longer be read is left out), empty when all is.
  QString SetUp(const RunRecord& record, const std::vector<std::size_t>& trackNumbers = {});
  // The same from the choices alone, as they are noted before an export.
  QString SetUp(const RunFileChoices& files);

  // Starts the export of `tracks` under `tags`; `status` reports the worker's progress and
  // result. With notes, the album folder (with the joined album's track count) and each WAV
  // tagging are noted as the worker comes to them.
  HRESULT Start(const std::vector<std::string>& tracks, const CleanedTags& tags,
                ComPtr<IProgressStatus>& status);

 private:
  IRunNotes* const m_notes;
  CWavExporter m_exporter;
};

// Whether none of `tracks` is where it was any more: each landed in the album (moved, or replaced
// there by its FLAC file), so an export that failed after all (a track could not be tagged)
// leaves nothing to keep.
bool NoTrackLeft(const std::vector<std::string>& tracks);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstddef>
#include <vector>

#include "export/track_tags.h"
#include "export/wav_exporter.h"
#include "run/run_record.h"
#include "settings/export_choices.h"

namespace orlaquin {

// The choices and the user's own texts as a run keeps them in its journal, so that a recovery
// saves the tracks the way the user chose.
RunFileChoices RunFileChoicesFor(const ExportChoices& choices, const AlbumTags& tags);

// The export choices a run's journal holds (plain WAV when it holds none).
ExportChoices ExportChoicesOf(const RunFileChoices& files);

// Sets `exporter` up to save a run's tracks as its journal says: the format, tags, numbering,
// joining, and the user's texts, date, medium and cover. `trackNumbers` gives each track's
// position in the recording (counted from 0), as a recovery finds them. A cover that can no longer
// be read is left out rather than keeping the recording from being saved; the returned text says
// so (empty when all is as chosen).
QString SetUpExporterFromRun(CWavExporter& exporter, const RunRecord& record,
                             const std::vector<std::size_t>& trackNumbers);

// Notes in `journal` the WAV tagging the exporter is about to do (`pending`), or that it is done
// (null): the exporter's WAV tagging observer, for a run kept in `journal`.
void NoteWavTagging(RunJournal& journal, const CWavExporter::PendingWavTags* pending);

// Finishes a WAV tagging a run's journal says was pending (a kill came between the track's move
// into its album and its tagging): a file there that is a regular file of this user with one
// name and nothing after its samples gets the tags noted. A file that is gone (the move never
// happened), or was tagged, is let be. Empty, or why the tags could not be added. The note is
// cleared either way.
QString FinishWavTagging(RunJournal& journal);

}  // namespace orlaquin

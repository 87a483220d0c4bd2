#pragma once

#include <QString>
#include <cstddef>
#include <vector>

#include "export/track_tags.h"
#include "export/wav_exporter.h"
#include "recording/run_record.h"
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

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/pages.h"
#include "run/recovery.h"

namespace orlaquin {

// What saving one orphan gave.
struct RecoveredAlbum {
  bool saved = false;
  QString albumFolder;             // empty when none was made
  std::vector<std::string> paths;  // the exported tracks, in order
  QString errorText;               // why it could not be saved, with the system's cause
  QString notice;  // what was not done but did not stop the save (a click repair given up)
  // The click repair was given up (it died once already, or cannot be done): the recording is
  // saved unrepaired, and `notice` says why.
  bool clicksNotRepaired = false;
  // Not saved here because another recovery saved it or is saving it: nothing to do, no error.
  bool savedElsewhere = false;
};

// Saves an orphan the way an export does: its tracks go into an album folder in `exportFolder`
// (LoadExportFolder() when empty), never replacing a file. Tracks with kept tags get their titles
// (placeholders stay placeholders: an untitled track is "Track <its number>") and the album
// folder of the tags; a recording without tags becomes one album named after its start
// ("Recovered 2026-12-16 14.05"). An interrupted export is continued in the folder of its
// album's name when `exportFolder` holds one, else a new album folder is made there: nothing
// is written outside `exportFolder`. The orphan's run folder is removed only after its export
// landed; a failure keeps it (tracks already moved stay moved, and the next try continues the same
// album). `stop`, when it answers true, ends the export before its next track. Not real-time safe;
// waits for the export. The tracks are saved as the run's journal says (format, tags,
// numbering, cover); `adjust`, when given, may change those choices first (the batch tool's
// options).
RecoveredAlbum RecoverOrphan(const OrphanRecording& orphan, const QString& exportFolder = {},
                             const std::function<bool()>& stop = {},
                             const std::function<void(RunFileChoices&)>& adjust = {});

// The check the program makes at start, before the first page: for each unfinished recording in
// `recordingsFolder` (RecordingsFolder() when empty) a message box names it (string 200: its
// length and start) and asks whether to save it into the export folder now; Yes saves it with
// RecoverOrphan, No keeps it for the next start. Nothing is deleted without Yes. A save that
// fails is told (string 201) and the orphan kept. Returns how many were saved. User-interface
// thread.
int OfferUnfinishedRecordings(IMessageBoxes& messages, const QString& caption,
                              const QString& exportFolder = {},
                              const std::string& recordingsFolder = {});

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace orlaquin {

// What a caller of RunProgram may add to the start-up; main() passes none.
struct ProgramHooks {
  // The folder in which the language bundles are looked for; empty means the folder of the
  // program's own file (links followed), which is where the build and the installation put them.
  QString programFolder;
  // The folder of the single-instance lock and socket; empty means the user's runtime folder.
  QString instanceFolder;
  // Called once the main window exists, before the first page or box (tests drive the pages
  // from here), and before the application object ends.
  std::function<void(QWidget& mainWindow)> started;
  std::function<void()> ending;
};

// The orlaquin program: the command line, then start-up in this order: the language bundle of
// the user's interface language from the program's folder, the application object, Qt's own
// texts in that language, the single-instance rule (a second start asks the first to come to the
// front and ends with 0), the hidden main window, the export folder made sure of, the offer of
// unfinished recordings, and the wizard (RunConversion over the real pages, recorder and
// exporter). "--help" and "--version" answer on standard output without a display. Returns the
// process's exit status: 0 when the wizard ended, 2 for a wrong command line, 1 when the wizard
// could not run. Call once per process, from its main thread.
int RunProgram(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace orlaquin

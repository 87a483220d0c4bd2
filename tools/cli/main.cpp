// SPDX-License-Identifier: GPL-3.0-or-later
// orlaquin-cli: the recording libraries without a window, for recordings that exist already and
// for recording without a screen.

#include <QCoreApplication>

#include "tools/cli/commands.h"
#include "tools/cli/console.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  orlaquin::cli::InstallInterruptHandlers();
  return orlaquin::cli::RunCommandLine(QCoreApplication::arguments().mid(1));
}

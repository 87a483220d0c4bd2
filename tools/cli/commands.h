// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace orlaquin::cli {

// The whole command line after the program's name: the command and its arguments, --help or
// --version. Runs the command and returns the exit code; an error ends it with one line on
// standard error ("error: ...") and its exit code.
int RunCommandLine(QStringList args);

// The subcommands; each takes the arguments after its name and returns the exit code. Errors
// are thrown as CliError.
int RunProcess(const QStringList& args);
int RunAnalyse(const QStringList& args);
int RunRecord(const QStringList& args);
int RunDevices(const QStringList& args);
int RunRecover(const QStringList& args);

}  // namespace orlaquin::cli

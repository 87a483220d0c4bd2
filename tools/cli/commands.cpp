// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/commands.h"

#include <cstdio>
#include <exception>

#ifndef ORLAQUIN_VERSION
// The version shown when the build defines none.
#define ORLAQUIN_VERSION "0"
#endif

#include "base/licence.h"
#include "tools/cli/console.h"
#include "tools/cli/options.h"

namespace orlaquin::cli {

// Taken by value because takeFirst removes the command from the list.
int RunCommandLine(QStringList args) {
  try {
    if (args.isEmpty())
      throw CliError(QStringLiteral("no command given (see orlaquin-cli --help)"), kExitUsage);
    const QString command = args.takeFirst();
    // --version is honoured only in the command position.
    if (command == QStringLiteral("--version")) {
      std::printf("orlaquin-cli %s\n%s\n", ORLAQUIN_VERSION, kLicenceLine);
      return kExitOk;
    }
    // Only arguments before "--" are searched for --help. Example: "process -- --help" runs
    // process with --help as an operand.
    const qsizetype optionsEnd =
        args.contains(QStringLiteral("--")) ? args.indexOf(QStringLiteral("--")) : args.size();
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") ||
        command == QStringLiteral("help") ||
        args.first(optionsEnd).contains(QStringLiteral("--help"))) {
      const QByteArray usage = UsageText().toLocal8Bit();
      std::fwrite(usage.constData(), 1, static_cast<std::size_t>(usage.size()), stdout);
      return kExitOk;
    }
    if (command == QStringLiteral("process")) return RunProcess(args);
    if (command == QStringLiteral("analyse") || command == QStringLiteral("analyze")) {
      return RunAnalyse(args);
    }
    if (command == QStringLiteral("record")) return RunRecord(args);
    if (command == QStringLiteral("devices")) return RunDevices(args);
    if (command == QStringLiteral("recover")) return RunRecover(args);
    throw CliError(QStringLiteral("unknown command '%1' (see orlaquin-cli --help)").arg(command),
                   kExitUsage);
  } catch (const CliError& error) {
    Message(QStringLiteral("error: ") + QString::fromStdString(error.what()));
    return error.ExitCode();
  } catch (const std::exception& error) {
    Message(QStringLiteral("error: ") + QString::fromLocal8Bit(error.what()));
    return kExitFailed;
  }
}

}  // namespace orlaquin::cli

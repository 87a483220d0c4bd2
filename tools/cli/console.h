// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the batch tool shows: one JSON document on standard output, messages and a progress bar
// on standard error, and the interruption flag set by Ctrl-C or SIGTERM.

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace orlaquin::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the job could not be done
inline constexpr int kExitUsage = 2;   // the command line is wrong
inline constexpr int kExitInterrupted = 130;

// An error that ends the command with one line on standard error.
class CliError : public std::runtime_error {
 public:
  explicit CliError(const QString& message, int exitCode = kExitFailed)
      : std::runtime_error(message.toStdString()), m_exitCode(exitCode) {}
  int ExitCode() const { return m_exitCode; }

 private:
  int m_exitCode;
};

// A text with its line breaks folded into single spaces, so that a multi-line message (the
// wizard's message boxes) still takes one line.
QString OneLine(const QString& text);

// "orlaquin-cli: <text>" on standard error.
void Message(const QString& text);

// Writes `document` to standard output, indented, followed by a line end.
void PrintJson(const QJsonObject& document);

// Ctrl-C and SIGTERM only set a flag; the running job looks at it and ends cleanly. A file-size
// limit makes writes fail instead of ending the process.
void InstallInterruptHandlers();
bool Interrupted();
// Forgets an interruption that has been acted on (the one that ended a recording), so that the
// next one stops what follows.
void ClearInterrupted();

// A progress bar on standard error while it is a terminal; nothing at all otherwise. Only the
// thread that created it may use it.
class ProgressBar {
 public:
  explicit ProgressBar(QString label);
  ~ProgressBar();  // ends the bar's line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `fraction` from 0 to 1; `detail` is shown after the bar (an elapsed time, say).
  void Update(double fraction, const QString& detail = {});
  // For jobs of unknown length: the detail alone.
  void Show(const QString& detail);

 private:
  void Draw(const QString& line);

  const QString m_label;
  const bool m_enabled;
  int m_lastPercent = -1;
  QString m_lastLine;
  bool m_drawn = false;
};

// A path as the file system has it, for messages and JSON.
inline QString PathText(const std::string& path) { return QFile::decodeName(path.c_str()); }

}  // namespace orlaquin::cli

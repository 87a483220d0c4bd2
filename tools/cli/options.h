// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command lines of the batch tool's subcommands, parsed and checked. Every mistake is a
// CliError with the usage exit code and a message that names the offending argument.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "base/recording_limits.h"
#include "dsp/source_mode.h"
#include "settings/export_choices.h"

namespace orlaquin::cli {

// The gain range the wizard's level page offers, in dB.
inline constexpr double kMinGainDb = -3.0;
inline constexpr double kMaxGainDb = 9.0;
// --tracks: the tag pages' limit.
inline constexpr int kMinTracks = 1;

enum class SplitKind { Auto, None, Manual };

struct SplitChoice {
  SplitKind kind = SplitKind::Auto;
  std::vector<double> seconds;  // Manual: where each track but the last ends, rising
};

struct TagOptions {
  QString artist;
  QString album;
  QStringList titles;  // by track position; tracks beyond them are untitled
};

// How the finished files are made (--format, --wav-tags, --number, --append, --cover, --date).
// The batch tool does not read the wizard's remembered choices: what is not given is off.
struct FileOptions {
  std::optional<ExportFormat> format;  // none: WAV (recover: the run's own choice)
  bool wavTags = false;
  bool number = false;
  bool append = false;
  QString cover;  // an image file, empty for none
  QString date;   // empty: no date tag
};

struct ProcessOptions {
  std::string input;  // native path
  QString outFolder;
  SourceMode source = SourceMode::Flat;
  float gainDb = 0.0f;
  SplitChoice split;
  std::optional<int> tracks;  // --tracks: the gap finder cuts exactly this many (split Auto)
  TagOptions tags;
  FileOptions files;
  bool declick = false;  // clicks repaired before cutting
};

struct AnalyseOptions {
  std::string input;
  SourceMode source = SourceMode::Flat;
  float gainDb = 0.0f;
  std::optional<int> tracks;
};

struct RecordOptions {
  QString outFolder;
  std::optional<double> seconds;     // none: until the detector, Ctrl-C or SIGTERM ends it
  std::optional<SourceMode> source;  // none: the wizard's choice for the device
  float gainDb = 0.0f;
  SplitChoice split;    // Auto or None
  bool monitor = true;  // the input is played on the monitor device while recording
  TagOptions tags;
  FileOptions files;
  bool declick = false;  // clicks repaired before cutting
};

struct RecoverOptions {
  QString outFolder;  // empty with --list alone
  bool listOnly = false;
  FileOptions files;  // given ones replace what the runs chose
};

ProcessOptions ParseProcessOptions(const QStringList& args);
AnalyseOptions ParseAnalyseOptions(const QStringList& args);
RecordOptions ParseRecordOptions(const QStringList& args);
// `devices` takes no arguments.
void ParseDevicesOptions(const QStringList& args);
RecoverOptions ParseRecoverOptions(const QStringList& args);

// "flat", "phono", "chrome", "phono-bass".
QString SourceModeName(SourceMode mode);

// The whole usage text, for --help.
QString UsageText();

}  // namespace orlaquin::cli

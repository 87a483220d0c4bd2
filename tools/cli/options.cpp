// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/options.h"

#include <QFile>
#include <QMap>
#include <cmath>

#include "tools/cli/console.h"

namespace orlaquin::cli {
namespace {

// The parsed form of one subcommand's arguments. A switch adds one empty string each time it
// appears, so `values.contains` tells whether it was given, and repeats stay countable.
struct ParsedArgs {
  QStringList positionals;
  QMap<QString, QStringList> values;  // option name without dashes -> values in order
};

// Every parse mistake ends here. It throws with `kExitUsage` and never returns, so a caller's next
// line runs only when its check passed.
[[noreturn]] void Usage(const QString& message) {
  throw CliError(message + QStringLiteral(" (see orlaquin-cli --help)"), kExitUsage);
}

// Every option of the tool takes a value, as "--name value" or "--name=value", except the
// `switches`, which take none; "--" ends the options.
ParsedArgs Parse(const QStringList& args, const QStringList& allowed,
                 const QStringList& switches = {}) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // A lone "-" and anything after "--" count as positionals, even if they begin with a dash. For
    // example, `a -- --out` yields the positionals "a" and "--out".
    if (optionsEnded || !arg.startsWith(u'-') || arg == QStringLiteral("-")) {
      parsed.positionals << arg;
      continue;
    }
    if (arg == QStringLiteral("--")) {
      optionsEnded = true;
      continue;
    }
    // Only long options exist, so a single-dash word such as "-o" is refused here rather than
    // being treated as a positional.
    if (!arg.startsWith(QStringLiteral("--"))) Usage(QStringLiteral("unknown option %1").arg(arg));
    QString name = arg.mid(2);
    std::optional<QString> value;
    // The text is split at the first '=' only, so `--title=a=b` gives the name "title" and the
    // value "a=b". `--cover=` gives an empty value, not a missing one.
    if (const qsizetype equals = name.indexOf(u'='); equals >= 0) {
      value = name.mid(equals + 1);
      name.truncate(equals);
    }
    // Switches are checked before the allowed list, and an inline value on a switch such as
    // `--declick=yes` is refused. A repeated switch is not an error.
    if (switches.contains(name)) {
      if (value) Usage(QStringLiteral("--%1 takes no value").arg(name));
      parsed.values[name] << QString();
      continue;
    }
    if (!allowed.contains(name)) Usage(QStringLiteral("unknown option --%1").arg(name));
    // The next argument is taken as the value even when it begins with a dash, so `--gain -3`
    // works. If no argument follows, the option is a usage error.
    if (!value) {
      if (i + 1 >= args.size()) Usage(QStringLiteral("--%1 needs a value").arg(name));
      value = args[++i];
    }
    // Values are appended in the order given, so a repeated option collects all of them. `Single`
    // later refuses repeats where only one value makes sense, while `--title` keeps them all.
    parsed.values[name] << *value;
  }
  return parsed;
}

// Returns nothing when the option is absent and refuses it when given twice. For example, `--gain
// 1 --gain 2` is a usage error rather than a case where the last value wins.
std::optional<QString> Single(const ParsedArgs& parsed, const QString& name) {
  const QStringList values = parsed.values.value(name);
  if (values.isEmpty()) return std::nullopt;
  if (values.size() > 1) Usage(QStringLiteral("--%1 may be given only once").arg(name));
  return values.front();
}

// Exactly one positional is required. It is converted with `QFile::encodeName` so that the
// returned `std::string` is a native path.
std::string OneInput(const ParsedArgs& parsed) {
  if (parsed.positionals.isEmpty()) Usage(QStringLiteral("no input WAV file given"));
  if (parsed.positionals.size() > 1) {
    Usage(QStringLiteral("unexpected argument %1").arg(parsed.positionals[1]));
  }
  return QFile::encodeName(parsed.positionals.front()).toStdString();
}

void NoPositionals(const ParsedArgs& parsed) {
  if (!parsed.positionals.isEmpty()) {
    Usage(QStringLiteral("unexpected argument %1").arg(parsed.positionals.front()));
  }
}

// Surrounding whitespace is trimmed first. Text that does not parse, and a result that is not
// finite, both give nothing, so callers only range-check real numbers.
std::optional<double> Number(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Compares the text against `SourceModeName` of each of the four modes, so the accepted spellings
// are exactly the names that function returns. `Usage` never returns, so no return is needed after
// the loop.
SourceMode ParseSource(const QString& text) {
  for (SourceMode mode :
       {SourceMode::Flat, SourceMode::Phono, SourceMode::ChromeTape, SourceMode::PhonoBass}) {
    if (text == SourceModeName(mode)) return mode;
  }
  Usage(QStringLiteral("unknown source '%1': use flat, phono, chrome or phono-bass").arg(text));
}

// An absent `--gain` means 0 dB. Both bounds are inclusive: -3 and 9 are accepted, while 9.5 is
// refused.
float ParseGain(const std::optional<QString>& text) {
  if (!text) return 0.0f;
  const auto gain = Number(*text);
  if (!gain) Usage(QStringLiteral("--gain needs a number of dB, not '%1'").arg(*text));
  if (*gain < kMinGainDb || *gain > kMaxGainDb) {
    Usage(QStringLiteral("--gain %1 is outside the range -3 to +9 dB").arg(*text));
  }
  return static_cast<float>(*gain);
}

// An absent value or "auto" keeps the default Auto kind. A manual list is allowed only where
// `manualAllowed` is true; `record` passes false.
SplitChoice ParseSplit(const std::optional<QString>& text, bool manualAllowed) {
  SplitChoice split;
  if (!text || *text == QStringLiteral("auto")) return split;
  if (*text == QStringLiteral("none")) {
    split.kind = SplitKind::None;
    return split;
  }
  if (!manualAllowed) Usage(QStringLiteral("--split must be auto or none, not '%1'").arg(*text));
  split.kind = SplitKind::Manual;
  // Each comma-separated part must be a positive number and greater than the one before it. For
  // example, "180,362.5" gives {180, 362.5}, while "180,180" and "180,,200" are refused (the empty
  // part is not a number).
  for (const QString& part : text->split(u',')) {
    const auto seconds = Number(part);
    if (!seconds || *seconds <= 0) {
      Usage(QStringLiteral("--split needs auto, none or rising positive seconds like 180,362.5; "
                           "'%1' is not one")
                .arg(part));
    }
    if (!split.seconds.empty() && *seconds <= split.seconds.back()) {
      Usage(QStringLiteral("--split positions must rise: %1 follows %2")
                .arg(part)
                .arg(split.seconds.back()));
    }
    split.seconds.push_back(*seconds);
  }
  return split;
}

// The text is trimmed and read as a whole number, which must lie between `kMinTracks` and
// `kMaxTracks` inclusive. An absent `--tracks` leaves the choice to the split detector.
std::optional<int> ParseTracks(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  const int tracks = text->trimmed().toInt(&ok);
  if (!ok || tracks < kMinTracks || tracks > kMaxTracks) {
    Usage(QStringLiteral("--tracks needs a whole number of tracks from %1 to %2, not '%3'")
              .arg(kMinTracks)
              .arg(kMaxTracks)
              .arg(*text));
  }
  return tracks;
}

// Artist and album may each appear at most once and are empty when absent. Every `--title` is
// kept, in order, as the title of the next track.
TagOptions ParseTags(const ParsedArgs& parsed) {
  TagOptions tags;
  tags.artist = Single(parsed, QStringLiteral("artist")).value_or(QString());
  tags.album = Single(parsed, QStringLiteral("album")).value_or(QString());
  tags.titles = parsed.values.value(QStringLiteral("title"));
  return tags;
}

// These lists are appended to the allowed options and switches of `process`, `record` and
// `recover`, which is why all three accept the same file options.
const QStringList kFileOptions{"format", "cover", "date"};
const QStringList kFileSwitches{"wav-tags", "number", "append"};

// The format is validated by `ParseExportFormat` and left unset when not given. The three switches
// are true only when present, and the cover and date default to empty.
FileOptions ParseFileOptions(const ParsedArgs& parsed) {
  FileOptions files;
  if (const auto format = Single(parsed, QStringLiteral("format"))) {
    ExportFormat chosen = ExportFormat::Wav;
    if (!ParseExportFormat(*format, &chosen)) {
      Usage(QStringLiteral("--format must be wav or flac, not '%1'").arg(*format));
    }
    files.format = chosen;
  }
  files.wavTags = parsed.values.contains(QStringLiteral("wav-tags"));
  files.number = parsed.values.contains(QStringLiteral("number"));
  files.append = parsed.values.contains(QStringLiteral("append"));
  files.cover = Single(parsed, QStringLiteral("cover")).value_or(QString());
  // `Single` returns an empty string for `--cover=`. Checking `contains` as well tells that case
  // apart from an absent option, so an empty image path is refused.
  if (parsed.values.contains(QStringLiteral("cover")) && files.cover.isEmpty()) {
    Usage(QStringLiteral("--cover needs an image file"));
  }
  files.date = Single(parsed, QStringLiteral("date")).value_or(QString());
  return files;
}

// Required for `process` and `record`: an absent, repeated or empty `--out` is a usage error.
QString OutFolder(const ParsedArgs& parsed) {
  const auto out = Single(parsed, QStringLiteral("out"));
  if (!out || out->isEmpty()) Usage(QStringLiteral("--out FOLDER is required"));
  return *out;
}

}  // namespace

// No default case is present. Flat breaks out to the shared final return, which also covers any
// value not named in the switch.
QString SourceModeName(SourceMode mode) {
  switch (mode) {
    case SourceMode::Phono:
      return QStringLiteral("phono");
    case SourceMode::ChromeTape:
      return QStringLiteral("chrome");
    case SourceMode::PhonoBass:
      return QStringLiteral("phono-bass");
    case SourceMode::Flat:
      break;
  }
  return QStringLiteral("flat");
}

// The checks run in order, so the first error reported is, in turn, about the input, `--out`, the
// source, the gain, the split and then the track count.
ProcessOptions ParseProcessOptions(const QStringList& args) {
  const ParsedArgs parsed =
      Parse(args,
            QStringList{"out", "source", "gain", "split", "tracks", "artist", "album", "title"} +
                kFileOptions,
            kFileSwitches + QStringList{"declick"});
  ProcessOptions options;
  options.declick = parsed.values.contains(QStringLiteral("declick"));
  options.input = OneInput(parsed);
  options.outFolder = OutFolder(parsed);
  if (const auto source = Single(parsed, QStringLiteral("source"))) {
    options.source = ParseSource(*source);
  }
  options.gainDb = ParseGain(Single(parsed, QStringLiteral("gain")));
  options.split = ParseSplit(Single(parsed, QStringLiteral("split")), true);
  options.tracks = ParseTracks(Single(parsed, QStringLiteral("tracks")));
  // `--tracks` works only with automatic splitting. `--tracks 3` alone passes because the split
  // defaults to Auto, while `--tracks 3 --split none` is refused.
  if (options.tracks && options.split.kind != SplitKind::Auto) {
    Usage(QStringLiteral("--tracks chooses the splits itself: it goes only with --split auto"));
  }
  options.tags = ParseTags(parsed);
  options.files = ParseFileOptions(parsed);
  return options;
}

// `analyse` writes nothing, so it allows only these three options. `--out`, the file options and
// `--declick` are rejected as unknown options.
AnalyseOptions ParseAnalyseOptions(const QStringList& args) {
  const ParsedArgs parsed = Parse(args, {"source", "gain", "tracks"});
  AnalyseOptions options;
  options.input = OneInput(parsed);
  if (const auto source = Single(parsed, QStringLiteral("source"))) {
    options.source = ParseSource(*source);
  }
  options.gainDb = ParseGain(Single(parsed, QStringLiteral("gain")));
  options.tracks = ParseTracks(Single(parsed, QStringLiteral("tracks")));
  return options;
}

// `record` has no input file, so any positional is refused. An absent `--seconds` stays unset.
RecordOptions ParseRecordOptions(const QStringList& args) {
  const ParsedArgs parsed = Parse(args,
                                  QStringList{"out", "seconds", "split", "source", "gain",
                                              "monitor", "artist", "album", "title"} +
                                      kFileOptions,
                                  kFileSwitches + QStringList{"declick"});
  NoPositionals(parsed);
  RecordOptions options;
  options.declick = parsed.values.contains(QStringLiteral("declick"));
  options.outFolder = OutFolder(parsed);
  if (const auto text = Single(parsed, QStringLiteral("seconds"))) {
    const auto seconds = Number(*text);
    // Zero, negative and non-finite durations are refused; for example, `--seconds 0` is a usage
    // error.
    if (!seconds || *seconds <= 0) {
      Usage(QStringLiteral("--seconds needs a positive number, not '%1'").arg(*text));
    }
    options.seconds = seconds;
  }
  if (const auto source = Single(parsed, QStringLiteral("source"))) {
    options.source = ParseSource(*source);
  }
  options.gainDb = ParseGain(Single(parsed, QStringLiteral("gain")));
  options.split = ParseSplit(Single(parsed, QStringLiteral("split")), false);
  // Only the exact words "on" and "off" are accepted. When `--monitor` is absent, `monitor` keeps
  // its default of true.
  if (const auto monitor = Single(parsed, QStringLiteral("monitor"))) {
    if (*monitor != QStringLiteral("on") && *monitor != QStringLiteral("off")) {
      Usage(QStringLiteral("--monitor needs on or off, not '%1'").arg(*monitor));
    }
    options.monitor = *monitor == QStringLiteral("on");
  }
  options.tags = ParseTags(parsed);
  options.files = ParseFileOptions(parsed);
  return options;
}

// No options or switches are allowed here, so any option is unknown and any positional is
// unexpected.
void ParseDevicesOptions(const QStringList& args) { NoPositionals(Parse(args, {})); }

// `--out` is optional in `recover`, but listing with `--list` is the only way to leave it out.
// Given together, both are kept.
RecoverOptions ParseRecoverOptions(const QStringList& args) {
  const ParsedArgs parsed =
      Parse(args, QStringList{"out"} + kFileOptions, QStringList{"list"} + kFileSwitches);
  NoPositionals(parsed);
  RecoverOptions options;
  options.listOnly = parsed.values.contains(QStringLiteral("list"));
  if (const auto out = Single(parsed, QStringLiteral("out"))) options.outFolder = *out;
  options.files = ParseFileOptions(parsed);
  if (!options.listOnly && options.outFolder.isEmpty()) {
    Usage(QStringLiteral("recover needs --out FOLDER (or --list)"));
  }
  return options;
}

// The ranges and defaults in this text are written out by hand rather than taken from
// `kMinGainDb`, `kMaxGainDb`, `kMinTracks` or `kMaxTracks`, so they must be kept in step with
// those constants.
QString UsageText() {
  return QStringLiteral(
      "Usage:\n"
      "  orlaquin-cli process IN.wav --out FOLDER [--source flat|phono|chrome|phono-bass]\n"
      "               [--gain DB] [--split auto|none|SECONDS,SECONDS,...] [--tracks N]\n"
      "               [--artist A] [--album B] [--title T]...\n"
      "  orlaquin-cli analyse IN.wav [--source ...] [--gain DB] [--tracks N]\n"
      "  orlaquin-cli record --out FOLDER [--seconds N] [--split auto|none] [--source ...]\n"
      "               [--gain DB] [--monitor on|off] [--artist A] [--album B] [--title T]...\n"
      "  orlaquin-cli devices\n"
      "  orlaquin-cli recover --out FOLDER [--list]\n"
      "  orlaquin-cli --help | --version\n"
      "  process, record and recover also take: [--format wav|flac] [--wav-tags] [--number]\n"
      "               [--append] [--cover IMAGE] [--date DATE]\n"
      "  process and record also take: [--declick]\n"
      "\n"
      "process  runs a 44100 Hz mono or stereo WAV file through the recording chain (gain,\n"
      "         equalisation, metering, split detection), cuts it into tracks and exports them\n"
      "         into a new album folder inside FOLDER.\n"
      "analyse  runs the chain without writing anything and prints the split detector's levels,\n"
      "         tracks and split positions.\n"
      "record   records from the one connected supported USB device until N seconds have been\n"
      "         recorded, the side ends (automatic splitting), or Ctrl-C; then exports as above.\n"
      "         It plays the input on the speakers meanwhile unless --monitor is off.\n"
      "devices  lists the USB devices, the sound server's devices and the ones that would be "
      "used.\n"
      "recover  lists the recordings left behind by a crash, a kill or a failed export (--list),\n"
      "         or exports each into a new album folder inside FOLDER, then removes it.\n"
      "\n"
      "--gain is in dB from -3 to +9 (default 0). --split defaults to auto; manual positions are\n"
      "seconds from the start at which a track ends. --tracks N (1 to 40, with automatic\n"
      "splitting) cuts into exactly N tracks at the N-1 best gaps instead of the detector's.\n"
      "Results are printed as JSON on standard output, messages on standard error. No existing\n"
      "file is ever overwritten.\n"
      "\n"
      "--format flac encodes the tracks into FLAC files (level 5, MD5 signature) tagged with the\n"
      "texts as given (TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER, TRACKTOTAL, MEDIA, DATE,\n"
      "ENCODER); file names are made from the cleaned texts as always. --wav-tags adds LIST/INFO\n"
      "and ID3 chunks to WAV files. --cover puts a JPEG or PNG image (16 MB at most) into each\n"
      "FLAC file and beside the tracks as cover.jpg or cover.png. --number names the files\n"
      "\"01 Title\". --append adds the tracks to an existing album folder of the same name,\n"
      "numbered after the ones it holds. recover saves each run as it was chosen; these options\n"
      "replace that choice. A track that cannot be encoded or tagged is kept as WAV for "
      "recover.\n"
      "\n"
      "--declick repairs clicks and crackle in the recording before it is cut into tracks (the\n"
      "split positions stay those of the unrepaired recording, which is kept until the tracks\n"
      "are exported; recover runs an interrupted repair again).\n");
}

}  // namespace orlaquin::cli

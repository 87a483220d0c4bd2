// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/options.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "tools/cli/commands.h"
#include "tools/cli/console.h"

namespace orlaquin::cli {
namespace {

// The message of the CliError that `parse` throws, with its exit code; empty when it throws none.
std::string ErrorOf(const std::function<void()>& parse, int* exitCode) {
  // Only CliError is caught; any other exception escapes into the test. When parse returns
  // normally, exitCode is left as the caller set it.
  try {
    parse();
  } catch (const CliError& error) {
    *exitCode = error.ExitCode();
    return error.what();
  }
  return {};
}

TEST(CliOptions, ProcessTakesEachOptionInBothSpellingsAndEndsOptionsAtTheDoubleDash) {
  // The tokens after "--" are taken as the input even though they start with dashes. --title may
  // repeat and the values accumulate in order, and "10,20.5" becomes a manual split at those
  // seconds.
  const ProcessOptions options =
      ParseProcessOptions({"--out=/music",      "--source", "phono-bass", "--gain=-2.5", "--split",
                           "10,20.5",           "--artist", "A",          "--title",     "One",
                           "--title=Two",       "--format", "flac",       "--wav-tags",  "--number",
                           "--cover=front.png", "--date",   "1971",       "--declick",   "--",
                           "--odd name.wav"});
  EXPECT_EQ(options.input, "--odd name.wav");
  EXPECT_EQ(options.outFolder, QStringLiteral("/music"));
  EXPECT_EQ(options.source, SourceMode::PhonoBass);
  EXPECT_FLOAT_EQ(options.gainDb, -2.5f);
  EXPECT_EQ(options.split.kind, SplitKind::Manual);
  EXPECT_EQ(options.split.seconds, (std::vector<double>{10.0, 20.5}));
  // With a manual split and no --tracks given, the track count stays unset.
  EXPECT_FALSE(options.tracks.has_value());
  EXPECT_EQ(options.tags.artist, QStringLiteral("A"));
  EXPECT_TRUE(options.tags.album.isEmpty());
  EXPECT_EQ(options.tags.titles, (QStringList{"One", "Two"}));
  EXPECT_EQ(options.files.format, ExportFormat::Flac);
  EXPECT_TRUE(options.files.wavTags);
  EXPECT_TRUE(options.files.number);
  // Options that are not given stay off; only the ones named on the line are set.
  EXPECT_FALSE(options.files.append);
  EXPECT_EQ(options.files.cover, QStringLiteral("front.png"));
  EXPECT_EQ(options.files.date, QStringLiteral("1971"));
  EXPECT_TRUE(options.declick);
}

TEST(CliOptions, RecordAndRecoverDefaultsAreTheWizardsOrOff) {
  // Unset fields stay empty so the caller can fall back to the wizard's settings; --monitor is
  // given an explicit off.
  const RecordOptions record = ParseRecordOptions({"--out", "o", "--monitor", "off"});
  EXPECT_FALSE(record.seconds.has_value());
  EXPECT_FALSE(record.source.has_value());
  EXPECT_EQ(record.split.kind, SplitKind::Auto);
  EXPECT_FALSE(record.monitor);
  EXPECT_FALSE(record.files.format.has_value());
  EXPECT_FALSE(record.declick);

  // --list alone is accepted without --out, unlike the plain recover case below.
  const RecoverOptions listed = ParseRecoverOptions({"--list"});
  EXPECT_TRUE(listed.listOnly);
  EXPECT_TRUE(listed.outFolder.isEmpty());
}

TEST(CliOptions, EveryMistakeIsAUsageErrorThatNamesIt) {
  // Each case pairs a parse call that must throw with a fragment its message must contain.
  const struct {
    std::function<void()> parse;
    const char* says;
  } cases[] = {
      {[] {
         // --tracks is refused with --split none.
         ParseProcessOptions({"in.wav", "--out", "o", "--tracks", "3", "--split", "none"});
       },
       "goes only with --split auto"},
      {[] {
         // 41 lies just above the allowed range.
         ParseProcessOptions({"in.wav", "--out", "o", "--tracks", "41"});
       },
       "from 1 to 40"},
      {[] {
         ParseProcessOptions({"in.wav", "--out", "o", "--declick=yes"});
       },
       "takes no value"},
      {[] {
         // Single-valued options reject a second occurrence instead of keeping one of the values.
         ParseProcessOptions({"in.wav", "--out", "o", "--artist", "A", "--artist", "B"});
       },
       "--artist may be given only once"},
      {[] {
         // A split of 0 is rejected as a split point.
         ParseProcessOptions({"in.wav", "--out", "o", "--split", "0"});
       },
       "'0' is not one"},
      {[] {
         ParseProcessOptions({"in.wav", "--out", "o", "--format", "mp3"});
       },
       "wav or flac, not 'mp3'"},
      {[] {
         // An empty value after "=" counts as no image.
         ParseProcessOptions({"in.wav", "--out", "o", "--cover="});
       },
       "needs an image file"},
      {[] {
         ParseProcessOptions({"a.wav", "b.wav", "--out", "o"});
       },
       "unexpected argument b.wav"},
      {[] {
         // Only the long spellings are known; -o is refused.
         ParseProcessOptions({"in.wav", "-o", "x"});
       },
       "unknown option -o"},
      {[] {
         ParseAnalyseOptions({"in.wav", "--gain"});
       },
       "--gain needs a value"},
      {[] {
         // Each command accepts only its own options: analyse does not take --out.
         ParseAnalyseOptions({"in.wav", "--out", "o"});
       },
       "unknown option --out"},
      {[] {
         // For record, --split takes only a mode, not a list of seconds.
         ParseRecordOptions({"--out", "o", "--split", "30"});
       },
       "must be auto or none"},
      {[] {
         ParseRecordOptions({"--out", "o", "--seconds", "-1"});
       },
       "positive number"},
      {[] {
         ParseRecordOptions({"--out", "o", "--monitor", "yes"});
       },
       "on or off, not 'yes'"},
      {[] {
         // record takes no positional argument at all.
         ParseRecordOptions({"--out", "o", "extra"});
       },
       "unexpected argument extra"},
      {[] { ParseDevicesOptions({"--all"}); }, "unknown option --all"},
      {[] { ParseRecoverOptions({"--number"}); }, "recover needs --out FOLDER (or --list)"},
      {[] {
         ParseRecoverOptions({"--out", "o", "--declick"});
       },
       "unknown option --declick"},
  };
  // Every message must also point to --help and come with the usage exit code.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // The -1 preset makes a case that throws nothing fail the exit code check as well as the
    // message check.
    int exitCode = -1;
    const std::string message = ErrorOf(c.parse, &exitCode);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find("(see orlaquin-cli --help)"), std::string::npos) << message;
    EXPECT_EQ(exitCode, kExitUsage);
  }
}

TEST(CliCommandLine, HelpAndMistakesEndWithTheirExitCodesBeforeAnyCommandRuns) {
  // With no arguments, an unknown command or a rejected option list, the usage code is returned
  // before any command runs; options may also come before the input, as in "process".
  EXPECT_EQ(RunCommandLine({}), kExitUsage);
  EXPECT_EQ(RunCommandLine({"transmogrify"}), kExitUsage);
  EXPECT_EQ(RunCommandLine({"process", "--split", "5,2", "--out", "o", "in.wav"}), kExitUsage);
  // --help anywhere before "--" shows the usage instead of running the command.
  EXPECT_EQ(RunCommandLine({"record", "--out", "o", "--help"}), kExitOk);
}

}  // namespace
}  // namespace orlaquin::cli

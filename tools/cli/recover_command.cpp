// SPDX-License-Identifier: GPL-3.0-or-later
// `recover`: the recordings that a crash, a kill or a failed export left behind, listed or
// exported into album folders.

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "app/export_setup.h"
#include "app/orphan_recovery.h"
#include "run/recovery.h"
#include "tools/cli/album_export.h"
#include "tools/cli/commands.h"
#include "tools/cli/console.h"
#include "tools/cli/options.h"

namespace orlaquin::cli {
namespace {

// Turns the run's start time, given in seconds since the epoch, into Qt's ISO date-and-time text
// in local time.
QString StartText(std::int64_t started) {
  return QDateTime::fromSecsSinceEpoch(started).toString(Qt::ISODate);
}

// "exportBegun" is true once the run's record names an album folder, so an export of it had
// already started; the byte count is cast to qint64 because a JSON value holds no unsigned 64-bit
// number.
QJsonObject OrphanJson(const OrphanRecording& orphan) {
  return QJsonObject{{QStringLiteral("folder"), PathText(orphan.runFolder)},
                     {QStringLiteral("started"), StartText(orphan.started)},
                     {QStringLiteral("seconds"), orphan.Seconds()},
                     {QStringLiteral("bytes"), static_cast<qint64>(orphan.fileBytes)},
                     {QStringLiteral("exportBegun"), !orphan.record.albumFolder.isEmpty()}};
}

// The options given to `recover` in place of what the run chose.
void Override(const FileOptions& given, RunFileChoices& files) {
  // A run that recorded no file choices of its own starts from those made for no options and empty
  // tags, so the overrides below apply to a full set of choices.
  if (!files.given) {
    files = RunFileChoicesFor({}, AlbumTags{});
  }
  // An option only sets a choice or switches it on; an option left out keeps what the run chose,
  // so `recover` cannot switch off a choice the run made.
  if (given.format) files.format = ExportFormatName(*given.format);
  if (given.wavTags) files.wavTags = true;
  if (given.number) files.numberFiles = true;
  if (given.append) files.addToAlbum = true;
  // The cover path is resolved now against the current directory, so a relative path given on the
  // command line still names the same file.
  if (!given.cover.isEmpty()) files.coverPath = QFileInfo(given.cover).absoluteFilePath();
  if (!given.date.isEmpty()) files.date = given.date;
}

// Exports one orphan; its run is removed only once the export landed. Nothing (an empty object)
// when another run saved it or is saving it.
QJsonObject Recover(const OrphanRecording& orphan, const QString& outFolder,
                    const FileOptions& given) {
  // The first callback lets Ctrl-C stop the export; the second puts the command's options over the
  // file choices the run saved.
  const RecoveredAlbum album = RecoverOrphan(
      orphan, outFolder, [] { return Interrupted(); },
      [&given](RunFileChoices& files) { Override(given, files); });
  // A notice is printed whatever the outcome, before the checks for saved or failed.
  if (!album.notice.isEmpty()) {
    Message(QStringLiteral("%1: %2").arg(PathText(orphan.runFolder), album.notice));
  }
  // The empty object tells RunRecover that another run has this orphan, so it is neither reported
  // as recovered nor as failed.
  if (album.savedElsewhere) return {};
  if (!album.saved) {
    // An export that failed because of Ctrl-C gets the interrupted exit code, so the caller's loop
    // stops there.
    throw CliError(album.errorText, Interrupted() ? kExitInterrupted : kExitFailed);
  }
  QJsonArray files;
  for (const std::string& path : album.paths) {
    files.append(QJsonObject{
        {QStringLiteral("path"), PathText(path)},
        {QStringLiteral("dataBytes"), static_cast<qint64>(TrackDataBytes(path).value_or(0))}});
  }
  QJsonObject result = OrphanJson(orphan);
  result.insert(QStringLiteral("albumFolder"), album.albumFolder);
  result.insert(QStringLiteral("tracks"), files);
  return result;
}

}  // namespace

int RunRecover(const QStringList& args) {
  const RecoverOptions options = ParseRecoverOptions(args);
  CheckCover(options.files);
  std::vector<std::string> refused;
  // Run folders that cannot be taken as orphans are reported one line each and left out of the
  // list.
  const std::vector<OrphanRecording> orphans = FindOrphans({}, &refused);
  for (const std::string& line : refused) Message(OneLine(QString::fromLocal8Bit(line.c_str())));
  // Listing needs no output folder, so it returns before one is prepared.
  if (options.listOnly) {
    QJsonArray list;
    for (const OrphanRecording& orphan : orphans) list.append(OrphanJson(orphan));
    PrintJson(QJsonObject{{QStringLiteral("orphans"), list}});
    return kExitOk;
  }

  const QString outFolder = PrepareOutFolder(options.outFolder);
  QJsonArray recovered;
  QJsonArray failed;
  for (const OrphanRecording& orphan : orphans) {
    // Checked before each orphan: after Ctrl-C no further orphan is started.
    if (Interrupted()) break;
    try {
      const QJsonObject saved = Recover(orphan, outFolder, options.files);
      if (saved.isEmpty()) {
        Message(QStringLiteral("%1: saved by another run").arg(PathText(orphan.runFolder)));
        continue;
      }
      recovered.append(saved);
    } catch (const CliError& error) {
      // The orphan stays as it is (what an interrupted export moved stays moved) for another go.
      Message(QStringLiteral("cannot recover %1: %2")
                  .arg(PathText(orphan.runFolder), QString::fromStdString(error.what())));
      QJsonObject entry = OrphanJson(orphan);
      entry.insert(QStringLiteral("error"), QString::fromStdString(error.what()));
      failed.append(entry);
      // Only an interrupted export ends the loop; any other failure is recorded and the next
      // orphan is tried.
      if (error.ExitCode() == kExitInterrupted) break;
    }
  }
  // The document is printed even when some orphans failed or the run was interrupted.
  PrintJson(
      QJsonObject{{QStringLiteral("recovered"), recovered}, {QStringLiteral("failed"), failed}});
  // An interruption decides the exit code ahead of any failures.
  if (Interrupted()) return kExitInterrupted;
  return failed.isEmpty() ? kExitOk : kExitFailed;
}

}  // namespace orlaquin::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/orphan_recovery.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>

#include "app/export_setup.h"
#include "app/export_wait.h"
#include "app/run_export.h"
#include "export/progress_status.h"
#include "export/wav_exporter.h"
#include "platform/file_system.h"
#include "platform/folder.h"
#include "res/string_table.h"
#include "run/run_record.h"
#include "settings/settings_store.h"

namespace orlaquin {
namespace {

Q_LOGGING_CATEGORY(lcRecovery, "orlaquin.recovery", QtWarningMsg)

// "23:41": minutes and seconds; an hour and more keeps counting minutes (83:05).
QString LengthText(double seconds) {
  const auto whole = static_cast<long long>(seconds);
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The name of the album folder `noted` (an earlier export's) when a folder of that name, not a
// link, is in `saveFolder` now; empty otherwise.
QString ResumableAlbum(const QString& saveFolder, const QString& noted) {
  const QString name = noted.section(u'/', -1);
  if (name.isEmpty() || name == u'.' || name == QStringLiteral("..")) return {};
  const std::string path = QFile::encodeName(saveFolder + u'/' + name).toStdString();
  return KindOfEntry(path, false) == EntryKind::Folder ? name : QString();
}

}  // namespace

RecoveredAlbum RecoverOrphan(const OrphanRecording& orphan, const QString& exportFolder,
                             const std::function<bool()>& stop,
                             const std::function<void(RunFileChoices&)>& adjust) {
  RecoveredAlbum result;
  COrphanClaim claim;
  const HRESULT claimed = claim.Claim(orphan, stop);
  if (claimed == S_FALSE || claimed == E_ACCESSDENIED) {
    // Found when listing, and taken by another recovery since (the listing leaves out the runs
    // whose lock is held).
    result.savedElsewhere = true;
    result.errorText = QString::fromLocal8Bit(claim.ErrorText());
    return result;
  }
  if (Failed(claimed)) {
    result.errorText = QString::fromLocal8Bit(claim.ErrorText());
    return result;
  }
  result.notice = QString::fromLocal8Bit(claim.Notice());
  result.clicksNotRepaired = claim.ClicksNotRepaired();
  RunRecord record = claim.Record();
  if (adjust) adjust(record.files);
  const std::vector<std::string>& tracks = claim.Tracks();

  // The album folder is noted as soon as it exists, so that a further interruption continues it.
  RunJournal journal;
  CJournalNotes notes(journal);
  CRunExport runExport(&notes);
  CWavExporter& exporter = runExport.Exporter();
  const QString folder = exportFolder.isEmpty() ? LoadExportFolder() : exportFolder;
  exporter.SetExportFolder(folder);
  const CleanedTags tags = NotedTags(record, claim.TrackNumbers());
  if (!record.tagged) exporter.SetAlbumFolderName(RecoveredAlbumName(orphan.started));
  runExport.SetUp(record, claim.TrackNumbers());
  // An export that was stopped (also an earlier recovery) is continued in the folder of its
  // album's name in the save location asked for now, when that folder is there; the notes'
  // path itself is never followed (the disk it was on may be gone, and notes are only data).
  if (const QString name = ResumableAlbum(folder, record.albumFolder); !name.isEmpty()) {
    exporter.ResumeInto(folder + u'/' + name);
  }
  journal.Begin(orphan.runFolder, record);
  // A track that an export moved and a kill kept from being tagged gets its tags now.
  const RunPendingWavTags untagged = record.wavTagging;
  if (const QString why = FinishWavTagging(journal); !why.isEmpty()) {
    result.notice += (result.notice.isEmpty() ? QString() : QStringLiteral("; ")) + why;
  }
  if (tracks.empty()) {
    journal.Begin({}, RunRecord{});
    claim.RemoveRun();
    result.saved = true;
    result.albumFolder = untagged.path.section(u'/', 0, -2);
    result.paths = {QFile::encodeName(untagged.path).toStdString()};
    return result;
  }

  ComPtr<IProgressStatus> status;
  runExport.Start(tracks, tags, status);
  bool stopped = false;
  WaitForExport(*status, [&] {
    if (!stopped && stop && stop()) {
      stopped = true;
      exporter.RequestStop();
    }
  });
  const CWavExporter::ExportedFiles files = exporter.LastExport();
  result.albumFolder = files.albumFolder;
  if (Failed(status->GetState())) {
    result.errorText =
        files.errorText.isEmpty() ? QStringLiteral("the export failed") : files.errorText;
    // Every track landed (one could not be tagged, say): nothing is left to save another time.
    if (NoTrackLeft(tracks)) {
      journal.Begin({}, RunRecord{});
      claim.RemoveRun();
    }
    return result;
  }
  journal.Begin({}, RunRecord{});
  claim.RemoveRun();
  // The album went into another folder than an earlier export's: what that one left unfinished
  // there goes.
  if (!record.albumFolder.isEmpty() && record.albumFolder != files.albumFolder) {
    RemoveUnfinishedExport(record.albumFolder);
  }
  result.saved = true;
  result.paths = files.paths;
  return result;
}

int OfferUnfinishedRecordings(IMessageBoxes& messages, const QString& caption,
                              const QString& exportFolder, const std::string& recordingsFolder) {
  int saved = 0;
  std::vector<std::string> refused;
  const std::vector<OrphanRecording> orphans = FindOrphans(recordingsFolder, &refused);
  for (const std::string& line : refused) {
    qCWarning(lcRecovery).noquote() << "not offered for recovery:" << QString::fromLocal8Bit(line);
  }
  for (const OrphanRecording& orphan : orphans) {
    const QDateTime started = QDateTime::fromSecsSinceEpoch(orphan.started);
    const QString text = LoadString(StringId::kUnfinishedFound)
                             .replace(QStringLiteral("%1"), LengthText(orphan.Seconds()))
                             .replace(QStringLiteral("%2"),
                                      QLocale().toString(started, QStringLiteral("d MMMM HH:mm")));
    const MessageAnswer answer =
        messages.Show({caption, text, MessageIcon::Question, MessageButtons::YesNo, false});
    if (answer != MessageAnswer::Yes) continue;  // kept for the next start
    const RecoveredAlbum album = RecoverOrphan(orphan, exportFolder);
    if (!album.notice.isEmpty()) {
      qCWarning(lcRecovery).noquote()
          << QString::fromLocal8Bit(orphan.runFolder) + u':' << album.notice;
    }
    if (album.saved) {
      ++saved;
      // Saved, but not all as the run asked (the clicks left in, the noted track boundaries
      // not used): the user is told why.
      if (!album.notice.isEmpty()) {
        const QString cause =
            LoadString(StringId::kExportFailureCause).replace(QStringLiteral("%1"), album.notice);
        messages.Show({caption,
                       album.clicksNotRepaired ? LoadString(StringId::kClickRepairFailed) +
                                                     QStringLiteral("\n\n") + cause
                                               : cause,
                       MessageIcon::Warning, MessageButtons::Ok, false});
      }
    } else if (!album.savedElsewhere) {
      messages.Show(
          {caption,
           LoadString(StringId::kUnfinishedNotSaved).replace(QStringLiteral("%1"), album.errorText),
           MessageIcon::Warning, MessageButtons::Ok, false});
    }
  }
  return saved;
}

}  // namespace orlaquin

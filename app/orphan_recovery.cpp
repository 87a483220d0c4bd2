#include "app/orphan_recovery.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include "app/export_setup.h"
#include "app/export_wait.h"
#include "export/progress_status.h"
#include "export/wav_exporter.h"
#include "naming/export_names.h"
#include "naming/tag_text.h"
#include "recording/run_record.h"
#include "res/string_table.h"

namespace orlaquin {
namespace {

// "23:41": minutes and seconds; an hour and more keeps counting minutes (83:05).
QString LengthText(double seconds) {
  const auto whole = static_cast<long long>(seconds);
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

RecoveredAlbum RecoverOrphan(const OrphanRecording& orphan, const QString& exportFolder,
                             const std::function<bool()>& stop,
                             const std::function<void(RunFileChoices&)>& adjust) {
  RecoveredAlbum result;
  COrphanClaim claim;
  if (Failed(claim.Claim(orphan))) {
    result.errorText = QString::fromLocal8Bit(claim.ErrorText());
    return result;
  }
  RunRecord record = claim.Record();
  if (adjust) adjust(record.files);
  const std::vector<std::string>& tracks = claim.Tracks();

  CWavExporter exporter;
  if (!exportFolder.isEmpty()) exporter.SetExportFolder(exportFolder);
  QString artist = record.artist;
  QString album = record.album;
  QStringList titles;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // A track keeps its title, or its number in the recording ("Track 3" stays "Track 3" when
    // an interrupted export took tracks 1 and 2 already).
    const auto number = static_cast<qsizetype>(claim.TrackNumbers()[i]);
    QString title =
        record.tagged && number < record.titles.size() ? record.titles[number] : QString();
    CleanTitle(title);
    if (title == LoadString(StringId::kUnknownTitle)) {
      title = FormatNumber(LoadString(StringId::kTrackFileName), number + 1);
    }
    titles << title;
  }
  if (record.tagged) {
    CleanArtist(artist);
    CleanAlbum(album);
  } else {
    exporter.SetAlbumFolderName(RecoveredAlbumName(orphan.started));
  }
  SetUpExporterFromRun(exporter, record, claim.TrackNumbers());
  // An export that was stopped (also an earlier recovery) is continued in its album folder.
  if (!record.albumFolder.isEmpty()) exporter.ResumeInto(record.albumFolder);
  // The album folder is noted as soon as it exists, so that a further interruption continues it.
  RunJournal journal;
  journal.Begin(orphan.runFolder, record);
  exporter.SetAlbumFolderObserver([&journal, &exporter](const QString& folder) {
    journal.Update([&](RunRecord& r) {
      r.albumFolder = folder;
      r.files.trackNumberOffset = exporter.TrackNumberOffset();
    });
  });

  ComPtr<IProgressStatus> status;
  exporter.Export(tracks, artist, titles, album, status);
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
    return result;
  }
  journal.Begin({}, RunRecord{});
  claim.RemoveRun();
  result.saved = true;
  result.paths = files.paths;
  return result;
}

int OfferUnfinishedRecordings(IMessageBoxes& messages, const QString& caption,
                              const QString& exportFolder, const std::string& recordingsFolder) {
  int saved = 0;
  for (const OrphanRecording& orphan : FindOrphans(recordingsFolder)) {
    const QDateTime started = QDateTime::fromSecsSinceEpoch(orphan.started);
    const QString text = LoadString(StringId::kUnfinishedFound)
                             .replace(QStringLiteral("%1"), LengthText(orphan.Seconds()))
                             .replace(QStringLiteral("%2"),
                                      QLocale().toString(started, QStringLiteral("d MMMM HH:mm")));
    const MessageAnswer answer =
        messages.Show({caption, text, MessageIcon::Question, MessageButtons::YesNo, false});
    if (answer != MessageAnswer::Yes) continue;  // kept for the next start
    const RecoveredAlbum album = RecoverOrphan(orphan, exportFolder);
    if (album.saved) {
      ++saved;
    } else {
      messages.Show(
          {caption,
           LoadString(StringId::kUnfinishedNotSaved).replace(QStringLiteral("%1"), album.errorText),
           MessageIcon::Warning, MessageButtons::Ok, false});
    }
  }
  return saved;
}

}  // namespace orlaquin

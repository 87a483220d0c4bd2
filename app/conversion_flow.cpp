// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/conversion_flow.h"

#include <QFile>
#include <QLoggingCategory>
#include <atomic>
#include <utility>

#include "app/busy_wait.h"
#include "app/export_setup.h"
#include "app/export_wait.h"
#include "app/review_gap_finder.h"
#include "app/run_export.h"
#include "audio/wave_format.h"
#include "devices/capture_directory.h"
#include "devices/supported_devices.h"
#include "devices/usb_detection.h"
#include "export/progress_status.h"
#include "export/track_tags.h"
#include "export/wav_exporter.h"
#include "res/string_table.h"
#include "settings/export_choices.h"
#include "settings/settings_store.h"

namespace orlaquin {
namespace {

Q_LOGGING_CATEGORY(lcFlow, "orlaquin.flow", QtWarningMsg)

// The one text shown to the user that is not in the string table.
constexpr char kInvalidDeviceConfiguration[] = "Invalid device configuration detected.";

// The run's export as the flow drives it; the flow notes the album folder itself, through the
// recorder.
class CWavExporterAdapter final : public ITrackExporter {
 public:
  HRESULT Export(const std::vector<std::string>& tracks, const QString& artist,
                 const QStringList& titles, const QString& album,
                 ComPtr<IProgressStatus>& status) override {
    return m_export.Start(tracks, {artist, album, titles}, status);
  }
  void SetAlbumFolderObserver(std::function<void(const QString&)> observer) override {
    m_export.Exporter().SetAlbumFolderObserver(std::move(observer));
  }
  QString LastErrorText() override { return m_export.Exporter().LastExport().errorText; }
  QString SetFileChoices(const RunFileChoices& files) override { return m_export.SetUp(files); }
  int TrackNumberOffset() const override { return m_export.Exporter().TrackNumberOffset(); }

 private:
  CRunExport m_export;
};

// Shows the please-wait window for the lifetime of the guard.
class PleaseWaitShown {
 public:
  explicit PleaseWaitShown(IPleaseWaitWindow& window) : m_window(window) {
    m_window.CreateAndShow();
  }
  ~PleaseWaitShown() { m_window.Destroy(); }
  PleaseWaitShown(const PleaseWaitShown&) = delete;
  PleaseWaitShown& operator=(const PleaseWaitShown&) = delete;

 private:
  IPleaseWaitWindow& m_window;
};

// One run of the wizard. Lives on the user-interface thread only.
class ConversionFlow {
 public:
  ConversionFlow(const ConversionServices& services, IRecorderControl& recorder,
                 ITrackExporter& exporter, ComPtr<IProgressStatus>& status,
                 const WizardPages& pages)
      : m_services(services),
        m_recorder(recorder),
        m_exporter(exporter),
        m_status(status),
        m_pages(pages),
        m_caption(services.messageCaption.isEmpty() ? LoadString(StringId::kMessageCaption)
                                                    : services.messageCaption) {}

  void Run() {
    m_pages.startRecord.SetRecorder(&m_recorder);
    m_pages.recording.SetRecorder(&m_recorder);

    ConversionState state = ConversionState::Detect;
    while (state != ConversionState::End) {
      if (m_services.stateEntered) m_services.stateEntered(state);
      state = Step(state);
    }
    if (m_services.stateEntered) m_services.stateEntered(ConversionState::End);
    m_recorder.Close();
  }

 private:
  ConversionState Step(ConversionState state) {
    switch (state) {
      case ConversionState::Detect:
        return Detect();
      case ConversionState::Source:
        return Source();
      case ConversionState::Ready:
        return Ready();
      case ConversionState::Cut:
        return Cut();
      case ConversionState::Tag:
        return Tag();
      case ConversionState::Export:
        return Export();
      case ConversionState::Finished:
        return Finished();
      case ConversionState::End:
        break;
    }
    return ConversionState::End;
  }

  ConversionState Detect() {
    m_detected.clear();
    while (m_detected.size() != 1) {
      if (IsClose(m_pages.connect.DoModal())) return ConversionState::End;
      m_detected =
          m_services.detectDevices ? m_services.detectDevices() : DetectSupportedUsbDevices();
      if (m_detected.empty()) {
        Warn(LoadString(StringId::kCannotConnect));
      } else if (m_detected.size() > 1) {
        Warn(LoadString(StringId::kSeveralDevices));
      } else {
        m_selection = m_services.lookUpSelection ? m_services.lookUpSelection(m_detected[0])
                                                 : LookUpDeviceSelection(m_detected[0]);
        if (m_selection.device == nullptr) {
          Warn(LoadString(StringId::kCannotConnect));
          m_detected.clear();
        }
      }
    }
    if (m_recorder.SetDeviceSelection(m_selection) != S_OK) {
      Warn(LoadString(StringId::kCannotConnect));
      return ConversionState::Detect;
    }
    return ConversionState::Source;
  }

  ConversionState Source() {
    const SupportedDevice& row = *m_selection.device;
    m_mode = SourceMode::Flat;
    m_media = QString::fromLatin1(kMediaVinyl);
    if (row.hasPhonoInput && row.hasTapeInput) {
      const PageOutcome source = m_pages.selectDevice.DoModal();
      if (IsBack(source)) return ConversionState::Detect;
      if (IsClose(source)) return ConversionState::End;
      if (m_pages.selectDevice.IsTapePlayer()) {
        const PageOutcome tape = m_pages.tapeSelect.DoModal();
        // Back leaves the source pages altogether: detection runs again.
        if (IsBack(tape)) return ConversionState::Detect;
        if (IsClose(tape)) return ConversionState::End;
        m_media = QString::fromLatin1(kMediaCassette);
        if (m_pages.tapeSelect.IsChrome()) m_mode = SourceMode::ChromeTape;
      } else if (!IsFlatTurntableDevice(&row)) {
        m_mode = SourceMode::Phono;
      }
    } else if (row.hasPhonoInput) {
      m_mode = SourceMode::Phono;
    } else if (row.hasTapeInput) {
      Warn(QString::fromLatin1(kInvalidDeviceConfiguration));
      return ConversionState::End;
    }
    if (m_mode == SourceMode::Phono && !row.fullPhonoCurve) m_mode = SourceMode::PhonoBass;
    m_turntable = m_media == QLatin1String(kMediaVinyl);
    return ConversionState::Ready;
  }

  ConversionState Ready() {
    // Open with splitting on so that the start-record page shows live levels.
    if (!OpenRecorder(1)) return ConversionState::Detect;
    m_pages.startRecord.SetTurntableSource(m_turntable);
    const PageOutcome start = m_pages.startRecord.DoModal();
    if (IsBack(start)) return ConversionState::Detect;
    if (IsClose(start)) return ConversionState::End;

    const bool split = m_pages.startRecord.IsSplitEnabled();
    m_removeClicks = m_turntable && m_pages.startRecord.IsRemoveClicksEnabled();
    if (!OpenRecorder(split ? 1 : 0)) return ConversionState::Detect;
    if (Failed(m_recorder.Start())) {
      // Without this the user would record into nothing for as long as the page stays open.
      Warn(LoadString(StringId::kCannotConnect));
      return ConversionState::Detect;
    }
    ForgetCoverOfTheLastAlbum();
    m_pages.recording.SetAutoSplit(split);
    const PageOutcome recording = m_pages.recording.DoModal();
    if (IsBack(recording)) return ConversionState::Ready;  // the next Open discards it
    if (IsClose(recording)) return ConversionState::End;
    // The page said only that the recording had finished; the user is told why before its
    // tracks, which keep everything recorded up to there.
    if (const std::string cause = m_recorder.CaptureStopCause(); !cause.empty()) {
      qCWarning(lcFlow, "the recording stopped by itself: %s", cause.c_str());
      Warn(LoadString(StringId::kRecordingStoppedBy)
               .replace(QStringLiteral("%1"), QString::fromStdString(cause)));
    }
    m_stopped = false;
    return split ? Review() : ConversionState::Cut;
  }

  // A cover belongs to the album it was chosen for: a new recording is offered none, unless the
  // choices continue that album ("Add to this album"). The other choices stay as they were.
  static void ForgetCoverOfTheLastAlbum() {
    ExportChoices choices = LoadExportChoices();
    if (choices.coverPath.isEmpty() || choices.addToAlbum) return;
    choices.coverPath.clear();
    SaveExportChoices(choices);
  }

  // A recording split automatically is shown with its cuts before it is cut: the user moves,
  // removes, adds and listens to them, or asks for a number of tracks. Next has the recorder cut
  // where the user chose; back (which the page asks about) discards the recording, as the next
  // Open does.
  ConversionState Review() {
    // The gap finder reads the recording's levels beside the page from the start, and is stopped
    // when the review ends (before the cut changes the file).
    std::shared_ptr<CReviewGapFinder> gaps;
    ReviewInput input;
    std::unique_ptr<IRecordingPlayer> player;
    {
      PleaseWaitShown wait(m_pages.pleaseWait);
      m_recorder.Stop();
      m_stopped = true;
      m_recorder.CompleteRecording();
      input.boundaries = m_recorder.DetectedSplits();
      // The tracks end where the recorder would cut the last one: the quiet after the music is
      // left out of the review as it is left out of the tracks.
      const std::uint64_t tracksEnd = m_recorder.TracksEnd();
      const RecordingFile file = m_recorder.StoppedRecording();
      input.overviewPeaks = m_recorder.OverviewPeaks();
      input.frameCount = tracksEnd > 0 ? tracksEnd : file.frameCount;
      player = m_recorder.CreatePlayer();
      input.player = player.get();
      if (!file.path.empty()) {
        // Over the review's frames: the part the tracks are cut from (the quiet after the music
        // is not).
        gaps = std::make_shared<CReviewGapFinder>(file.path, input.frameCount);
        input.findGaps = GapsOf(gaps);
      }
    }
    while (true) {
      m_pages.review.SetReview(input);
      const PageOutcome outcome = m_pages.review.DoModal();
      if (IsBack(outcome)) return ConversionState::Ready;
      if (IsClose(outcome)) return ConversionState::End;
      input.boundaries = m_pages.review.Boundaries();
      const HRESULT used = m_recorder.UseReviewedSplits(input.boundaries);
      if (Succeeded(used)) return ConversionState::Cut;
      // Cutting elsewhere than the user chose would be wrong: the page comes back with the
      // user's boundaries.
      qCWarning(lcFlow, "reviewed splits refused: 0x%08x", static_cast<unsigned>(used));
      Warn(LoadString(StringId::kCannotUseBoundaries)
               .replace(QStringLiteral("%1"), QStringLiteral("%1").arg(static_cast<quint32>(used),
                                                                       8, 16, QLatin1Char('0'))));
    }
  }

  // The review page's gap finder over `finder`, which the flow owns for the time of the review.
  // The page keeps its copy beyond that: once the finder is gone, it finds nothing.
  static std::function<bool(int, std::vector<std::uint64_t>*, QString*)> GapsOf(
      const std::weak_ptr<CReviewGapFinder>& finder) {
    return [finder](int trackCount, std::vector<std::uint64_t>* boundaries, QString* error) {
      const std::shared_ptr<CReviewGapFinder> alive = finder.lock();
      if (!alive) {
        *error = QStringLiteral("the review of that recording has ended");
        return false;
      }
      return alive->Find(trackCount, boundaries, error);
    };
  }

  // Open followed by the source mode. A failed Open means the device went away (or capture cannot
  // start at all): the user is told and sent back to connect.
  bool OpenRecorder(int autoSplit) {
    if (Failed(m_recorder.Open(m_services.owner, autoSplit))) {
      Warn(LoadString(StringId::kCannotConnect));
      return false;
    }
    m_recorder.SetSourceMode(m_mode);
    return true;
  }

  ConversionState Cut() {
    {
      PleaseWaitShown wait(m_pages.pleaseWait);
      m_tracks.clear();
      if (!m_stopped) m_recorder.Stop();  // the review stopped it already
      m_stopped = false;
      m_recorder.SetClickRepair(m_removeClicks);
      // Cutting (and repairing) may take a while (tracks copied across file systems): it runs
      // beside the event loop, so that the notice keeps painting; no page is up meanwhile. Not
      // inspected: with no tracks the export fails and the user is asked to retry.
      RunServingEvents([this] { m_recorder.Finish(0, 0, &m_tracks); });
    }
    // A repair that could not be done leaves the tracks cut from the unrepaired recording: the
    // user is told why, and goes on with them.
    const std::string repairError = m_removeClicks ? m_recorder.ClickRepairError() : std::string();
    if (!repairError.empty()) {
      qCWarning(lcFlow, "clicks not removed: %s", repairError.c_str());
      Warn(LoadString(StringId::kClickRepairFailed) + QStringLiteral("\n\n") +
           LoadString(StringId::kExportFailureCause)
               .replace(QStringLiteral("%1"), QString::fromLocal8Bit(repairError.c_str())));
    }
    return ConversionState::Tag;
  }

  ConversionState Tag() {
    m_titles.clear();
    PageOutcome outcome;
    if (m_tracks.size() == 1) {
      ITagSinglePage& page = m_pages.tagSingle;
      page.ClearTags();
      outcome = page.DoModal();
      m_artist = page.Artist();
      m_album = page.Album();
      m_titles.push_back(page.Title());
    } else {
      TrackTitles titles;
      outcome = m_pages.tagMultiple.TagMultipleTracks(static_cast<int>(m_tracks.size()), &m_artist,
                                                      &m_album, &titles);
      m_titles = QStringList(titles.begin(), titles.end());
    }
    // The tags hold the texts as typed; the names are made from the cleaned ones.
    m_typed = AlbumTags{m_artist, m_album, m_titles.mid(0, static_cast<qsizetype>(m_tracks.size())),
                        {},       {},      {}};
    m_trackNumberOffset.store(0);  // a new export; a retry comes back without tagging again
    const CleanedTags cleaned = CleanTags(m_artist, m_album, m_titles);
    m_artist = cleaned.artist;
    m_album = cleaned.album;
    m_titles = cleaned.titles;

    if (IsBack(outcome)) return ConversionState::Ready;
    if (IsClose(outcome)) return ConversionState::End;
    return ConversionState::Export;
  }

  ConversionState Export() {
    m_status.Reset();
    m_keptIn.clear();
    // The tags and, once made, the album folder are kept beside the recording: a crash or a
    // declined retry leaves enough to finish this album later.
    NoteAndSetChoices();
    m_exporter.SetAlbumFolderObserver([this](const QString& folder) {
      const int offset = m_exporter.TrackNumberOffset();
      if (offset > 0) m_trackNumberOffset.store(offset);
      CRecorderNotes(m_recorder).NoteAlbumFolder(folder, offset);
    });
    const HRESULT exported = m_exporter.Export(m_tracks, m_artist, m_titles, m_album, m_status);

    PageOutcome outcome = PageOutcome::Next;
    HRESULT error = exported;
    if (Succeeded(exported) && m_status) {
      m_pages.exporting.SetProgressStatus(m_status.Get());
      outcome = m_pages.exporting.DoModal();
      WaitForExportWorker();
      error = S_OK;
      if (m_status->GetState() == E_FAIL) {
        m_status->GetError(error);
        if (!Failed(error)) error = E_FAIL;  // failed is failed, whatever code came with it
      }
    } else if (Succeeded(error)) {
      error = E_FAIL;  // no status to follow: nothing was started
    }

    if (Failed(error)) {
      qCWarning(lcFlow, "export failed: 0x%08x", static_cast<unsigned>(error));
      if (AskToRetryExport(error)) {
        m_status.Reset();
        return ConversionState::Export;  // the same tracks, tags and album again
      }
      // The tracks that were not moved are not deleted with the recorder's next Close: they are
      // kept where the next start (and orlaquin-cli recover) finds them, and the finished page
      // says where.
      const std::string kept = m_tracks.empty() ? std::string() : m_recorder.KeepForRecovery();
      m_keptIn = QFile::decodeName(kept.c_str());
    }
    m_status.Reset();

    if (IsBack(outcome)) return ConversionState::Tag;
    if (IsClose(outcome)) return ConversionState::End;
    return ConversionState::Finished;
  }

  // The cleaned tags, and the choices the tag pages stored (format, tags, numbering, joining,
  // cover) with the user's texts and the medium, kept in the run's journal before the export
  // begins, so that a crash or a declined retry is recovered in the chosen format; then given to
  // the exporter. A retry keeps the offset of an album joined by the attempt before.
  void NoteAndSetChoices() {
    ExportChoices choices = LoadExportChoices();
    AlbumTags tags = m_typed;
    tags.media = m_media;
    tags.coverPath = choices.coverPath;
    RunFileChoices files = RunFileChoicesFor(choices, tags);
    files.trackNumberOffset = m_trackNumberOffset.load();
    CRecorderNotes(m_recorder).NoteChoices({m_artist, m_album, m_titles}, files);
    const QString note = m_exporter.SetFileChoices(files);
    if (!note.isEmpty())
      qCWarning(lcFlow, "export without the chosen cover: %s", qUtf8Printable(note));
  }

  // The export-failure question, with the cause the system gave beneath it. Besides Yes and No
  // it offers another save location: a folder chosen there becomes the export folder and the
  // export is tried again into it; cancelling the choice asks again. True to try again.
  bool AskToRetryExport(HRESULT error) {
    QString cause = m_exporter.LastErrorText();
    if (cause.isEmpty()) {
      cause =
          QStringLiteral("error 0x%1").arg(static_cast<quint32>(error), 8, 16, QLatin1Char('0'));
    }
    const QString text =
        LoadString(StringId::kExportFailed) + QStringLiteral("\n\n") +
        LoadString(StringId::kExportFailureCause).replace(QStringLiteral("%1"), cause);
    while (true) {
      MessageBoxRequest request{m_caption, text, MessageIcon::Warning, MessageButtons::YesNo};
      request.otherButton = LoadString(StringId::kChooseAnotherFolder);
      const MessageAnswer answer = m_pages.messages.Show(request);
      if (answer != MessageAnswer::Other) return answer == MessageAnswer::Yes;
      const QString chosen = m_pages.messages.ChooseFolder(m_caption, LoadExportFolder());
      if (chosen.isEmpty()) continue;
      // Stored and read back: a folder the setting cannot hold gives the fallback, which is
      // where the exporter then goes.
      SaveExportFolder(chosen);
      qCInfo(lcFlow, "export folder changed to %s after a failed export",
             qUtf8Printable(LoadExportFolder()));
      return true;
    }
  }

  // The exporting page may be closed while the worker still moves files. The exporter, its
  // inputs, the status and the temporary track files must stay as they are until the worker is
  // done, so nothing goes on (no Close, no Open, no new Export) before the status leaves the
  // running state.
  void WaitForExportWorker() {
    if (!m_status || m_status->GetState() != S_FALSE) return;
    PleaseWaitShown wait(m_pages.pleaseWait);
    WaitForExport(*m_status);
  }

  ConversionState Finished() {
    m_pages.finished.SetTracksKeptIn(m_keptIn);
    if (IsClose(m_pages.finished.DoModal())) return ConversionState::End;
    if (!m_pages.finished.WantsRecordAgain()) return ConversionState::End;
    m_recorder.Close();
    return ConversionState::Ready;  // same device, same mode
  }

  void Warn(const QString& text) {
    m_pages.messages.Show({m_caption, text, MessageIcon::Warning, MessageButtons::Ok, false});
  }

  bool Ask(const QString& text) {
    return m_pages.messages.Show({m_caption, text, MessageIcon::Warning, MessageButtons::YesNo,
                                  false}) == MessageAnswer::Yes;
  }

  const ConversionServices& m_services;
  IRecorderControl& m_recorder;
  ITrackExporter& m_exporter;
  ComPtr<IProgressStatus>& m_status;
  const WizardPages& m_pages;
  const QString m_caption;

  std::vector<UsbIdentity> m_detected;
  DeviceSelection m_selection;
  SourceMode m_mode = SourceMode::Flat;
  bool m_turntable = false;     // the chosen source is a turntable
  bool m_removeClicks = false;  // the recording's clicks are repaired before it is cut
  std::vector<std::string> m_tracks;
  bool m_stopped = false;  // the recording was stopped for its review
  QStringList m_titles;
  QString m_artist;
  QString m_album;
  QString m_keptIn;   // the folder that keeps the tracks of a failed export, else empty
  QString m_media;    // kMediaVinyl or kMediaCassette, from the source the user chose
  AlbumTags m_typed;  // artist, album and titles as typed, for the tags
  // The tracks the album joined by this export held before (a retry keeps it); written by the
  // album folder observer on the export worker.
  std::atomic<int> m_trackNumberOffset{0};
};

}  // namespace

std::unique_ptr<ITrackExporter> CreateWavExporter() {
  return std::make_unique<CWavExporterAdapter>();
}

HRESULT RunConversion(const ConversionServices& services) {
  // Created in this order and destroyed in reverse: recorder, exporter, status, pages.
  ComPtr<IRecorderControl> recorder =
      services.createRecorder ? services.createRecorder() : ComPtr<IRecorderControl>();
  if (!recorder) return E_INVALIDARG;
  std::unique_ptr<ITrackExporter> exporter =
      services.createExporter ? services.createExporter() : CreateWavExporter();
  if (!exporter) return E_INVALIDARG;
  ComPtr<IProgressStatus> status;
  std::unique_ptr<IWizardPageSet> pageSet = services.createPages ? services.createPages() : nullptr;
  if (!pageSet) return E_INVALIDARG;
  const WizardPages pages = pageSet->Pages();

  ConversionFlow(services, *recorder, *exporter, status, pages).Run();
  return S_OK;
}

}  // namespace orlaquin

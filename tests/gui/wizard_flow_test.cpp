// SPDX-License-Identifier: GPL-3.0-or-later
// The whole wizard by clicks: RunConversion over the real pages, the real recorder on the
// sound-services double and the real exporter, from the connect page to the finished page. The
// signal fed while the recording page is up must reach the exported album bit-exact. Every page
// is photographed as it is shown, into screenshots/wizard/ in the build tree.

#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <cmath>
#include <filesystem>

#include "app/conversion_flow.h"
#include "recording/recorder.h"
#include "res/string_table.h"
#include "run/run_record.h"
#include "settings/export_choices.h"
#include "settings/settings_store.h"
#include "tests/gui/page_driving.h"
#include "tests/support/fake_sound_services.h"
#include "tests/support/private_home.h"
#include "tests/support/unwritable_folder.h"
#include "tests/support/wave_data.h"
#include "ui/qv_button.h"
#include "ui/qv_static.h"
#include "ui/track_overview.h"
#include "wizard/tag_page_parts.h"
#include "wizard/wiz_exporting_dlg.h"
#include "wizard/wiz_finished_dlg.h"
#include "wizard/wiz_recording_dlg.h"
#include "wizard/wiz_review_dlg.h"
#include "wizard/wiz_start_record_dlg.h"
#include "wizard/wiz_tag_multiple.h"
#include "wizard/wiz_tag_single.h"
#include "wizard/wizard_page_set.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using test::Click;
using testing::FakeSoundServices;

constexpr std::uint32_t kFrameBytes = 4;
constexpr std::uint32_t kRate = 44100;

// Frame `i` of `bytes`: two 16-bit samples, little-endian.
void PutFrame(std::vector<std::uint8_t>& bytes, std::uint32_t i, std::int16_t left,
              std::int16_t right) {
  const std::size_t at = std::size_t{i} * kFrameBytes;
  bytes[at] = static_cast<std::uint8_t>(left);
  bytes[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(left) >> 8);
  bytes[at + 2] = static_cast<std::uint8_t>(right);
  bytes[at + 3] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(right) >> 8);
}

// A tone on each channel (440 Hz left, 660 Hz right) with the frame number in its lowest bits,
// so that no stretch of it repeats: a lost, doubled or shifted frame changes the bytes.
std::vector<std::uint8_t> Signal(std::uint64_t firstFrame, std::uint32_t frames) {
  std::vector<std::uint8_t> bytes(std::size_t{frames} * kFrameBytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::uint64_t n = firstFrame + i;
    const double t = static_cast<double>(n) / kRate;
    const auto left = static_cast<std::int16_t>(11000 * std::sin(2 * M_PI * 440 * t) +
                                                static_cast<int>(n & 0xFF) - 128);
    const auto right = static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 660 * t) +
                                                 static_cast<int>((n >> 8) & 0xFF) - 128);
    PutFrame(bytes, i, left, right);
  }
  return bytes;
}

// Only the frame number in the lowest bits of Signal: noise some 48 dB below full scale.
std::vector<std::uint8_t> Quiet(std::uint64_t firstFrame, std::uint32_t frames) {
  std::vector<std::uint8_t> bytes(std::size_t{frames} * kFrameBytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::uint64_t n = firstFrame + i;
    const auto left = static_cast<std::int16_t>(static_cast<int>(n & 0xFF) - 128);
    const auto right = static_cast<std::int16_t>(static_cast<int>((n >> 8) & 0xFF) - 128);
    PutFrame(bytes, i, left, right);
  }
  return bytes;
}

class WizardFlowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::PrivateHome> m_home;
  std::unique_ptr<testing::ScopedFakeSoundServices> m_sound;
  std::unique_ptr<test::ScopedDesktopShell> m_shell;
  fs::path m_tempFolder;
  fs::path m_exportFolder;
  ComPtr<CRecorder> m_recorder;
  std::unique_ptr<test::PageDriver> m_driver;
  std::vector<std::uint8_t> m_fed;  // what reached the recording, in order
  int m_shot = 0;
  QString m_run;

  // Feeds the capture double in half-second pieces, each taken through the block chain before
  // the next; the pages keep ticking meanwhile.
  bool Feed(const std::vector<std::uint8_t>& bytes) {
    testing::FakeCaptureState& ring = *(*m_sound)->LastCapture();
    constexpr std::size_t kPiece = kRate * kFrameBytes / 2;
    for (std::size_t done = 0; done < bytes.size();) {
      const auto n = static_cast<std::uint32_t>(std::min(kPiece, bytes.size() - done));
      if (ring.Feed(bytes.data() + done, n) != n) return false;
      done += n;
      if (!QTest::qWaitFor([&ring] { return ring.Consumed() == ring.Fed(); }, 20000)) return false;
    }
    return true;
  }

  // Feeds audio into the recording and remembers it for the comparison at the end; with
  // `quiet`, only the counter in the lowest bits (a gap with some noise in it).
  bool Record(std::uint32_t frames, bool quiet = false) {
    std::vector<std::uint8_t> piece = Signal(m_fed.size() / kFrameBytes, frames);
    if (quiet) piece = Quiet(m_fed.size() / kFrameBytes, frames);
    m_fed.insert(m_fed.end(), piece.begin(), piece.end());
    return Feed(piece);
  }

  // Photographs the page as shown, and checks on the way that a screen reader gets a name for
  // every control that the keyboard can reach on it.
  void Screenshot(QWidget& page, const char* name) {
    QVERIFY(test::SaveScreenshot(
        &page, QStringLiteral("%1-%2-%3").arg(m_run).arg(++m_shot, 2, 10, QChar('0')).arg(name)));
    for (QWidget* control : page.findChildren<QWidget*>()) {
      if (!control->isVisible() || !(control->focusPolicy() & Qt::TabFocus)) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      QVERIFY(accessible);
      QVERIFY2(
          !accessible->text(QAccessible::Name).trimmed().isEmpty(),
          qPrintable(QStringLiteral("%1: control %2 (%3) has no name")
                         .arg(name, control->objectName(), control->metaObject()->className())));
    }
  }

  static void Type(CWizardDlg& page, int id, const QString& text) {
    auto* field = page.Control<QLineEdit>(id);
    Click(field);
    QTest::keyClicks(field, text);
  }

  // From the connect page to the start-record page with the deck played as a normal tape.
  void ConnectAsNormalTape() {
    test::ConnectAsNormalTape(
        *m_driver, [this](CWizardDlg& page, const char* name) { Screenshot(page, name); });
  }

  // The start-record page with live levels; the split option off, so that "new track" splits,
  // unless `autoSplit`.
  void GetReady(bool autoSplit = false) {
    m_driver->On(CWizStartRecordDlg::kTemplateId, [this, autoSplit](CWizardDlg& page) {
      QVERIFY(Feed(Signal(0, kRate / 2)));  // heard, not recorded
      auto* meters = page.Control<CVuMeters>(CWizardDlg::kMeterWindowId);
      QTRY_VERIFY(meters->Levels()[0] > -12.0f && meters->Levels()[1] > -15.0f);
      auto* split = page.Control<QCheckBox>(CWizStartRecordDlg::kSplitBox);
      if (split->isChecked() != autoSplit) Click(split);
      Screenshot(page, "start-record");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
  }

  void Exporting() {
    m_driver->On(CWizExportingDlg::kTemplateId, [this](CWizardDlg& page) {
      Screenshot(page, "exporting");
      QTRY_VERIFY(!page.isVisible());  // ends by itself when the export is done
    });
  }

  void Finish(bool openSaveLocation) {
    m_driver->On(CWizFinishedDlg::kTemplateId, [this, openSaveLocation](CWizardDlg& page) {
      Screenshot(page, "finished");
      if (openSaveLocation) {
        Click(page.Control<QAbstractButton>(CWizFinishedDlg::kOpenSaveLocation));
        QCOMPARE((*m_shell)->opened.size(), std::size_t{1});
        QCOMPARE((*m_shell)->opened[0],
                 QUrl::fromLocalFile(QString::fromStdString(m_exportFolder.string())));
        QVERIFY(page.isVisible());
      }
      Click(page.Control<QAbstractButton>(CWizFinishedDlg::kCloseProgram));  // "Close Orlaquin"
    });
  }

  HRESULT Run() {
    ConversionServices services;
    services.createRecorder = [this] { return ComPtr<IRecorderControl>(m_recorder); };
    services.createPages = [] { return std::make_unique<CWizardPageSet>(); };
    services.detectDevices = [] { return std::vector<UsbIdentity>{{0x08BB, 0x2902}}; };
    return RunConversion(services);
  }

  // Runs the wizard to its end; every scripted action must have been used.
  void RunThrough() {
    QCOMPARE(Run(), S_OK);
    QVERIFY2(m_driver->AllDone(),
             qPrintable(m_driver->unexpected.empty() ? QString("an action was not used")
                                                     : m_driver->unexpected.front()));
  }

  std::vector<fs::path> FilesIn(const fs::path& folder) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  std::vector<std::uint8_t> Fed(std::size_t fromFrame, std::size_t frames) const {
    return {m_fed.begin() + static_cast<long>(fromFrame * kFrameBytes),
            m_fed.begin() + static_cast<long>((fromFrame + frames) * kFrameBytes)};
  }

 private slots:
  void init() {
    g_lastPageRect = QRect();
    m_home = std::make_unique<test::PrivateHome>();
    m_sound = std::make_unique<testing::ScopedFakeSoundServices>();
    m_shell = std::make_unique<test::ScopedDesktopShell>();
    FakeSoundServices& sound = **m_sound;
    sound.captureDevices = {FakeSoundServices::MakeDevice("usbcodec", "USB Audio CODEC")};
    sound.playbackDevices = {
        FakeSoundServices::MakeDevice("speakers", "Built-in Audio Analog Stereo")};
    sound.mixerSources = {FakeSoundServices::MakeMixerSource(
        "usbcodec", "USB Audio CODEC", {{"analog-input-line", MixerPortType::Line}})};
    m_tempFolder = fs::path(m_home->Root().toStdString()) / "temp";
    m_exportFolder = fs::path(m_home->Root().toStdString()) / "export";
    fs::create_directories(m_tempFolder);
    fs::create_directories(m_exportFolder);
    SaveExportFolder(QString::fromStdString(m_exportFolder.string()));
    m_recorder = ComPtr<CRecorder>::Make(m_tempFolder.string());
    m_driver = std::make_unique<test::PageDriver>(120000);
    m_fed.clear();
    m_shot = 0;
  }
  void cleanup() {
    m_driver.reset();
    m_recorder.Reset();
    m_shell.reset();
    m_sound.reset();
    m_home.reset();
  }

  void oneTrackFromConnectToFinished() {
    m_run = "one-track";
    ConnectAsNormalTape();
    GetReady();
    constexpr std::uint32_t kFrames = kRate * 3 / 2;
    m_driver->On(CWizRecordingDlg::kTemplateId, [this](CWizardDlg& page) {
      QVERIFY(Record(kFrames));
      QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTimeText)->text(),
                   QString("00:00:01"));
      QTRY_VERIFY(page.Control<CVuMeters>(CWizardDlg::kMeterWindowId)->Levels()[0] > -12.0f);
      Screenshot(page, "recording");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(CWizTagSingle::kTemplateId, [this](CWizardDlg& page) {
      Type(page, CWizTagSingle::kArtist, "The Quiet Rooms");
      Type(page, CWizTagSingle::kAlbum, "Late Light");
      Type(page, CWizTagSingle::kTitle, "Side A");
      Screenshot(page, "tag-single");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    Exporting();
    Finish(true);

    RunThrough();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(m_driver->shown, (std::vector<int>{130, 174, 175, 132, 133, 134, 135, 138}));
    const fs::path album = "The Quiet Rooms Late Light";
    QCOMPARE(FilesIn(m_exportFolder), std::vector<fs::path>{album / "Side A.wav"});
    QVERIFY(testing::ReadWaveData(m_exportFolder / album / "Side A.wav") == m_fed);
    QCOMPARE(m_fed.size(), std::size_t{kFrames} * kFrameBytes);
    QVERIFY(FilesIn(m_tempFolder).empty());
  }

  // The device pulled while it records: the page shows the recording finished, and the box
  // that follows says why, with the cause; the track holds every sample that came before.
  void pulledDeviceIsToldAndKeepsTheRecording() {
    m_run = "pulled";
    ConnectAsNormalTape();
    GetReady();
    constexpr std::uint32_t kFrames = kRate * 5 / 2;
    m_driver->On(CWizRecordingDlg::kTemplateId, [this](CWizardDlg& page) {
      QVERIFY(Record(kFrames));
      (*m_sound)->LastCapture()->MarkEnded();
      QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTimeText)->text(),
                   LoadString(StringId::kRecordingFinished));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    QString told;
    m_driver->OnBox([&told](QMessageBox* box) {
      told = box->text();
      Click(box->button(QMessageBox::Ok));
    });
    m_driver->On(CWizTagSingle::kTemplateId, [](CWizardDlg& page) {
      Type(page, CWizTagSingle::kTitle, "Pulled");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    Exporting();
    Finish(false);

    RunThrough();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(
        told,
        LoadString(StringId::kRecordingStoppedBy).replace("%1", "the capture device went away"));
    QVERIFY(told.startsWith("The recording stopped by itself."));
    const std::vector<fs::path> files = FilesIn(m_exportFolder);
    QCOMPARE(files.size(), std::size_t{1});
    QCOMPARE(files[0].filename(), fs::path("Pulled.wav"));
    QVERIFY(testing::ReadWaveData(m_exportFolder / files[0]) == m_fed);
    QCOMPARE(m_fed.size(), std::size_t{kFrames} * kFrameBytes);
  }

  // Three tracks made with "new track", named on the several-track page; then "Record
  // Something Else" leads back to the start-record page, where Escape ends the run.
  void threeTracksThroughTheSeveralTrackPage() {
    m_run = "three-tracks";
    ConnectAsNormalTape();
    GetReady();
    const std::uint32_t lengths[] = {kRate, kRate / 2, kRate * 3 / 4};
    m_driver->On(CWizRecordingDlg::kTemplateId, [this, lengths](CWizardDlg& page) {
      for (std::size_t i = 0; i < std::size(lengths); ++i) {
        if (i > 0) {
          Click(page.Control<QAbstractButton>(CWizRecordingDlg::kNewTrackButton));
          QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTrackText)->text(),
                       QString::number(i + 1));
        }
        QVERIFY(Record(lengths[i]));
      }
      QTRY_VERIFY(page.Control<CVuMeters>(CWizardDlg::kMeterWindowId)->Levels()[0] > -12.0f);
      Screenshot(page, "recording");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(CWizTagMultiple::kTemplateId, [this](CWizardDlg& page) {
      Type(page, CWizTagMultiple::kArtist, "The Quiet Rooms");
      Type(page, CWizTagMultiple::kAlbum, "Late Light");
      const char* titles[] = {"Dawn", "Noon", "Dusk"};
      for (int i = 0; i < 3; ++i) Type(page, CWizTagMultiple::kFirstTitle + i, titles[i]);
      QVERIFY(!page.Control<QLineEdit>(CWizTagMultiple::kFirstTitle + 3)->isEnabled());
      Screenshot(page, "tag-multiple");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    Exporting();
    m_driver->On(CWizFinishedDlg::kTemplateId, [](CWizardDlg& page) {
      Click(page.Control<QAbstractButton>(CWizFinishedDlg::kRecordAgain));
    });
    m_driver->On(CWizStartRecordDlg::kTemplateId, [](CWizardDlg& page) {
      QVERIFY(!page.Control<QCheckBox>(CWizStartRecordDlg::kSplitBox)
                   ->isChecked());  // kept from the first showing
      test::Key(Qt::Key_Escape);
    });

    RunThrough();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(m_driver->shown, (std::vector<int>{130, 174, 175, 132, 133, 137, 135, 138, 132}));
    const fs::path album = "The Quiet Rooms Late Light";
    QCOMPARE(FilesIn(m_exportFolder),
             (std::vector<fs::path>{album / "Dawn.wav", album / "Dusk.wav", album / "Noon.wav"}));
    QVERIFY(testing::ReadWaveData(m_exportFolder / album / "Dawn.wav") == Fed(0, lengths[0]));
    QVERIFY(testing::ReadWaveData(m_exportFolder / album / "Noon.wav") ==
            Fed(lengths[0], lengths[1]));
    QVERIFY(testing::ReadWaveData(m_exportFolder / album / "Dusk.wav") ==
            Fed(lengths[0] + lengths[1], lengths[2]));
    QVERIFY(FilesIn(m_tempFolder).empty());
  }

  // Split automatically: the review page asks the gap finder for four tracks, then one boundary
  // moves by keys, one is removed and one added by a double click; the album holds exactly the
  // tracks chosen, bit-exact to the recording.
  void reviewedCutsFromConnectToFinished() {
    m_run = "reviewed";
    ConnectAsNormalTape();
    GetReady(true);
    // Four pieces of music of three seconds with two-second gaps between them.
    constexpr std::uint32_t kMusic = kRate * 3;
    constexpr std::uint32_t kGap = kRate * 2;
    m_driver->On(CWizRecordingDlg::kTemplateId, [this](CWizardDlg& page) {
      for (int piece = 0; piece < 4; ++piece) {
        if (piece > 0) QVERIFY(Record(kGap, true));
        QVERIFY(Record(kMusic));
      }
      QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTimeText)->text(),
                   QString("00:00:18"));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    std::vector<std::uint64_t> chosen;
    std::uint64_t end = 0;
    m_driver->On(CWizReviewDlg::kTemplateId, [&](CWizardDlg& page) {
      auto* overview = page.Control<CTrackOverview>(CWizReviewDlg::kOverview);
      QVERIFY(overview->FrameCount() >= 18 * kRate - kGap);
      auto* field = page.Control<QLineEdit>(CWizReviewDlg::kTrackCountField);
      Click(field);
      field->selectAll();
      QTest::keyClicks(field, "4");
      test::Key(Qt::Key_Return);
      QCOMPARE(overview->TrackCount(), 4);
      for (int gap = 0; gap < 3; ++gap) {
        const std::uint64_t from = (gap + 1) * std::uint64_t{kMusic} + gap * std::uint64_t{kGap};
        QVERIFY(overview->Boundaries()[gap] >= from);
        QVERIFY(overview->Boundaries()[gap] <= from + kGap);
      }
      const std::uint64_t moved = overview->Boundaries()[0] + 3 * kRate / 10;
      QTest::mouseClick(overview, Qt::LeftButton, {},
                        QPoint(overview->XOf(overview->Boundaries()[0]), overview->height() / 2));
      for (int i = 0; i < 3; ++i) test::Key(Qt::Key_Right);
      QCOMPARE(overview->Boundaries()[0], moved);
      test::Key(Qt::Key_Tab);
      test::Key(Qt::Key_Delete);
      QTest::mouseDClick(overview, Qt::LeftButton, {},
                         QPoint(overview->XOf(kRate * 23 / 2), overview->height() / 2));
      QCOMPARE(overview->TrackCount(), 4);
      chosen = overview->Boundaries();
      end = overview->FrameCount();
      Screenshot(page, "review");
      test::Key(Qt::Key_Return);
    });
    m_driver->On(CWizTagMultiple::kTemplateId, [this](CWizardDlg& page) {
      Type(page, CWizTagMultiple::kArtist, "The Quiet Rooms");
      Type(page, CWizTagMultiple::kAlbum, "Late Light");
      const char* titles[] = {"Dawn", "Noon", "Dusk", "Night"};
      for (int i = 0; i < 4; ++i) Type(page, CWizTagMultiple::kFirstTitle + i, titles[i]);
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    Exporting();
    Finish(false);

    RunThrough();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(m_driver->shown, (std::vector<int>{130, 174, 175, 132, 133, CWizReviewDlg::kTemplateId,
                                                137, 135, 138}));
    QCOMPARE(chosen.size(), std::size_t{3});
    const fs::path album = "The Quiet Rooms Late Light";
    const char* files[] = {"Dawn.wav", "Noon.wav", "Dusk.wav", "Night.wav"};
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint64_t stop = i < chosen.size() ? chosen[i] : end;
      QVERIFY2(testing::ReadWaveData(m_exportFolder / album / files[i]) == Fed(start, stop - start),
               files[i]);
      start = stop;
    }
    QVERIFY(FilesIn(m_tempFolder).empty());
  }

  // A short side with no gaps and its run-out: the number of tracks typed on the review page is
  // the number shown, each boundary inside the music (the quietest moments of the side lie in
  // the run-out, where no boundary may go); a number that does not fit is kept with the cause.
  void typedTrackCountFitsIntoAShortSide() {
    m_run = "short-side";
    ConnectAsNormalTape();
    GetReady(true);
    constexpr std::uint32_t kMusic = kRate * 21;
    m_driver->On(CWizRecordingDlg::kTemplateId, [this](CWizardDlg& page) {
      QVERIFY(Record(kMusic));
      QVERIFY(Record(kRate * 6, true));  // the run-out
      QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTimeText)->text(),
                   QString("00:00:27"));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(CWizReviewDlg::kTemplateId, [&](CWizardDlg& page) {
      auto* overview = page.Control<CTrackOverview>(CWizReviewDlg::kOverview);
      auto* field = page.Control<QLineEdit>(CWizReviewDlg::kTrackCountField);
      auto* error = page.Control<CQvStatic>(CWizReviewDlg::kErrorText);
      for (const int count : {4, 3, 5, 6, 8, 12, 2}) {
        Click(field);
        field->selectAll();
        QTest::keyClicks(field, QString::number(count));
        test::Key(Qt::Key_Return);
        QCOMPARE(error->text(), QString());
        QCOMPARE(overview->TrackCount(), count);
        QCOMPARE(field->text(), QString::number(count));
        for (const std::uint64_t boundary : overview->Boundaries()) {
          QVERIFY2(boundary >= kRate && boundary + kRate <= kMusic,
                   qPrintable(QStringLiteral("%1 tracks: a boundary at %2 s")
                                  .arg(count)
                                  .arg(double(boundary) / kRate)));
        }
      }
      field->selectAll();
      QTest::keyClicks(field, "35");
      test::Key(Qt::Key_Return);
      QVERIFY(error->text().startsWith("The gaps could not be found: "));
      QCOMPARE(field->text(), QString("35"));
      QCOMPARE(overview->TrackCount(), 2);
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(CWizTagMultiple::kTemplateId, [](CWizardDlg& page) {
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    Exporting();
    Finish(false);
    RunThrough();
  }

  // The export folder takes no album. The box names the cause the system gave and belongs to
  // the exporting page; "Choose Another Folder..." leads to the folder chooser and the export
  // goes there, while No keeps the tracks and the finished page says where they are instead of
  // calling the recording complete.
  void failedExport_data() {
    QTest::addColumn<bool>("chooseAnother");
    QTest::newRow("into another folder") << true;
    QTest::newRow("not tried again") << false;
  }
  void failedExport() {
    QFETCH(bool, chooseAnother);
    m_run = chooseAnother ? "export-elsewhere" : "export-kept";
    m_keptIn.clear();
    const QString unwritable = QString::fromStdString(test::UnwritableFolder(m_exportFolder));
    SaveExportFolder(unwritable);
    const fs::path other = fs::path(m_home->Root().toStdString()) / "elsewhere";
    fs::create_directories(other);
    (*m_shell)->folders = {QString::fromStdString(other.string())};
    ConnectAsNormalTape();
    GetReady();
    m_driver->On(CWizRecordingDlg::kTemplateId, [this](CWizardDlg& page) {
      QVERIFY(Record(kRate));
      QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTimeText)->text(),
                   QString("00:00:01"));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(CWizTagSingle::kTemplateId, [](CWizardDlg& page) {
      Type(page, CWizTagSingle::kTitle, "Side A");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    Exporting();
    m_driver->OnBox([this, chooseAnother](QMessageBox* box) {
      const QString text = box->text();
      QVERIFY2(text.startsWith(LoadString(StringId::kExportFailed) + "\n\nThe system reported: "),
               qPrintable(text));
      QVERIFY2(QRegularExpression(QString::fromLatin1(test::kUnwritableCause),
                                  QRegularExpression::DotMatchesEverythingOption)
                   .match(text)
                   .hasMatch(),
               qPrintable(text));
      QCOMPARE(box->windowTitle(), QString("Orlaquin"));
      auto* owner = qobject_cast<CWizardDlg*>(box->parentWidget());
      QVERIFY(owner);
      QCOMPARE(owner->TemplateId(), 135);  // the exporting page asked
      QVERIFY(test::SaveScreenshot(box, QStringLiteral("%1-export-failed").arg(m_run)));
      QAbstractButton* answer = box->button(QMessageBox::No);
      for (QAbstractButton* button : box->buttons()) {
        if (chooseAnother && button->text() == "Choose Another Folder...") answer = button;
      }
      Click(answer);
    });
    if (chooseAnother) Exporting();  // the second attempt
    m_driver->On(CWizFinishedDlg::kTemplateId, [this, chooseAnother](CWizardDlg& page) {
      Screenshot(page, "finished");
      const QString title = page.Control<CQvRichText>(CWizFinishedDlg::kHeading)->toPlainText();
      const QString note = page.Control<CQvRichText>(CWizFinishedDlg::kNote)->toPlainText();
      if (chooseAnother) {
        QCOMPARE(title, QString("recording complete"));
      } else {
        QCOMPARE(title, QString("export not finished"));
        const QStringList lines = note.split('\n');
        QVERIFY2(lines.size() >= 3, qPrintable(note));
        QCOMPARE(lines[0], QString("Your tracks were not exported. They are kept in the folder"));
        m_keptIn = lines[1].toStdString();
      }
      Click(page.Control<QAbstractButton>(CWizFinishedDlg::kCloseProgram));  // "Close Orlaquin"
    });

    QCOMPARE(Run(), S_OK);
    test::RestoreFolder(m_exportFolder);
    QVERIFY2(m_driver->AllDone(),
             qPrintable(m_driver->unexpected.empty() ? QString("an action was not used")
                                                     : m_driver->unexpected.front()));
    if (chooseAnother) {
      QCOMPARE((*m_shell)->chooserStarts, std::vector<QString>{unwritable});
      QCOMPARE(LoadExportFolder(), QString::fromStdString(other.string()));
      QCOMPARE(FilesIn(other).size(), std::size_t{1});
      QVERIFY(testing::ReadWaveData(other / FilesIn(other)[0]) == m_fed);
    } else {
      QVERIFY((*m_shell)->chooserStarts.empty());
      QVERIFY(fs::is_empty(other));
      // The recording is where the page said, whole.
      QVERIFY(!m_keptIn.empty());
      bool found = false;
      for (const fs::path& file : FilesIn(m_keptIn)) {
        found = found ||
                (file.extension() == ".wav" && testing::ReadWaveData(m_keptIn / file) == m_fed);
      }
      QVERIFY(found);
    }
  }

  // FLAC and a cover chosen by clicks on the several-track page: the album holds FLAC files of
  // the fed samples, tagged with the texts as typed (the names cleaned), the medium of the source
  // and the cover beside them. The next recording offers the same choices but no cover, which
  // belonged to that album; its export fails and the retry is declined, and the kept run's
  // journal holds the choices for recovery.
  void flacChosenOnTheTagPage() {
    for (const char* tool : {"flac", "metaflac"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty()) QSKIP("flac or metaflac is missing");
    }
    m_run = "flac";
    m_keptIn.clear();
    const QString cover = m_home->Root() + "/front.png";
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QVERIFY(image.save(cover, "PNG"));
    (*m_shell)->files = {cover};
    const QString unwritable = QString::fromStdString(test::UnwritableFolder(m_exportFolder));
    SaveExportFolder(QString::fromStdString(m_exportFolder.string()));

    ConnectAsNormalTape();
    GetReady();
    // A long first track: its encoding lasts several of the exporting page's readings.
    const std::uint32_t lengths[] = {kRate * 60, kRate};
    m_driver->On(CWizRecordingDlg::kTemplateId, [this, lengths](CWizardDlg& page) {
      QVERIFY(Record(lengths[0]));
      Click(page.Control<QAbstractButton>(CWizRecordingDlg::kNewTrackButton));
      QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTrackText)->text(), QString("2"));
      QVERIFY(Record(lengths[1]));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(CWizTagMultiple::kTemplateId, [this](CWizardDlg& page) {
      Type(page, CWizTagMultiple::kArtist, "AC/DC");
      Type(page, CWizTagMultiple::kAlbum, "Live?");
      Type(page, CWizTagMultiple::kFirstTitle, "Dawn");
      Type(page, CWizTagMultiple::kFirstTitle + 1, "Noon/Night");
      Click(page.Control<QAbstractButton>(kFlacButton));
      Click(page.Control<QAbstractButton>(kCoverButton));
      QCOMPARE(page.Control<CQvStatic>(kCoverName)->text(), QString("front.png"));
      Screenshot(page, "tag-multiple-flac");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    // The bar moves within a track, not only between tracks.
    auto seen = std::make_shared<std::vector<int>>();
    m_driver->On(CWizExportingDlg::kTemplateId, [seen](CWizardDlg& page) {
      auto* bar = page.findChild<QProgressBar*>();
      QVERIFY(bar);
      // Every value the bar takes while the page follows the export.
      QObject::connect(bar, &QProgressBar::valueChanged, &page,
                       [seen](int value) { seen->push_back(value); });
    });
    // The next recording: the same choices offered without the cover, an export folder that
    // takes nothing, and no retry.
    m_driver->On(CWizFinishedDlg::kTemplateId, [unwritable](CWizardDlg& page) {
      SaveExportFolder(unwritable);
      Click(
          page.Control<QAbstractButton>(CWizFinishedDlg::kRecordAgain));  // "Record Something Else"
    });
    m_driver->On(CWizStartRecordDlg::kTemplateId, [](CWizardDlg& page) {
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(CWizRecordingDlg::kTemplateId, [this](CWizardDlg& page) {
      QVERIFY(Record(kRate));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(CWizTagSingle::kTemplateId, [](CWizardDlg& page) {
      QVERIFY(page.Control<CQvButton>(kFlacButton)->IsChecked());
      QCOMPARE(page.Control<CQvStatic>(kCoverName)->text(), QString());
      QVERIFY(!page.Control<QWidget>(kRemoveCoverButton)->isVisible());
      Type(page, CWizTagSingle::kTitle, "B-Side");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    Exporting();
    m_driver->OnBox([](QMessageBox* box) { Click(box->button(QMessageBox::No)); });
    m_driver->On(CWizFinishedDlg::kTemplateId, [this](CWizardDlg& page) {
      const QStringList lines =
          page.Control<CQvRichText>(CWizFinishedDlg::kNote)->toPlainText().split('\n');
      QVERIFY(lines.size() >= 2);
      m_keptIn = lines[1].toStdString();
      Click(page.Control<QAbstractButton>(CWizFinishedDlg::kCloseProgram));
    });

    QCOMPARE(Run(), S_OK);
    test::RestoreFolder(m_exportFolder);
    QVERIFY2(m_driver->AllDone(),
             qPrintable(m_driver->unexpected.empty() ? QString("an action was not used")
                                                     : m_driver->unexpected.front()));

    const fs::path album = m_exportFolder / "ACDC Live";
    QCOMPARE(FilesIn(album), (std::vector<fs::path>{"Dawn.flac", "NoonNight.flac", "cover.png"}));
    const char* files[] = {"Dawn.flac", "NoonNight.flac"};
    const char* titles[] = {"Dawn", "Noon/Night"};
    std::size_t from = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      const QString path = QString::fromStdString((album / files[i]).string());
      QProcess flac;
      flac.start("flac", {"-d", "-s", "-c", "--force-raw-format", "--endian=little",
                          "--sign=signed", path});
      QVERIFY(flac.waitForFinished(60000) && flac.exitCode() == 0);
      const QByteArray decoded = flac.readAllStandardOutput();
      const std::vector<std::uint8_t> expected = Fed(from, lengths[i]);
      QVERIFY(decoded.size() == static_cast<qsizetype>(expected.size()) &&
              std::equal(expected.begin(), expected.end(),
                         reinterpret_cast<const std::uint8_t*>(decoded.constData())));
      from += lengths[i];
      QProcess metaflac;
      metaflac.start("metaflac", {"--export-tags-to=-", "--no-utf8-convert", path});
      QVERIFY(metaflac.waitForFinished(10000));
      const QStringList tags =
          QString::fromUtf8(metaflac.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
      for (const QString& tag :
           {QString("TITLE=") + titles[i], QString("ARTIST=AC/DC"), QString("ALBUM=Live?"),
            QStringLiteral("TRACKNUMBER=%1").arg(i + 1), QString("TRACKTOTAL=2"),
            QString("MEDIA=Cassette")}) {
        QVERIFY2(tags.contains(tag), qPrintable(tag + " in " + tags.join(" | ")));
      }
    }
    // Each landed or encoded track is half the bar; anything else is part of a track.
    const int half = CWizExportingDlg::kProgressSteps / 2;
    const bool withinATrack = std::any_of(seen->begin(), seen->end(), [half](int value) {
      return value > 0 && value != half && value < 2 * half;
    });
    QVERIFY2(withinATrack, qPrintable(QString::number(seen->size()) + " readings"));

    // The kept run holds the choices and the texts as typed.
    QVERIFY(!m_keptIn.empty());
    RunRecord record;
    QVERIFY(LoadRunRecord(m_keptIn.string(), &record));
    QVERIFY(record.files.given);
    QCOMPARE(record.files.format, QString("flac"));
    QCOMPARE(record.files.titles, QStringList{"B-Side"});
    QCOMPARE(record.files.media, QString("Cassette"));
    QCOMPARE(record.files.coverPath, QString());
  }

 private:
  fs::path m_keptIn;
};

}  // namespace
}  // namespace orlaquin

QTEST_MAIN(orlaquin::WizardFlowTest)
#include "wizard_flow_test.moc"

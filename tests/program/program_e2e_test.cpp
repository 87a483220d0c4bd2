// SPDX-License-Identifier: GPL-3.0-or-later
// The orlaquin program end to end, as a user drives it: RunProgram (what main() runs) over a
// private PulseAudio server whose pipe source is named like the deck's USB codec and a umockdev
// USB deck, driven only by clicks and key presses on its real pages. A first recording is cut
// into three tracks with "new track", a second one is split automatically; both albums must hold
// the fed signal bit-exact under the typed names, and the recordings folder must be empty at the
// end. Before it starts, an orlaquin-cli recording is killed; the program's start offers it, and
// Yes saves it as an album of its own. Every page is photographed as it comes up, into
// screenshots/program/<Language>/ in the build tree. The language is the environment's: the test
// runs once in English and once under a German locale (two processes, as a language bundle stays
// registered until exit).

// Before any Qt header: GLib names a struct member "signals", which Qt defines as a keyword.
#include <umockdev.h>
// clang-format off
#include "program/program.h"
// clang-format on

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/temp_folder.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "tests/gui/page_driving.h"
#include "tests/program/deck_testbed.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/umockdev_restart.h"
#include "tests/support/wave_data.h"
#include "ui/qv_static.h"
#include "ui/vu_meters.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wiz_exporting_dlg.h"
#include "wizard/wiz_finished_dlg.h"
#include "wizard/wiz_recording_dlg.h"
#include "wizard/wiz_review_dlg.h"
#include "wizard/wiz_select_device_dlg.h"
#include "wizard/wiz_start_record_dlg.h"
#include "wizard/wiz_tag_multiple.h"
#include "wizard/wiz_tag_single.h"
#include "wizard/wiz_tape_select_dlg.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using test::Click;
using testing::PipeFeeder;
using testing::PulseServer;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrameBytes = 4;

// The layouts of the pages, as the driver knows them.
enum Page {
  kConnect = CWizConnectDlg::kTemplateId,
  kStartRecord = CWizStartRecordDlg::kTemplateId,
  kRecording = CWizRecordingDlg::kTemplateId,
  kTagSingle = CWizTagSingle::kTemplateId,
  kExporting = CWizExportingDlg::kTemplateId,
  kTagMultiple = CWizTagMultiple::kTemplateId,
  kFinished = CWizFinishedDlg::kTemplateId,
  kReview = CWizReviewDlg::kTemplateId,
  kSelectDevice = CWizSelectDeviceDlg::kTemplateId,
  kTapeSelect = CWizTapeSelectDlg::kTemplateId,
};

// The counter frames of `bytes` continue without a gap, a doubled or a changed frame from the
// frame value of its first frame; the first frame's counter value, or nothing.
std::optional<std::uint64_t> CounterRun(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kFrameBytes) return std::nullopt;
  const std::uint64_t first = std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 |
                              std::uint64_t{bytes[2]} << 16 | std::uint64_t{bytes[3]} << 24;
  if (testing::FirstCounterMismatch(first, bytes)) return std::nullopt;
  return first;
}

class ProgramEndToEndTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::DeckTestbed> m_deck;
  std::unique_ptr<PipeFeeder> m_feeder;
  std::unique_ptr<test::PageDriver> m_driver;
  fs::path m_exportFolder;
  QString m_language;
  QString m_screenshots;
  int m_shot = 0;

  void Screenshot(QWidget& page, const char* name) {
    QVERIFY(test::SaveScreenshot(
        &page, QStringLiteral("%1-%2").arg(++m_shot, 2, 10, QChar('0')).arg(name), m_screenshots));
  }

  // Types `text` key by key; letters beyond ASCII ("ä") come as the key events of a keyboard
  // that has them.
  static void Type(CWizardDlg& page, int id, const QString& text) {
    auto* field = page.Control<QLineEdit>(id);
    Click(field);
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(field, c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }

  // The text of string `id` in the language of the run: the bundle's source, or the built-in
  // table for English.
  QString Expected(int id) const {
    const QString file =
        m_language == "English"
            ? QStringLiteral(ORLAQUIN_SOURCE_DIR "/res/strings/en.json")
            : QStringLiteral(ORLAQUIN_SOURCE_DIR "/res/lang/%1/strings.json").arg(m_language);
    QFile json(file);
    if (!json.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(json.readAll()).object().value(QString::number(id)).toString();
  }

  // The recording page's elapsed time (of the current track) has reached `text` ("00:00:02").
  static void WaitForTime(CWizardDlg& page, const char* text) {
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    auto* field = page.Control<CQvStatic>(CWizRecordingDlg::kTimeText);
    QTRY_VERIFY_WITH_TIMEOUT(
        time.match(field->text()).hasMatch() && field->text() >= QLatin1String(text), 30000);
  }

  // The deck played as a normal tape, which records flat: the files hold the fed bytes
  // unchanged.
  void Connect() {
    m_driver->On(kConnect, [this](CWizardDlg& page) {
      Screenshot(page, "connect");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(kSelectDevice, [this](CWizardDlg& page) {
      Click(page.Control<QAbstractButton>(CWizSelectDeviceDlg::kTapePlayer));  // tape player
      Screenshot(page, "select-device");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    m_driver->On(kTapeSelect, [this](CWizardDlg& page) {
      Screenshot(page, "tape");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
  }

  // The start-record page: the fed signal's level on the meters (the counter's left channel
  // sweeps the whole range, its right one holds the small high half of the frame number, far
  // below the meter's floor), then
  // the split option as wanted.
  void GetReady(bool autoSplit, const char* shot) {
    m_driver->On(kStartRecord, [this, autoSplit, shot](CWizardDlg& page) {
      auto* meters = page.Control<CVuMeters>(CWizardDlg::kMeterWindowId);
      QTRY_VERIFY_WITH_TIMEOUT(meters->Levels()[0] > -3.0f, 30000);
      QCOMPARE(meters->Levels()[1], CVuMeters::kFloorDb);
      auto* split = page.Control<QCheckBox>(CWizStartRecordDlg::kSplitBox);
      if (split->isChecked() != autoSplit) Click(split);
      QCOMPARE(split->isChecked(), autoSplit);
      Screenshot(page, shot);
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
  }

  void Export(const char* shot) {
    m_driver->On(kExporting, [this, shot](CWizardDlg& page) {
      Screenshot(page, shot);
      QTRY_VERIFY_WITH_TIMEOUT(!page.isVisible(), 30000);  // ends by itself
    });
  }

  // An unfinished recording, as a crash leaves it: orlaquin-cli records the deck for a while and
  // is killed.
  void LeaveAnUnfinishedRecording() {
    QProcess cli;
    cli.setProcessChannelMode(QProcess::SeparateChannels);
    const QString out = m_deck->home->Root() + "/cli-out";
    QVERIFY(QDir().mkpath(out));
    cli.start(QStringLiteral(ORLAQUIN_BINARY_DIR "/tools/orlaquin-cli"),
              {"record", "--out", out, "--split", "none", "--source", "flat", "--monitor", "off"});
    QVERIFY2(cli.waitForStarted(), qPrintable(cli.errorString()));
    QByteArray err;
    cli.setReadChannel(QProcess::StandardError);
    while (!err.contains("Ctrl-C ends the recording") && cli.waitForReadyRead(30000)) {
      err += cli.readAllStandardError();
    }
    QVERIFY2(err.contains("Ctrl-C ends the recording"), err.constData());
    QThread::msleep(1500);
    cli.kill();
    QVERIFY(cli.waitForFinished(10000));
    QVERIFY(QDir(out).isEmpty());
  }

  std::vector<std::uint8_t> Track(const fs::path& album, const QString& title) const {
    const fs::path path = m_exportFolder / album / (title.toStdString() + ".wav");
    if (!fs::exists(path)) {
      qWarning("missing %s", path.c_str());
      return {};
    }
    return testing::ReadWaveData(path);
  }

 private slots:
  void initTestCase() {
    m_deck = std::make_unique<test::DeckTestbed>();
    m_deck->Start(kRate);
    if (QTest::currentTestFailed()) return;
    m_exportFolder = fs::path(m_deck->home->Root().toStdString()) / "export";
    fs::create_directories(m_exportFolder);
    SaveExportFolder(QString::fromStdString(m_exportFolder.string()));

    m_language = QLocale::system().language() == QLocale::German ? "German" : "English";
    m_screenshots = QStringLiteral(ORLAQUIN_BINARY_DIR "/screenshots/program/") + m_language;
    QDir(m_screenshots).removeRecursively();
    QVERIFY(QDir().mkpath(m_screenshots));
  }
  void cleanupTestCase() {
    m_feeder.reset();
    m_deck.reset();
  }

  void twoRecordingsFromConnectToClose() {
    const bool german = m_language == "German";
    const QString artist = german ? "Die Stillen Räume" : "The Quiet Rooms";
    const QString firstAlbum = german ? "Spätes Licht" : "Late Light";
    const QStringList titles = german ? QStringList{"Morgengrauen", "Mittag", "Dämmerung"}
                                      : QStringList{"Dawn", "Noon", "Dusk"};
    const QString secondAlbum = german ? "Frühes Licht" : "Early Light";
    const QString secondTitle = german ? "Seite B" : "Side B";

    // The deck plays the counter signal at real time from before the program starts to its end.
    m_feeder = std::make_unique<PipeFeeder>(m_deck->source->fifo, kRate * kFrameBytes, kFrameBytes,
                                            1.0, std::uint64_t{kRate} * 600);
    m_feeder->Start();
    LeaveAnUnfinishedRecording();
    const QString recoveredPrefix = Expected(StringId::kRecoveredAlbum).section('%', 0, 0);
    QVERIFY(!recoveredPrefix.isEmpty());

    ProgramHooks hooks;
    hooks.programFolder = QStringLiteral(ORLAQUIN_PROGRAM_DIR);
    hooks.instanceFolder = m_deck->home->Root() + "/instance";
    hooks.started = [&](QWidget& mainWindow) {
      QCOMPARE(mainWindow.windowTitle(), QStringLiteral("Orlaquin"));
      QVERIFY(!mainWindow.isVisible());
      m_driver = std::make_unique<test::PageDriver>(240000);
      // The offer of the killed recording, before the first page: Yes saves it.
      m_driver->OnBox([this](QMessageBox* box) {
        QVERIFY2(box->text().contains(Expected(200).section('%', 0, 0).trimmed()),
                 qPrintable(box->text()));
        Screenshot(*box, "unfinished-recording");
        Click(box->button(QMessageBox::Yes));
      });
      Connect();
      GetReady(false, "start-record");
      // Three tracks: "new track" after one and after two seconds.
      m_driver->On(kRecording, [this](CWizardDlg& page) {
        WaitForTime(page, "00:00:01");
        Click(page.Control<QAbstractButton>(CWizRecordingDlg::kNewTrackButton));
        QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTrackText)->text(), QString("2"));
        WaitForTime(page, "00:00:02");
        Click(page.Control<QAbstractButton>(CWizRecordingDlg::kNewTrackButton));
        QTRY_COMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTrackText)->text(), QString("3"));
        WaitForTime(page, "00:00:03");
        QTRY_VERIFY_WITH_TIMEOUT(
            page.Control<CVuMeters>(CWizardDlg::kMeterWindowId)->Levels()[0] > -3.0f, 10000);
        Screenshot(page, "recording");
        Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
      });
      m_driver->On(kTagMultiple, [this, artist, firstAlbum, titles](CWizardDlg& page) {
        Type(page, CWizTagMultiple::kArtist, artist);
        Type(page, CWizTagMultiple::kAlbum, firstAlbum);
        for (int i = 0; i < 3; ++i) Type(page, CWizTagMultiple::kFirstTitle + i, titles[i]);
        QVERIFY(!page.Control<QLineEdit>(CWizTagMultiple::kFirstTitle + 3)->isEnabled());
        Screenshot(page, "tag-multiple");
        Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
      });
      Export("exporting");
      m_driver->On(kFinished, [this](CWizardDlg& page) {
        Screenshot(page, "finished");
        Click(page.Control<QAbstractButton>(
            CWizFinishedDlg::kRecordAgain));  // "Record Something Else"
      });
      // The second recording with automatic splitting.
      GetReady(true, "start-record-again");
      m_driver->On(kRecording, [this](CWizardDlg& page) {
        QCOMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTrackText)->text(),
                 Expected(StringId::kAutomatic));
        QVERIFY(!page.Control<QAbstractButton>(CWizRecordingDlg::kNewTrackButton)->isVisible());
        WaitForTime(page, "00:00:02");
        Screenshot(page, "recording-automatic");
        Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
      });
      // Split automatically: its cuts are shown before it is cut; Enter accepts them.
      m_driver->On(kReview, [this](CWizardDlg& page) {
        QVERIFY(page.Control<QWidget>(CWizReviewDlg::kOverview)->isVisible());
        Screenshot(page, "review");
        test::Key(Qt::Key_Return);
      });
      m_driver->On(kTagSingle, [this, artist, secondAlbum, secondTitle](CWizardDlg& page) {
        Type(page, CWizTagSingle::kArtist, artist);
        Type(page, CWizTagSingle::kAlbum, secondAlbum);
        Type(page, CWizTagSingle::kTitle, secondTitle);
        Screenshot(page, "tag-single");
        test::Key(Qt::Key_Return);
      });
      Export("exporting-again");
      m_driver->On(kFinished, [this](CWizardDlg& page) {
        Screenshot(page, "finished-again");
        Click(page.Control<QAbstractButton>(CWizFinishedDlg::kCloseProgram));  // "Close Orlaquin"
      });
    };
    test::DriverReport seen;
    hooks.ending = [&] {
      m_feeder->Stop();
      seen.Take(m_driver);
    };

    char name[] = "orlaquin";
    char* argv[] = {name, nullptr};
    QCOMPARE(RunProgram(1, argv, hooks), 0);
    QVERIFY(!m_driver);
    QVERIFY2(seen.allDone, qPrintable(seen.Failure()));
    QCOMPARE(seen.shown,
             (std::vector<int>{kConnect, kSelectDevice, kTapeSelect, kStartRecord, kRecording,
                               kTagMultiple, kExporting, kFinished, kStartRecord, kRecording,
                               kReview, kTagSingle, kExporting, kFinished}));

    // Two album folders, the typed names, the signal bit-exact: the three tracks of the first
    // recording continue one another, the second recording is one run of the signal.
    const fs::path first = (artist + ' ' + firstAlbum).toStdString();
    const fs::path second = (artist + ' ' + secondAlbum).toStdString();
    std::vector<fs::path> files;
    fs::path recovered;
    for (const auto& entry : fs::recursive_directory_iterator(m_exportFolder)) {
      if (!entry.is_regular_file()) continue;
      const fs::path file = fs::relative(entry.path(), m_exportFolder);
      if (QString::fromStdString(file.begin()->string()).startsWith(recoveredPrefix)) {
        QVERIFY2(recovered.empty(), "more than one track was recovered");
        recovered = entry.path();
      } else {
        files.push_back(file);
      }
    }
    std::sort(files.begin(), files.end());
    std::vector<fs::path> expected = {
        first / (titles[0].toStdString() + ".wav"), first / (titles[1].toStdString() + ".wav"),
        first / (titles[2].toStdString() + ".wav"), second / (secondTitle.toStdString() + ".wav")};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(files, expected);

    std::vector<std::uint8_t> recorded;
    for (const QString& title : titles) {
      const std::vector<std::uint8_t> track = Track(first, title);
      // Each track holds about a second of the signal (the presses came a second apart).
      QVERIFY2(track.size() >= kRate * kFrameBytes / 2,
               qPrintable(QStringLiteral("%1: %2 bytes").arg(title).arg(track.size())));
      recorded.insert(recorded.end(), track.begin(), track.end());
    }
    const std::optional<std::uint64_t> firstStart = CounterRun(recorded);
    QVERIFY2(firstStart, "the first album does not hold the fed signal unchanged");
    const std::vector<std::uint8_t> side = Track(second, secondTitle);
    QVERIFY(side.size() >= std::size_t{kRate} * kFrameBytes);
    const std::optional<std::uint64_t> secondStart = CounterRun(side);
    QVERIFY2(secondStart, "the second album does not hold the fed signal unchanged");
    QVERIFY(*secondStart > *firstStart + recorded.size() / kFrameBytes);
    // The killed recording: saved as one track, the signal unbroken up to a moment before the
    // kill, and before everything the program recorded.
    QVERIFY2(!recovered.empty(), "the unfinished recording was not saved");
    const std::vector<std::uint8_t> saved = testing::ReadWaveData(recovered);
    QVERIFY(saved.size() >= std::size_t{kRate} * kFrameBytes / 2);
    const std::optional<std::uint64_t> savedStart = CounterRun(saved);
    QVERIFY2(savedStart, "the saved recording does not hold the fed signal unchanged");
    QVERIFY(*savedStart + saved.size() / kFrameBytes <= *firstStart);

    // Nothing of either recording is left behind.
    const QString recordings = QString::fromStdString(RecordingsFolder());
    QVERIFY(!recordings.isEmpty());
    QVERIFY2(QDir(recordings).isEmpty(), qPrintable(QDir(recordings).entryList().join(' ')));
  }
};

}  // namespace
}  // namespace orlaquin

QTEST_APPLESS_MAIN(orlaquin::ProgramEndToEndTest)
#include "program_e2e_test.moc"

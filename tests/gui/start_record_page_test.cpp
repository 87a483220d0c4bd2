// SPDX-License-Identifier: GPL-3.0-or-later
// The start-record page: the gain scroll bar and every way of moving it, the split option, the
// remove-clicks option of a turntable, the meters fed from the recorder, the mono check of the
// first display, and the note of a sound server that resamples.

#include <QCheckBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QtTest>

#include "devices/mono_check.h"
#include "platform/pulse_sound_services.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "tests/gui/page_driving.h"
#include "tests/support/fake_sound_services.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scripted_wizard.h"
#include "tests/support/text_fit.h"
#include "ui/qv_static.h"
#include "wizard/mono_warning.h"
#include "wizard/wiz_start_record_dlg.h"

namespace orlaquin {
namespace {

using test::Click;
using test::Key;
using test::Run;

// Where a part of the scroll bar lies (arrows, page areas, thumb), as its style draws it.
QPoint PartOf(QScrollBar* bar, QStyle::SubControl part) {
  struct Access : QScrollBar {
    static void Options(const QScrollBar* b, QStyleOptionSlider* o) {
      (b->*(&Access::initStyleOption))(o);
    }
  };
  QStyleOptionSlider options;
  Access::Options(bar, &options);
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &options, part, bar).center();
}

void ClickPart(QScrollBar* bar, QStyle::SubControl part, int times = 1) {
  for (int i = 0; i < times; ++i) QTest::mouseClick(bar, Qt::LeftButton, {}, PartOf(bar, part));
}

QString GainText(CWizStartRecordDlg& page) {
  return page.Control<CQvStatic>(CWizStartRecordDlg::kGainText)->text();
}

QScrollBar* GainBar(CWizStartRecordDlg& page) {
  return page.Control<QScrollBar>(CWizStartRecordDlg::kGainBar);
}

QCheckBox* RemoveClicksBox(CWizStartRecordDlg& page) {
  return page.Control<QCheckBox>(CWizStartRecordDlg::kRemoveClicksBox);
}

}  // namespace

class StartRecordPageTest : public QObject {
  Q_OBJECT

 private:
  test::Log m_log;
  test::RecordingRecorder m_recorder{m_log, {}};

 private slots:
  void init() {
    g_lastPageRect = QRect();
    m_recorder.gains.clear();
    m_recorder.levelsResult = E_FAIL;
  }

  void firstDisplay() {
    CWizStartRecordDlg page;
    page.SetRecorder(&m_recorder);
    Run(page, [&page] {
      QScrollBar* bar = GainBar(page);
      QCOMPARE(bar->minimum(), -30);
      QCOMPARE(bar->maximum(), 90);
      QCOMPARE(bar->value(), 60);  // three quarters down from +9.0 to -3.0
      QCOMPARE(bar->geometry(), QRect(674, 172, 15, 117));
      QCOMPARE(GainText(page), QString("+0.0"));
      auto* split = page.Control<QCheckBox>(CWizStartRecordDlg::kSplitBox);
      QVERIFY(split->isChecked());
      QCOMPARE(split->accessibleName(), QString("Split recording into tracks"));
      QCOMPARE(bar->accessibleName(), QString("Record gain"));
      auto* record = page.Control<CQvButton>(CWizardDlg::kNextButtonId);
      QCOMPARE(record->text(), QString("record"));
      QCOMPARE(record->TextColor(), QColor(127, 0, 0));
      QVERIFY(page.Control<CVuMeters>(CWizardDlg::kMeterWindowId));
      // Tab order: split option, gain, record, back, close.
      QCOMPARE(QApplication::focusWidget(), split);
      for (int id : {CWizStartRecordDlg::kGainBar, CWizardDlg::kNextButtonId,
                     CWizardDlg::kBackButtonId, CWizardDlg::kCloseButtonId}) {
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page.Control<QWidget>(id));
      }
      Key(Qt::Key_Escape);
    });
    QVERIFY(m_recorder.gains.empty());  // showing the page sends nothing
  }

  // 90 clicks on the upper arrow take 0 dB to +9.0; the 91st sends +9.0 again.
  void upperArrowUpToNineDecibels() {
    CWizStartRecordDlg page;
    page.SetRecorder(&m_recorder);
    Run(page, [&] {
      ClickPart(GainBar(page), QStyle::SC_ScrollBarSubLine, 90);
      QCOMPARE(GainText(page), QString("+9.0"));
      QCOMPARE(GainBar(page)->value(), -30);
      QCOMPARE(m_recorder.gains.size(), std::size_t{90});
      QCOMPARE(m_recorder.gains.back(), 9.0f);
      ClickPart(GainBar(page), QStyle::SC_ScrollBarSubLine);
      QCOMPARE(m_recorder.gains.size(), std::size_t{91});
      QCOMPARE(m_recorder.gains.back(), 9.0f);
      QCOMPARE(GainText(page), QString("+9.0"));
      Key(Qt::Key_Escape);
    });
    QCOMPARE(page.LevelTenths(), 90);
  }

  // Page down moves 1 dB but never below -3.0; the keys move the bar as the mouse does; the
  // gain is kept for the next display and not sent again then.
  void pageDownStopsAtMinusThree() {
    CWizStartRecordDlg page;
    page.SetRecorder(&m_recorder);
    Run(page, [&] {
      QScrollBar* bar = GainBar(page);
      bar->setFocus();
      for (int i = 0; i < 25; ++i) Key(Qt::Key_Down);
      QCOMPARE(GainText(page), QString("-2.5"));
      QCOMPARE(m_recorder.gains.back(), -2.5f);
      ClickPart(bar, QStyle::SC_ScrollBarAddPage);
      QCOMPARE(GainText(page), QString("-3.0"));
      QCOMPARE(m_recorder.gains.back(), -3.0f);
      Key(Qt::Key_Home);  // the top
      QCOMPARE(GainText(page), QString("+9.0"));
      ClickPart(bar, QStyle::SC_ScrollBarAddPage);
      QCOMPARE(GainText(page), QString("+8.0"));
      Key(Qt::Key_PageUp);
      QCOMPARE(GainText(page), QString("+9.0"));
      Key(Qt::Key_Escape);
    });
    const std::size_t sent = m_recorder.gains.size();
    Run(page, [&] {
      QCOMPARE(GainText(page), QString("+9.0"));
      QCOMPARE(GainBar(page)->value(), -30);
      Key(Qt::Key_Escape);
    });
    QCOMPARE(m_recorder.gains.size(), sent);
  }

  void thumbDraggedToTheBottom() {
    CWizStartRecordDlg page;
    page.SetRecorder(&m_recorder);
    Run(page, [&] {
      QScrollBar* bar = GainBar(page);
      const QPoint thumb = PartOf(bar, QStyle::SC_ScrollBarSlider);
      QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
      QTest::mouseMove(bar, thumb + QPoint(0, 10));
      QCOMPARE(m_recorder.gains.back(),
               static_cast<float>(-bar->value()) / 10.0f + 6.0f);  // tracked while moving
      QTest::mouseMove(bar, QPoint(thumb.x(), bar->height() + 40));
      QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(thumb.x(), bar->height() + 40));
      QCOMPARE(GainText(page), QString("-3.0"));
      QCOMPARE(bar->value(), 90);
      QCOMPARE(m_recorder.gains.back(), -3.0f);
      Key(Qt::Key_Escape);
    });
  }

  // Without a recorder the bar still moves and shows its value.
  void noRecorderStillScrolls() {
    CWizStartRecordDlg page;
    Run(page, [&] {
      ClickPart(GainBar(page), QStyle::SC_ScrollBarSubPage);
      QCOMPARE(GainText(page), QString("+1.0"));
      Key(Qt::Key_Escape);
    });
  }

  // The option is read back on back as on next, and shown as read.
  void splitOptionReadBackOnBack() {
    CWizStartRecordDlg page;
    QCOMPARE(Run(page,
                 [&] {
                   Key(Qt::Key_Space);  // the focused check box
                   QVERIFY(!page.Control<QCheckBox>(CWizStartRecordDlg::kSplitBox)->isChecked());
                   Click(page.Control<QAbstractButton>(CWizardDlg::kBackButtonId));
                 }),
             PageOutcome::Back);
    QVERIFY(!page.IsSplitEnabled());
    QCOMPARE(Run(page,
                 [&] {
                   QVERIFY(!page.Control<QCheckBox>(CWizStartRecordDlg::kSplitBox)->isChecked());
                   Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
                 }),
             PageOutcome::Next);
    QVERIFY(!page.IsSplitEnabled());
  }

  // A turntable is offered the option, beneath the split option and before the gain in the tab
  // order; a tape is not, and the hidden box takes no focus (firstDisplay).
  void removeClicksOfferedForATurntableOnly() {
    test::PrivateHome home;
    CWizStartRecordDlg page;
    page.SetTurntableSource(true);
    Run(page, [&page] {
      QCheckBox* box = RemoveClicksBox(page);
      QVERIFY(box->isVisible());
      QVERIFY(!box->isChecked());  // off until chosen
      QCOMPARE(box->accessibleName(), QString("Remove clicks"));
      QVERIFY(page.Control<QWidget>(CWizStartRecordDlg::kRemoveClicksCaption)->isVisible());
      for (int id :
           {CWizStartRecordDlg::kRemoveClicksBox, CWizStartRecordDlg::kGainBar, 1001, 1000, 2}) {
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page.Control<QWidget>(id));
      }
      Key(Qt::Key_Escape);
    });
    page.SetTurntableSource(false);
    Run(page, [&page] {
      QVERIFY(!RemoveClicksBox(page)->isVisible());
      QVERIFY(!page.Control<QWidget>(CWizStartRecordDlg::kRemoveClicksCaption)->isVisible());
      Key(Qt::Key_Escape);
    });
  }

  // Ticked and taken on with next, the choice is stored and the next run's page shows it ticked;
  // closing does not store, and a tape neither stores nor reads it as chosen.
  void removeClicksRemembered() {
    test::PrivateHome home;
    {
      CWizStartRecordDlg page;
      page.SetTurntableSource(true);
      QCOMPARE(Run(page,
                   [&page] {
                     RemoveClicksBox(page)->setFocus();
                     Key(Qt::Key_Space);
                     Click(page.Control<QAbstractButton>(1001));
                   }),
               PageOutcome::Next);
      QVERIFY(page.IsRemoveClicksEnabled());
      QVERIFY(LoadRemoveClicks());
    }
    CWizStartRecordDlg page;  // a new run
    page.SetTurntableSource(true);
    QCOMPARE(Run(page,
                 [&page] {
                   QVERIFY(RemoveClicksBox(page)->isChecked());
                   Click(RemoveClicksBox(page));
                   Key(Qt::Key_Escape);
                 }),
             PageOutcome::Close);
    QVERIFY(LoadRemoveClicks());
    page.SetTurntableSource(false);
    QCOMPARE(Run(page, [&page] { Click(page.Control<QAbstractButton>(1001)); }), PageOutcome::Next);
    QVERIFY(!page.IsRemoveClicksEnabled());
    QVERIFY(LoadRemoveClicks());
  }

  // Every 50 ms the recorder's levels reach the meters; a failing read leaves them.
  void metersShowTheRecordersLevels() {
    CWizStartRecordDlg page;
    page.SetRecorder(&m_recorder);
    Run(page, [&] {
      auto* meters = page.Control<CVuMeters>(CWizardDlg::kMeterWindowId);
      m_recorder.levels[0] = -6.5f;
      m_recorder.levels[1] = -12.0f;
      m_recorder.levels[2] = -3.0f;
      m_recorder.levels[3] = -9.0f;
      m_recorder.levelsResult = S_OK;
      QTRY_COMPARE(meters->Levels(), (std::array<float, 4>{-6.5f, -12.0f, -3.0f, -9.0f}));
      m_recorder.levelsResult = E_FAIL;
      m_recorder.levels[0] = 0.0f;
      const int calls = m_recorder.levelCalls;
      QTRY_VERIFY(m_recorder.levelCalls > calls + 2);
      QCOMPARE(meters->Levels()[0], -6.5f);
      Key(Qt::Key_Escape);
    });
  }

  // The note beneath the options comes with the server's rate only when the server runs at
  // another rate than the recording's; the server is asked at every display; one that cannot be
  // asked shows none. The note sits beneath the options, clear of the buttons and the meters.
  void resampleNoteOnlyWhenTheServerResamples() {
    testing::ScopedFakeSoundServices sound;
    const struct {
      const char* server;
      std::uint32_t rate;
      HRESULT result;
      const char* shown;  // null: no note
    } cases[] = {
        {"PulseAudio (on PipeWire 0.3.65)", 48000, S_OK, "runs at 48000 Hz"},
        {"PulseAudio (on PipeWire 0.3.65)", 44100, S_OK, nullptr},
        {"pulseaudio", 44100, S_OK, nullptr},
        {"pulseaudio", 96000, S_OK, "runs at 96000 Hz"},
        {"PulseAudio (on PipeWire 0.3.65)", 48000, E_FAIL, nullptr},
    };
    CWizStartRecordDlg page;  // one page, shown again for every case
    int asked = 0;
    for (const auto& c : cases) {
      sound->serverInfo = {c.server, c.rate};
      sound->getServerInfoResult = c.result;
      Run(page, [&page, &c] {
        auto* note = page.Control<CQvRichText>(CWizStartRecordDlg::kResampleNote);
        QCOMPARE(note->isVisible(), c.shown != nullptr);
        if (c.shown != nullptr) {
          const QString text = note->toPlainText();
          QVERIFY2(text.contains(c.shown), qPrintable(text));
          QVERIFY(!text.contains("%1"));
          QVERIFY(text.contains("44100 Hz"));
          const QRect options =
              page.Control<QWidget>(CWizStartRecordDlg::kRemoveClicksCaption)->geometry();
          const QRect back = page.Control<QWidget>(CWizardDlg::kBackButtonId)->geometry();
          const QRect meters = page.Control<QWidget>(CWizardDlg::kMeterWindowId)->geometry();
          QVERIFY(note->geometry().top() > options.bottom());
          QVERIFY(note->geometry().bottom() < back.top());
          QVERIFY(note->geometry().right() < meters.left());
          QCOMPARE(test::TextsThatDoNotFit(page), QStringList());
        }
        Key(Qt::Key_Escape);
      });
      QCOMPARE(sound->getServerInfoCalls, ++asked);
    }
  }

  // The same through a real server's PulseAudio service: PipeWire at its default 48000 Hz
  // resamples, PulseAudio and PipeWire at 44100 Hz do not.
  void resampleNoteFromARealServer_data() {
    QTest::addColumn<int>("graphRate");  // 0: PulseAudio
    QTest::newRow("PulseAudio") << 0;
    QTest::newRow("PipeWire44100") << 44100;
    QTest::newRow("PipeWire48000") << 48000;
  }
  void resampleNoteFromARealServer() {
    QFETCH(int, graphRate);
    const auto kind =
        graphRate == 0 ? testing::SoundServerKind::PulseAudio()
                       : testing::SoundServerKind::PipeWire(static_cast<std::uint32_t>(graphRate));
    if (const auto why = kind.Unavailable()) QSKIP(why->c_str());
    std::string error;
    const auto server = testing::PulseServer::Start(&error, kind);
    QVERIFY2(server, error.c_str());
    SetSoundServices(CreatePulseSoundServices());
    const auto restore = qScopeGuard([] { SetSoundServices(nullptr); });
    CWizStartRecordDlg page;
    Run(page, [&page, graphRate] {
      auto* note = page.Control<CQvRichText>(CWizStartRecordDlg::kResampleNote);
      QCOMPARE(note->isVisible(), graphRate == 48000);
      if (graphRate == 48000) QVERIFY(note->toPlainText().contains("runs at 48000 Hz"));
      Key(Qt::Key_Escape);
    });
  }

  void supportPageIsAWebAddress_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("opened");
    QTest::newRow("none") << QString() << "https://orlaquin.org/support";
    QTest::newRow("another web page") << "https://example.org/help?x=1"
                                      << "https://example.org/help?x=1";
    QTest::newRow("a local file") << "file:///etc/passwd"
                                  << "https://orlaquin.org/support";
    QTest::newRow("a program") << "/usr/bin/xterm"
                               << "https://orlaquin.org/support";
    QTest::newRow("mail") << "mailto:help@example.org"
                          << "https://orlaquin.org/support";
  }
  void supportPageIsAWebAddress() {
    QFETCH(QString, stored);
    QFETCH(QString, opened);
    test::PrivateHome home;
    if (!stored.isEmpty()) {
      QSettings profile(home.Config() + "/ORLQ/" + QCoreApplication::applicationName() + ".conf",
                        QSettings::IniFormat);
      profile.setValue("Settings/Support Page", stored);
    }
    QCOMPARE(SupportPageUrl(), QUrl(opened));
  }

  // The capture device is set to mono: the first tick warns. No leaves the page open and the
  // warning is not shown again in this run; Yes opens the support page and closes the page.
  void monoWarning() {
    testing::ScopedFakeSoundServices sound;
    sound->captureDevices = {
        testing::FakeSoundServices::MakeDevice("usbcodec", "USB Audio CODEC", 1)};
    SetCaptureEndpointName("USB Audio CODEC");
    test::ScopedDesktopShell shell;
    m_recorder.levelsResult = S_OK;

    CWizStartRecordDlg page;
    page.SetRecorder(&m_recorder);
    int warnings = 0;
    const auto answer = [&warnings](QMessageBox::StandardButton button) {
      test::WhenBoxIsUp([&warnings, button](QMessageBox* box) {
        ++warnings;
        QCOMPARE(box->text(), LoadString(StringId::kMonoWarning));
        QCOMPARE(box->windowTitle(), QString("Orlaquin"));
        QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));
        Click(box->button(button));
      });
    };
    answer(QMessageBox::No);
    QCOMPARE(Run(page,
                 [&] {
                   QTRY_COMPARE(warnings, 1);
                   QVERIFY(page.isVisible());
                   Click(page.Control<QAbstractButton>(CWizardDlg::kBackButtonId));
                 }),
             PageOutcome::Back);
    QCOMPARE(Run(page,
                 [&] {
                   const int calls = m_recorder.levelCalls;
                   QTRY_VERIFY(m_recorder.levelCalls > calls + 3);
                   QVERIFY(!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
                   Key(Qt::Key_Escape);
                 }),
             PageOutcome::Close);
    QCOMPARE(warnings, 1);
    QVERIFY(shell->opened.empty());

    CWizStartRecordDlg another;  // a new run
    answer(QMessageBox::Yes);
    QCOMPARE(Run(another, [] {}), PageOutcome::Close);
    QCOMPARE(warnings, 2);
    QCOMPARE(shell->opened, std::vector<QUrl>{QUrl("https://orlaquin.org/support")});
    SetCaptureEndpointName("");
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::StartRecordPageTest)
#include "start_record_page_test.moc"

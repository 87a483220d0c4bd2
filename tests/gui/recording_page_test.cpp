// SPDX-License-Identifier: GPL-3.0-or-later
// The recording page: the time and track fields as the recorder reports, the new-track button
// and its limit, automatic splitting, and the confirmation before the recording is abandoned
// (by close, Escape, the window's close or back).

#include <QPushButton>
#include <QtTest>

#include "res/string_table.h"
#include "tests/gui/page_driving.h"
#include "tests/support/scripted_wizard.h"
#include "ui/qv_static.h"
#include "wizard/wiz_recording_dlg.h"

namespace orlaquin {
namespace {

using test::Click;
using test::Key;
using test::Run;

QString TimeText(CWizRecordingDlg& page) {
  return page.Control<CQvStatic>(CWizRecordingDlg::kTimeText)->text();
}
QString TrackText(CWizRecordingDlg& page) {
  return page.Control<CQvStatic>(CWizRecordingDlg::kTrackText)->text();
}

}  // namespace

class RecordingPageTest : public QObject {
  Q_OBJECT

 private:
  test::Log m_log;
  test::RecordingRecorder m_recorder{m_log, {}};

  void Report(int seconds, int recording, int splits) {
    m_recorder.status.seconds = seconds;
    m_recorder.status.recording = recording;
    m_recorder.status.splits = splits;
  }

 private slots:
  void init() {
    g_lastPageRect = QRect();
    m_recorder.levelsResult = S_OK;
    m_recorder.statusResult = S_OK;
    m_recorder.newTrackCalls = 0;
    Report(0, 1, 0);
  }

  void elapsedText_data() {
    QTest::addColumn<unsigned>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0u << "00:00:00";
    QTest::newRow("1 h 2 min 5 s") << 3725u << "01:02:05";
    QTest::newRow("just under 100 h") << 359999u << "99:59:59";
    QTest::newRow("100 h") << 360000u << "100:00:00";
  }
  void elapsedText() {
    QFETCH(unsigned, seconds);
    QFETCH(QString, text);
    QCOMPARE(CWizRecordingDlg::ElapsedText(seconds), text);
  }

  // The layout's texts until the first tick, then what the recorder reports; a recording that
  // has stopped by itself reads "Recording Finished" (but not at 0 seconds).
  void fieldsFollowTheRecorder() {
    CWizRecordingDlg page;
    page.SetRecorder(&m_recorder);
    m_recorder.levelsResult = E_FAIL;  // no tick gets through yet
    Run(page, [&] {
      QCOMPARE(TimeText(page), QString("0:00:00"));
      QCOMPARE(TrackText(page), QString("1"));
      QCOMPARE(page.Control<CQvStatic>(CWizRecordingDlg::kTimeText)->accessibleName(),
               QString("recording time:"));
      QCOMPARE(page.Control<QWidget>(CWizRecordingDlg::kNewTrackButton)->geometry(),
               QRect(447, 234, 180, 60));
      QVERIFY(page.Control<QWidget>(CWizRecordingDlg::kNewTrackButton)->isVisible());
      Report(3725, 1, 2);
      m_recorder.levelsResult = S_OK;
      QTRY_COMPARE(TimeText(page), QString("01:02:05"));
      QCOMPARE(TrackText(page), QString("3"));
      Report(0, 0, 2);
      QTRY_COMPARE(TimeText(page), QString("00:00:00"));
      Report(3726, 0, 2);
      QTRY_COMPARE(TimeText(page), LoadString(StringId::kRecordingFinished));
      // A failing level read skips the whole tick.
      m_recorder.levelsResult = E_FAIL;
      Report(5, 1, 7);
      const int calls = m_recorder.levelCalls;
      QTRY_VERIFY(m_recorder.levelCalls > calls + 2);
      QCOMPARE(TrackText(page), QString("3"));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
  }

  // With 39 split points the field reads 40 and the button does nothing; below, each press
  // asks the recorder for a new track, by mouse or by Space.
  void newTrackStopsAtForty() {
    CWizRecordingDlg page;
    page.SetRecorder(&m_recorder);
    Run(page, [&] {
      auto* button = page.Control<QAbstractButton>(CWizRecordingDlg::kNewTrackButton);
      Report(10, 1, 38);
      QTRY_COMPARE(TrackText(page), QString("39"));
      Click(button);
      QCOMPARE(m_recorder.newTrackCalls, 1);
      button->setFocus();
      Key(Qt::Key_Space);
      QCOMPARE(m_recorder.newTrackCalls, 2);
      Report(11, 1, 39);
      QTRY_COMPARE(TrackText(page), QString("40"));
      Click(button);
      Key(Qt::Key_Space);
      QCOMPARE(m_recorder.newTrackCalls, 2);
      Key(Qt::Key_Return);
    });
  }

  void automaticSplittingHidesTheButton() {
    CWizRecordingDlg page;
    page.SetRecorder(&m_recorder);
    page.SetAutoSplit(true);
    Run(page, [&] {
      QCOMPARE(TrackText(page), QString("Automatic"));
      QVERIFY(!page.Control<QWidget>(CWizRecordingDlg::kNewTrackButton)->isVisible());
      Report(42, 1, 3);
      QTRY_COMPARE(TimeText(page), QString("00:00:42"));
      QCOMPARE(TrackText(page), QString("Automatic"));
      test::WhenBoxIsUp([](QMessageBox* box) { Click(box->button(QMessageBox::Yes)); });
      Click(page.Control<QAbstractButton>(CWizardDlg::kBackButtonId));
    });
    page.SetAutoSplit(false);
    Run(page, [&] {
      QVERIFY(page.Control<QWidget>(CWizRecordingDlg::kNewTrackButton)->isVisible());
      QTRY_COMPARE(TrackText(page), QString("4"));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
  }

  // Escape, the close button, the window's close (Alt+F4) and back each ask first, with No as
  // the default answer: Enter, Space and Escape on the box all keep the page and the recording.
  // Yes then ends the page with close or back.
  void leavingIsConfirmedAndNoIsTheDefault_data() {
    QTest::addColumn<int>("leave");
    QTest::addColumn<int>("answerKey");
    QTest::addColumn<int>("question");
    QTest::addColumn<int>("outcome");
    const int close = int(PageOutcome::Close);
    const int back = int(PageOutcome::Back);
    QTest::newRow("Escape, then Enter")
        << int(test::Leave::Escape) << int(Qt::Key_Return) << StringId::kQuitRecording << close;
    QTest::newRow("Escape, then Space")
        << int(test::Leave::Escape) << int(Qt::Key_Space) << StringId::kQuitRecording << close;
    QTest::newRow("Escape, then Escape")
        << int(test::Leave::Escape) << int(Qt::Key_Escape) << StringId::kQuitRecording << close;
    QTest::newRow("close button, then Enter")
        << int(test::Leave::CloseButton) << int(Qt::Key_Return) << StringId::kQuitRecording
        << close;
    QTest::newRow("Alt+F4, then Enter") << int(test::Leave::WindowClose) << int(Qt::Key_Return)
                                        << StringId::kQuitRecording << close;
    QTest::newRow("back, then Enter")
        << int(test::Leave::Back) << int(Qt::Key_Return) << StringId::kDiscardRecording << back;
    QTest::newRow("back, then Space")
        << int(test::Leave::Back) << int(Qt::Key_Space) << StringId::kDiscardRecording << back;
    // Someone typing when the box comes up: the letter of Yes alone does not answer it, and
    // Enter then answers No.
    QTest::newRow("Escape, then y, Enter")
        << int(test::Leave::Escape) << int(Qt::Key_Y) << StringId::kQuitRecording << close;
    QTest::newRow("back, then y, Enter")
        << int(test::Leave::Back) << int(Qt::Key_Y) << StringId::kDiscardRecording << back;
  }
  void leavingIsConfirmedAndNoIsTheDefault() {
    QFETCH(int, leave);
    QFETCH(int, answerKey);
    QFETCH(int, question);
    QFETCH(int, outcome);
    CWizRecordingDlg page;
    page.SetRecorder(&m_recorder);
    int asked = 0;
    const auto answer = [&](const std::function<void(QMessageBox*)>& act) {
      test::WhenBoxIsUp([&, act](QMessageBox* box) {
        ++asked;
        QCOMPARE(box->text(), LoadString(question));
        QCOMPARE(box->windowTitle(), QString("Orlaquin"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->parentWidget(), &page);  // owned by the page, so it opens on it
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        act(box);
      });
    };
    const PageOutcome ended = Run(page, [&] {
      Report(45, 1, 0);
      QTRY_COMPARE(TimeText(page), QString("00:00:45"));
      answer([answerKey](QMessageBox* box) {
        if (answerKey == Qt::Key_Y) {
          test::LetterLeavesBoxUp(box, Qt::Key_Y);
          test::KeyOnBox(box, Qt::Key_Return);
        } else {
          test::KeyOnBox(box, Qt::Key(answerKey));
        }
      });
      test::LeavePage(page, test::Leave(leave));
      QTRY_COMPARE(asked, 1);
      QVERIFY(page.isVisible());
      // Still ticking: the recording goes on.
      Report(77, 1, 0);
      QTRY_COMPARE(TimeText(page), QString("00:01:17"));
      answer([](QMessageBox* box) { Click(box->button(QMessageBox::Yes)); });
      test::LeavePage(page, test::Leave(leave));
    });
    QCOMPARE(int(ended), outcome);
    QCOMPARE(asked, 2);
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::RecordingPageTest)
#include "recording_page_test.moc"

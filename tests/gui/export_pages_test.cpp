// SPDX-License-Identifier: GPL-3.0-or-later
// The exporting page over a real progress status, and the finished page: its three buttons,
// the choice it keeps, the save location and the links of its note.

#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "export/progress_status.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "tests/gui/page_driving.h"
#include "tests/support/language_bundle.h"
#include "tests/support/private_home.h"
#include "wizard/wiz_exporting_dlg.h"
#include "wizard/wiz_finished_dlg.h"

namespace orlaquin {
namespace {

using test::Click;
using test::Key;
using test::Run;

QProgressBar* Bar(CWizardDlg& page) {
  return page.Control<QProgressBar>(CWizExportingDlg::kProgressBar);
}

ComPtr<CProgressStatus> NewStatus() { return ComPtr<CProgressStatus>::Make(); }

// Where the link to `href` lies in a text control, in its viewport's coordinates.
QPoint LinkPosition(CQvRichText* text, const QString& href) {
  for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().anchorHref() != href) continue;
      QTextCursor cursor(text->document());
      cursor.setPosition(fragment.position() + 1);
      return text->cursorRect(cursor).center();
    }
  }
  return {};
}

}  // namespace

class ExportPagesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { g_lastPageRect = QRect(); }

  // The bar follows the status (0.5 is 128 of 256) and the page ends with next once the status
  // has finished.
  void exportingFollowsTheStatus() {
    CWizExportingDlg page;
    const ComPtr<CProgressStatus> status = NewStatus();
    page.SetProgressStatus(status.Get());
    QCOMPARE(status->RefCount(), 2u);  // the page holds its own reference
    QCOMPARE(Run(page,
                 [&] {
                   QCOMPARE(Bar(page)->maximum(), 256);
                   QCOMPARE(Bar(page)->geometry(), QRect(93, 232, 612, 23));
                   QCOMPARE(Bar(page)->accessibleName(), QString("Export progress"));
                   status->SetProgress(0.5f);
                   QTRY_COMPARE(Bar(page)->value(), 128);
                   QVERIFY(test::SaveScreenshot(&page, "exporting-half"));
                   status->SetProgress(1.0f);
                   QTRY_COMPARE(Bar(page)->value(), 256);
                   status->SetFinished();
                 }),
             PageOutcome::Next);
    page.SetProgressStatus(nullptr);
    QCOMPARE(status->RefCount(), 1u);
  }

  // A status that has already ended, well or not, ends the page at its first tick.
  void endedStatusEndsThePageAtOnce_data() {
    QTest::addColumn<bool>("failed");
    QTest::newRow("finished") << false;
    QTest::newRow("failed") << true;
  }
  void endedStatusEndsThePageAtOnce() {
    QFETCH(bool, failed);
    CWizExportingDlg page;
    const ComPtr<CProgressStatus> status = NewStatus();
    if (failed) status->SetError(E_FAIL);
    status->SetFinished();
    page.SetProgressStatus(status.Get());
    QCOMPARE(Run(page, [] {}), PageOutcome::Next);
  }

  // Enter ends the page with 1 and close with 2 at once, while the export still runs.
  void keysEndThePageWhileTheExportRuns() {
    CWizExportingDlg page;
    const ComPtr<CProgressStatus> status = NewStatus();
    page.SetProgressStatus(status.Get());
    QCOMPARE(Run(page, [] { Key(Qt::Key_Enter); }), PageOutcome::Ok);
    QCOMPARE(Run(page,
                 [&] {
                   status->SetProgress(0.25f);
                   QTRY_COMPARE(Bar(page)->value(), 64);  // polled, still up
                   Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId));
                 }),
             PageOutcome::Close);
    QCOMPARE(status->GetState(), S_FALSE);
  }

  void finishedPageButtons() {
    test::PrivateHome home;
    const QString folder = home.Root() + "/Albums";
    SaveExportFolder(folder);
    test::ScopedDesktopShell shell;
    CWizFinishedDlg page;
    QVERIFY(page.WantsRecordAgain());
    // First display: Enter means record something else.
    QCOMPARE(Run(page,
                 [&] {
                   auto* recordAgain = page.Control<CQvButton>(CWizFinishedDlg::kRecordAgain);
                   QCOMPARE(recordAgain->text(), QString("Record Something Else"));
                   QCOMPARE(recordAgain->geometry(), QRect(54, 250, 225, 33));
                   QCOMPARE(recordAgain->TextColor(), QColor(255, 0, 0));
                   QCOMPARE(QApplication::focusWidget(), recordAgain);
                   QCOMPARE(page.Control<CQvRichText>(CWizFinishedDlg::kHeading)->toPlainText(),
                            QString("recording complete"));
                   Key(Qt::Key_Return);
                 }),
             PageOutcome::Ok);
    QVERIFY(page.WantsRecordAgain());

    // "Open Save Location" opens the export folder and keeps the page; "Close Orlaquin" ends it
    // with next and no new recording.
    QCOMPARE(Run(page,
                 [&] {
                   Click(page.Control<QAbstractButton>(CWizFinishedDlg::kOpenSaveLocation));
                   QVERIFY(page.isVisible());
                   QCOMPARE(QApplication::focusWidget(),
                            page.Control<QWidget>(CWizFinishedDlg::kOpenSaveLocation));
                   Key(Qt::Key_Space);
                   QVERIFY(page.isVisible());
                   Key(Qt::Key_Tab);
                   QCOMPARE(QApplication::focusWidget(),
                            page.Control<QWidget>(CWizFinishedDlg::kCloseProgram));
                   Key(Qt::Key_Space);
                 }),
             PageOutcome::Next);
    QCOMPARE(shell->opened, std::vector<QUrl>(2, QUrl::fromLocalFile(folder)));
    QVERIFY(QFileInfo(folder).isDir());  // made when missing
    QVERIFY(!page.WantsRecordAgain());

    // The choice is kept: Enter on the next display still means no.
    QCOMPARE(Run(page, [] { Key(Qt::Key_Enter); }), PageOutcome::Ok);
    QVERIFY(!page.WantsRecordAgain());
    QCOMPARE(
        Run(page, [&] { Click(page.Control<QAbstractButton>(CWizFinishedDlg::kRecordAgain)); }),
        PageOutcome::Next);
    QVERIFY(page.WantsRecordAgain());
    QCOMPARE(Run(page, [&] { Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId)); }),
             PageOutcome::Close);
  }

  // After a failed export that was not tried again the page says that the tracks were not
  // exported and where they are kept, never that the recording is complete; the next display
  // after a good export says complete again, with the note back in its place.
  void finishedPageAfterAFailedExport_data() {
    QTest::addColumn<QString>("keptIn");
    QTest::addColumn<QString>("title");
    QTest::newRow("exported") << QString() << "recording complete";
    QTest::newRow("kept") << "/home/listener/.local/state/orlaquin/recordings/run-3"
                          << "export not finished";
  }
  void finishedPageAfterAFailedExport() {
    QFETCH(QString, keptIn);
    QFETCH(QString, title);
    CWizFinishedDlg page;
    for (const QString& folder : {QString("/elsewhere/run-1"), keptIn}) {
      page.SetTracksKeptIn(folder);
      Run(page, [&] {
        const QString shownTitle =
            page.Control<CQvRichText>(CWizFinishedDlg::kHeading)->toPlainText();
        const QString note = page.Control<CQvRichText>(CWizFinishedDlg::kNote)->toPlainText();
        if (folder.isEmpty()) {
          QCOMPARE(shownTitle, title);
          QVERIFY(note.trimmed().isEmpty());
          QCOMPARE(page.Control<QWidget>(CWizFinishedDlg::kNote)->geometry(),
                   QRect(56, 80, 600, 68));
        } else {
          QCOMPARE(shownTitle, QString("export not finished"));
          QVERIFY2(note.startsWith("Your tracks were not exported. They are kept in the folder\n" +
                                   folder + "\n"),
                   qPrintable(note));
          QVERIFY(!note.contains("%1"));
        }
        QCOMPARE(page.Control<CQvRichText>(CWizFinishedDlg::kQuestion)->toPlainText(),
                 QString("What would you like to do now?"));
        Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId));
      });
    }
  }

  // The note of a language bundle may hold links: web and mail links open in the user's
  // applications, by mouse or by Tab and Enter; anything else is never handed on.
  void noteLinksOpenOnlyOnTheWeb() {
    QTemporaryDir folder;
    const QString bundle = test::BuildResourceBundle(
        folder.path(),
        {{"rtf/249.html",
          "<p><a href=\"https://example.org/manual\">manual</a> "
          "<a href=\"file:///etc/passwd\">file</a> <a href=\"/usr/bin/xterm\">program</a> "
          "<a href=\"mailto:help@example.org\">mail</a></p>"}});
    if (bundle.isEmpty()) QSKIP("Qt's resource compiler is not available");
    QVERIFY(RegisterLanguageBundle(bundle));
    test::ScopedDesktopShell shell;
    CWizFinishedDlg page;
    Run(page, [&] {
      auto* note = page.Control<CQvRichText>(CWizFinishedDlg::kNote);
      for (const char* href :
           {"https://example.org/manual", "file:///etc/passwd", "/usr/bin/xterm"}) {
        const QPoint at = LinkPosition(note, href);
        QVERIFY(!at.isNull());
        QTest::mouseClick(note->viewport(), Qt::LeftButton, {}, at);
      }
      QVERIFY(page.isVisible());
      // The note takes the focus after the buttons; Tab moves through its links.
      note->setFocus(Qt::TabFocusReason);
      for (int i = 0; i < 4; ++i) Key(Qt::Key_Tab);
      Key(Qt::Key_Return);
      QVERIFY(page.isVisible());
      Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId));
    });
    QVERIFY(UnregisterLanguageBundle(bundle));
    QCOMPARE(shell->opened, (std::vector<QUrl>{QUrl("https://example.org/manual"),
                                               QUrl("mailto:help@example.org")}));
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::ExportPagesTest)
#include "export_pages_test.moc"

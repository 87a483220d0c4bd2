// SPDX-License-Identifier: GPL-3.0-or-later
// The connect, source and tape pages: texts, the choices they keep between showings, and the
// keyboard.

#include <QAccessible>
#include <QRadioButton>
#include <QtTest>

#include "tests/gui/page_driving.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wiz_select_device_dlg.h"
#include "wizard/wiz_tape_select_dlg.h"

namespace orlaquin {

using test::Click;
using test::Key;
using test::Run;

// Drives three wizard pages through Run: each lambda runs while the page is up and must end it
// with a key or a click, and the PageOutcome that Run returns is compared. A page object is run
// several times to check what it keeps between showings.
class SourcePagesTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls init before every test slot, so each slot starts with g_lastPageRect empty rather
  // than one left by the previous slot's page.
  void init() { g_lastPageRect = QRect(); }

  void connectPageShowsItsTextsAndHasNoBackButton() {
    CWizConnectDlg page;
    QCOMPARE(Run(page,
                 [&page] {
                   QCOMPARE(page.Control<CQvRichText>(CWizConnectDlg::kHeading)->toPlainText(),
                            QString("step 1: get connected"));
                   QVERIFY(page.Control<CQvRichText>(CWizConnectDlg::kIntro)
                               ->toPlainText()
                               .startsWith("Welcome"));
                   // This page has no back button, so Control returns null for that id and the
                   // pointer itself is checked.
                   QVERIFY(!page.Control<QWidget>(CWizardDlg::kBackButtonId));
                   // Focus starts on next, so the Return key below acts on it; this page reports
                   // Ok for that, not Next.
                   QCOMPARE(QApplication::focusWidget(),
                            page.Control<QWidget>(CWizardDlg::kNextButtonId));
                   Key(Qt::Key_Return);
                 }),
             PageOutcome::Ok);
  }

  // First shown with the turntable checked; the choice is read back on next and shown again.
  void sourcePageKeepsTheChoice() {
    CWizSelectDeviceDlg page;
    QCOMPARE(Run(page,
                 [&page] {
                   auto* turntable = page.Control<QRadioButton>(CWizSelectDeviceDlg::kTurntable);
                   auto* tape = page.Control<QRadioButton>(CWizSelectDeviceDlg::kTapePlayer);
                   QVERIFY(turntable->isChecked());
                   QVERIFY(!tape->isChecked());
                   QCOMPARE(turntable->accessibleName(), QString("TURNTABLE"));
                   QCOMPARE(tape->accessibleName(), QString("TAPE PLAYER"));
                   // Position and size are pinned in pixels: 15 by 16 at (276, 231).
                   QCOMPARE(turntable->geometry(), QRect(276, 231, 15, 16));
                   // Ending with next reads the choice back, so IsTapePlayer is false while the
                   // turntable stays checked.
                   Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
                 }),
             PageOutcome::Next);
    QVERIFY(!page.IsTapePlayer());

    // The keyboard: the arrow key moves the choice, Enter ends the page.
    QCOMPARE(
        Run(page,
            [&page] {
              QCOMPARE(QApplication::focusWidget(),
                       page.Control<QWidget>(CWizSelectDeviceDlg::kTurntable));
              // Down moves both the check and the focus from the turntable to the tape player; the
              // third showing finds the focus still there.
              Key(Qt::Key_Down);
              QVERIFY(page.Control<QRadioButton>(CWizSelectDeviceDlg::kTapePlayer)->isChecked());
              // Enter ends the page as Ok rather than Next, yet the new choice is still read back,
              // as the check after Run shows.
              Key(Qt::Key_Enter);
            }),
        PageOutcome::Ok);
    QVERIFY(page.IsTapePlayer());

    QCOMPARE(
        Run(page,
            [&page] {
              QVERIFY(page.Control<QRadioButton>(CWizSelectDeviceDlg::kTapePlayer)->isChecked());
              // The choice has the focus; Tab leaves the pair for the next button.
              QCOMPARE(QApplication::focusWidget(),
                       page.Control<QWidget>(CWizSelectDeviceDlg::kTapePlayer));
              Key(Qt::Key_Tab);
              QCOMPARE(QApplication::focusWidget(),
                       page.Control<QWidget>(CWizardDlg::kNextButtonId));
              // Escape ends the page as Close; the tape player choice made on the earlier showing
              // is still reported afterwards.
              Key(Qt::Key_Escape);
            }),
        PageOutcome::Close);
    QVERIFY(page.IsTapePlayer());
  }

  void tapePageKeepsChromeUntilNormalIsPressed() {
    CWizTapeSelectDlg page;
    // The buttons are fetched again inside each run instead of being looked up once before the
    // first Run.
    const auto buttons = [&page] {
      return std::pair{page.Control<CQvButton>(CWizTapeSelectDlg::kNormal),
                       page.Control<CQvButton>(CWizTapeSelectDlg::kChrome)};
    };
    QCOMPARE(Run(page,
                 [&] {
                   auto [normal, chrome] = buttons();
                   QVERIFY(normal->IsToggle() && chrome->IsToggle());
                   QVERIFY(normal->IsChecked());
                   QVERIFY(!chrome->IsChecked());
                   QCOMPARE(chrome->geometry(), QRect(422, 247, 111, 42));
                   QCOMPARE(chrome->TextColor(), QColor(255, 0, 0));
                   // Clicking chrome makes the pair act as one choice: chrome becomes checked,
                   // normal is unchecked, and chrome shows its Pressed image.
                   Click(chrome);
                   QVERIFY(chrome->IsChecked());
                   QVERIFY(!normal->IsChecked());
                   QCOMPARE(chrome->CurrentImage(), CQvButton::Image::Pressed);
                   // A screen reader hears which one is chosen.
                   QVERIFY(QAccessible::queryAccessibleInterface(chrome)->state().checked);
                   QVERIFY(!QAccessible::queryAccessibleInterface(normal)->state().checked);
                   Click(chrome);  // already checked: nothing changes
                   QVERIFY(chrome->IsChecked());
                   QVERIFY(!normal->IsChecked());
                   Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
                 }),
             PageOutcome::Next);
    QVERIFY(page.IsChrome());

    // Shown again: chrome still checked. Back keeps the choice.
    QCOMPARE(Run(page,
                 [&] {
                   auto [normal, chrome] = buttons();
                   QVERIFY(chrome->IsChecked());
                   QVERIFY(!normal->IsChecked());
                   // Back ends this showing, and IsChrome is still true afterwards.
                   Click(page.Control<QAbstractButton>(CWizardDlg::kBackButtonId));
                 }),
             PageOutcome::Back);
    QVERIFY(page.IsChrome());

    // Space on the focused "normal" button chooses it; Tab order: normal, chrome, next, back.
    QCOMPARE(Run(page,
                 [&] {
                   auto [normal, chrome] = buttons();
                   // On this showing focus starts on normal even though chrome is the checked one,
                   // so Space chooses normal.
                   QCOMPARE(QApplication::focusWidget(), normal);
                   Key(Qt::Key_Space);
                   QVERIFY(normal->IsChecked());
                   QVERIFY(!chrome->IsChecked());
                   Key(Qt::Key_Tab);
                   QCOMPARE(QApplication::focusWidget(), chrome);
                   Key(Qt::Key_Tab);
                   QCOMPARE(QApplication::focusWidget(),
                            page.Control<QWidget>(CWizardDlg::kNextButtonId));
                   // Space on the focused next button ends the page as Next, and IsChrome then
                   // reads false because normal was chosen.
                   Key(Qt::Key_Space);
                 }),
             PageOutcome::Next);
    QVERIFY(!page.IsChrome());
  }
};

}  // namespace orlaquin

// QTEST_MAIN creates the application and runs the private slots in order, calling init before
// each. The moc include is needed because this .cpp defines the Q_OBJECT class.
QTEST_MAIN(orlaquin::SourcePagesTest)
#include "source_pages_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The page base with real windows, keys and clicks: outcomes, reading the controls back, the
// window shape and skin scale, dragging and the place carried to the next page.

#include "wizard/wizard_dlg.h"

#include <QLineEdit>
#include <QtTest>
#include <functional>

#include "res/resource_ids.h"
#include "res/string_table.h"
#include "tests/gui/page_driving.h"
#include "wizard/wiz_tape_select_dlg.h"

namespace orlaquin {
namespace {

using test::Key;
using test::Run;

// A page with one field exchanged with `value`, a title text and the buttons asked for.
class TestPage : public CWizardDlg {
 public:
  // The test page's controls; it borrows the tape page's layout texts.
  static constexpr int kField = 1002;
  // Ids of the two controls the constructor adds; the tests reach them through Control<T>(id), as
  // they reach the base's buttons through its own ids.
  static constexpr int kHeading = 1049;

  // By default the page shows Next and Back over the panel-band background. pageWithoutBackButton
  // passes only next, or no buttons at all, and the meter test passes the meter bay.
  explicit TestPage(PageButtons buttons = {.next = true, .back = true},
                    int background = ImageId::kPanelBand)
      : CWizardDlg(CWizTapeSelectDlg::kTemplateId, buttons) {
    // Set in the constructor, so the background is in place before Run first shows the page.
    m_backgroundId = background;
    m_field = AddControl<QLineEdit>(kField, 40, 100, 200, 14);
    AddControl<CQvRichText>(kHeading, 32, 24, 400, 20);
  }

  // Exchanged with the field. The field is filled from it on display and copied back only when the
  // page reads its controls.
  QString value = "initial";
  // Counts the reads back, so a test can tell a confirming end (one read) from a cancel (none).
  int reads = 0;
  // Counts every call to OnCancel, including those that refuseCancel turns down.
  int cancels = 0;
  bool refuseCancel = false;
  bool withMeters = false;

 protected:
  // The base's initialisation runs first, so the heading and the meter window are there for the
  // calls that follow. Meters are created only when withMeters is set.
  void OnInitDialog() override {
    CWizardDlg::OnInitDialog();
    LoadText(kHeading, RichTextId::kStepConnect);
    if (withMeters) CreateLevelMeters();
  }
  // With save, the typed text goes into value. Without it, value goes into the field. That second
  // direction is why a page shown again shows what was last read back.
  void DoDataExchange(bool save) override {
    if (save) {
      value = m_field->text();
      ++reads;
    } else {
      m_field->setText(value);
    }
  }
  // The count is taken before the refusal check, so Escape, a window close and the Close button
  // each add one even when the page stays open.
  void OnCancel() override {
    ++cancels;
    if (!refuseCancel) CWizardDlg::OnCancel();
  }

 private:
  QLineEdit* m_field;
};

// Types into whichever widget has the focus. That must be a QLineEdit, or the check fails and
// nothing is typed. Clearing first makes the text replace "initial" instead of adding to it.
void Type(const QString& text) {
  auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(field);
  field->clear();
  QTest::keyClicks(field, text);
}

// The image is converted to RGB32 so that pixel() and qGray() read plain colours, whatever format
// grab() returned.
QImage Grab(QWidget& page) { return page.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

class WizardDlgTest : public QObject {
  Q_OBJECT

 private slots:
  // The page takes the last page's place and size from g_lastPageRect. Clearing it makes each test
  // open a page at its own default place.
  void init() { g_lastPageRect = QRect(); }

  // Enter ends the page with 1 after reading the controls back; Escape goes through the page's
  // cancel handling and reads nothing.
  void keys_data() {
    // Each row pairs a key with the outcome it must end the page with, and says whether the typed
    // text must have been read back.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("readsBack");
    QTest::newRow("return") << int(Qt::Key_Return) << int(PageOutcome::Ok) << true;
    QTest::newRow("enter") << int(Qt::Key_Enter) << int(PageOutcome::Ok) << true;
    QTest::newRow("escape") << int(Qt::Key_Escape) << int(PageOutcome::Close) << false;
  }
  // Run shows the page and plays the script while it is up. With Escape the outcome is Close,
  // value stays "initial", reads is 0 and cancels is 1.
  void keys() {
    QFETCH(int, key);
    QFETCH(int, outcome);
    QFETCH(bool, readsBack);
    TestPage page;
    const PageOutcome ended = Run(page, [key] {
      Type("typed");
      Key(Qt::Key(key));
    });
    QCOMPARE(int(ended), outcome);
    QCOMPARE(page.value, QString(readsBack ? "typed" : "initial"));
    QCOMPARE(page.reads, readsBack ? 1 : 0);
    QCOMPARE(page.cancels, readsBack ? 0 : 1);
  }

  void buttons_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("readsBack");
    QTest::newRow("next") << CWizardDlg::kNextButtonId << int(PageOutcome::Next) << true;
    QTest::newRow("back") << CWizardDlg::kBackButtonId << int(PageOutcome::Back) << true;
    QTest::newRow("close") << CWizardDlg::kCloseButtonId << int(PageOutcome::Close) << false;
  }
  // The second Run shows the same page object again. After "close", the field must show "initial",
  // because nothing was read back.
  void buttons() {
    QFETCH(int, id);
    QFETCH(int, outcome);
    QFETCH(bool, readsBack);
    TestPage page;
    const PageOutcome ended = Run(page, [&page, id] {
      Type("typed");
      QTest::mouseClick(page.Control<QAbstractButton>(id), Qt::LeftButton);
    });
    QCOMPARE(int(ended), outcome);
    QCOMPARE(page.value, QString(readsBack ? "typed" : "initial"));
    // Shown again, the page shows what was read back.
    QCOMPARE(Run(page,
                 [&page] {
                   QCOMPARE(page.Control<QLineEdit>(TestPage::kField)->text(), page.value);
                   Key(Qt::Key_Escape);
                 }),
             PageOutcome::Close);
  }

  // A window close goes through OnCancel once and ends the page with Close.
  void windowCloseGoesThroughCancel() {
    TestPage page;
    QCOMPARE(Run(page, [&page] { page.close(); }), PageOutcome::Close);
    QCOMPARE(page.cancels, 1);
  }

  // A page whose cancel handling declines (the recording page, answering No) stays open.
  void cancelHandlingMayKeepThePageOpen() {
    // Escape, the window's close and the Close button are all refused, giving three cancels. The
    // page stays up until Next ends it with Next.
    TestPage page;
    page.refuseCancel = true;
    QCOMPARE(Run(page,
                 [&page] {
                   Key(Qt::Key_Escape);
                   page.close();
                   QTest::mouseClick(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId),
                                     Qt::LeftButton);
                   QVERIFY(page.isVisible());
                   QTest::mouseClick(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId),
                                     Qt::LeftButton);
                 }),
             PageOutcome::Next);
    QCOMPARE(page.cancels, 3);
  }

  // The raw dialog result maps to an outcome: 1 is Ok, 2 is Close, 1000 is Back and 1001 is Next.
  // Any other value, 0 and 7 included, falls to Close.
  void resultsOfTheModalLoop_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("outcome");
    QTest::newRow("enter") << 1 << int(PageOutcome::Ok);
    QTest::newRow("close") << 2 << int(PageOutcome::Close);
    QTest::newRow("back") << 1000 << int(PageOutcome::Back);
    QTest::newRow("next") << 1001 << int(PageOutcome::Next);
    QTest::newRow("rejected elsewhere") << 0 << int(PageOutcome::Close);
    QTest::newRow("anything else") << 7 << int(PageOutcome::Close);
  }
  void resultsOfTheModalLoop() {
    QFETCH(int, result);
    QFETCH(int, outcome);
    QCOMPARE(int(CWizardDlg::OutcomeOf(result)), outcome);
  }

  // The page is frameless, 800 by 500, and masked by PageRegion. The field holds the focus at
  // first, and three Tabs visit Next, Back and Close in that order.
  void frameOfThePage() {
    TestPage page;
    Run(page, [&page] {
      QCOMPARE(page.windowTitle(), LoadString(StringId::kProductName));
      QVERIFY(!page.windowIcon().isNull());
      QVERIFY(page.windowFlags() & Qt::FramelessWindowHint);
      QCOMPARE(page.size(), QSize(800, 500));
      QCOMPARE(page.mask(), CWizardDlg::PageRegion(QSize(800, 500)));
      QCOMPARE(page.Control<QWidget>(CWizardDlg::kCloseButtonId)->geometry(),
               QRect(719, 37, 39, 39));
      QCOMPARE(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId)->text(),
               QString("Close"));  // its accessible name
      auto* next = page.Control<CQvButton>(CWizardDlg::kNextButtonId);
      auto* back = page.Control<CQvButton>(CWizardDlg::kBackButtonId);
      QCOMPARE(next->geometry(), QRect(639, 403, 129, 68));
      QCOMPARE(back->geometry(), QRect(501, 403, 129, 68));
      QCOMPARE(next->text(), QString("next"));
      QCOMPARE(back->text(), QString("back"));
      QCOMPARE(next->TextColor(), QColor(0, 127, 0));
      QCOMPARE(back->TextColor(), QColor(159, 159, 0));
      QCOMPARE(next->TextRect(), QRect(23, 35, 89, 22));
      QCOMPARE(next->CurrentImage(), CQvButton::Image::Normal);
      QVERIFY(next->font().bold());
      // The first field has the focus; the frame's buttons come last in the tab order.
      QCOMPARE(QApplication::focusWidget(), page.Control<QWidget>(TestPage::kField));
      for (QWidget* following : {static_cast<QWidget*>(next), static_cast<QWidget*>(back),
                                 page.Control<QWidget>(CWizardDlg::kCloseButtonId)}) {
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), following);
      }
      Key(Qt::Key_Escape);
    });
  }

  // Without back, there is no Back button. With no buttons asked for, Next is absent too, but the
  // Close button is always created.
  void pageWithoutBackButton() {
    TestPage page({.next = true});
    Run(page, [] { Key(Qt::Key_Escape); });
    QVERIFY(page.Control<QWidget>(CWizardDlg::kNextButtonId));
    QVERIFY(!page.Control<QWidget>(CWizardDlg::kBackButtonId));
    TestPage none(PageButtons{});
    Run(none, [] { Key(Qt::Key_Escape); });
    QVERIFY(!none.Control<QWidget>(CWizardDlg::kNextButtonId));
    QVERIFY(none.Control<QWidget>(CWizardDlg::kCloseButtonId));
  }

  // Rounded corners on circles of 87 pixels, the same at every corner.
  void windowShape_data() {
    // The cut-off corners reach 30 pixels along each edge but not 43: (0,30) and (30,0) lie
    // outside, while (0,43) and (43,0) lie inside. The same holds at all four corners.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    for (auto [x, y] : {std::pair{9, 9}, std::pair{790, 9}, std::pair{9, 490}, std::pair{790, 490},
                        std::pair{0, 0}, std::pair{799, 499}, std::pair{0, 30}, std::pair{30, 0}}) {
      QTest::addRow("outside %d,%d", x, y) << QPoint(x, y) << false;
    }
    for (auto [x, y] :
         {std::pair{15, 15}, std::pair{784, 15}, std::pair{15, 484}, std::pair{784, 484},
          std::pair{43, 0}, std::pair{756, 0}, std::pair{0, 43}, std::pair{799, 456},
          std::pair{400, 499}, std::pair{799, 250}, std::pair{400, 250}}) {
      QTest::addRow("inside %d,%d", x, y) << QPoint(x, y) << true;
    }
  }
  void windowShape() {
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    QCOMPARE(CWizardDlg::PageRegion(QSize(800, 500)).contains(point), inside);
  }

  // Up to 5 pixels off the 800-pixel design, the scale stays exactly 1.0. At 6 pixels it becomes
  // size/800, for example 806/800 = 1.0075 and 794/800 = 0.9925.
  void skinScaleThreshold_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("scale");
    QTest::newRow("design") << 800 << 1.0;
    QTest::newRow("5 px wider") << 805 << 1.0;
    QTest::newRow("5 px narrower") << 795 << 1.0;
    QTest::newRow("6 px wider") << 806 << 806.0 / 800;
    QTest::newRow("6 px narrower") << 794 << 794.0 / 800;
  }
  void skinScaleThreshold() {
    QFETCH(int, size);
    QFETCH(double, scale);
    QCOMPARE(CWizardDlg::SkinScale(size, 800), scale);
  }

  // Within 5 pixels the skin is drawn at its natural size, its dark outline at column 799; from
  // 6 pixels on it is stretched, and the outline moves to the window's last column.
  void backgroundNaturalOrStretched() {
    for (auto [width, height, stretched] :
         {std::tuple{805, 505, false}, std::tuple{806, 506, true}}) {
      // Each loop pass builds a fresh page, so the rectangle is cleared before each one.
      g_lastPageRect = QRect();  // else the page takes the last one's size
      TestPage page;
      page.resize(width, height);
      // The loop's bindings are copied into the lambda under the same names.
      Run(page, [&page, width = width, height = height, stretched = stretched] {
        const QImage image = Grab(page);
        const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 60; };
        QCOMPARE(dark(799, 250), !stretched);
        QCOMPARE(dark(400, 499), !stretched);
        QVERIFY(dark(width - 1, 250));
        QVERIFY(dark(400, height - 1));
        // The page's own scaling follows the skin. A stretched 806 by 506 page maps 800 to 806 and
        // 500 to 506, while at 805 by 505 both stay as given.
        QCOMPARE(page.ScaleX(800), stretched ? width : 800);
        QCOMPARE(page.ScaleY(500), stretched ? height : 500);
        Key(Qt::Key_Escape);
      });
    }
  }

  void levelMetersStandOnTheMeterBayForOneDisplay() {
    TestPage page({.next = true}, ImageId::kPanelMeterBay);
    page.withMeters = true;
    // QPointer turns null when the meters are destroyed. After Run returns, it proves the meters
    // lived only for that one display.
    QPointer<CVuMeters> meters;
    Run(page, [&page, &meters] {
      meters = page.Control<CVuMeters>(CWizardDlg::kMeterWindowId);
      QVERIFY(meters);
      QCOMPARE(meters->geometry(), QRect(703, 112, 54, 260));
      QVERIFY(meters->isVisible());
      Key(Qt::Key_Escape);
    });
    QVERIFY(!meters);
  }

  // Dragging by the background moves the page, and the next page opens where it was closed.
  void draggedPagePlacesTheNextOne() {
    // Pressing at (400,330) and releasing at (460,370) should move the page by (60,40).
    // QTRY_COMPARE waits, because the window's move may arrive later than the release.
    TestPage first;
    QPoint start;
    QCOMPARE(Run(first,
                 [&first, &start] {
                   start = first.pos();
                   QTest::mousePress(&first, Qt::LeftButton, {}, QPoint(400, 330));
                   QTest::mouseMove(&first, QPoint(460, 370));
                   QTest::mouseRelease(&first, Qt::LeftButton, {}, QPoint(460, 370));
                   QTRY_COMPARE(first.pos(), start + QPoint(60, 40));
                   QTest::mouseClick(first.Control<QAbstractButton>(CWizardDlg::kNextButtonId),
                                     Qt::LeftButton);
                 }),
             PageOutcome::Next);
    // Ending the page records its moved rectangle, and the next page opens on that rectangle.
    QCOMPARE(g_lastPageRect, QRect(start + QPoint(60, 40), QSize(800, 500)));
    TestPage second({.next = true}, ImageId::kPanel);
    Run(second, [&second] {
      QCOMPARE(second.geometry(), g_lastPageRect);
      Key(Qt::Key_Escape);
    });
  }

  // A press on the page's texts drags too (they do not take the mouse); a press on a button or
  // a field does not.
  void whatDrags_data() {
    // Each row names the control pressed and says whether the press drags the page.
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("drags");
    QTest::newRow("title text") << TestPage::kHeading << true;
    QTest::newRow("next button") << CWizardDlg::kNextButtonId << false;
    QTest::newRow("field") << TestPage::kField << false;
  }
  void whatDrags() {
    QFETCH(int, id);
    QFETCH(bool, drags);
    TestPage page;
    Run(page, [&page, id, drags] {
      QWidget* target = page.Control<QWidget>(id);
      // A scroll area gets its mouse events on its viewport, so the press is sent there.
      if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
      const QPoint start = page.pos();
      QTest::mousePress(target, Qt::LeftButton, {}, QPoint(5, 5));
      QTest::mouseMove(target, QPoint(35, 25));
      QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(35, 25));
      if (drags) {
        QTRY_COMPARE(page.pos(), start + QPoint(30, 20));
      } else {
        QCOMPARE(page.pos(), start);
      }
      // If the press did not end the page, done(2) ends it, which maps to Close, so Run returns.
      if (page.isVisible()) page.done(2);
    });
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::WizardDlgTest)
#include "wizard_dlg_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The please-wait window and the message boxes.

#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/busy_wait.h"
#include "res/string_table.h"
#include "tests/gui/page_driving.h"
#include "wizard/desktop_shell.h"
#include "wizard/message_boxes.h"
#include "wizard/please_wait.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin {
namespace {

using test::WhenBoxIsUp;

// Counts paint events of one window, whoever sends them.
class PaintCounter final : public QObject {
 public:
  std::atomic<int> paints = 0;  // read by work running beside the event loop

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint &&
        watched->objectName() == QString::number(CPleaseWait::kTemplateId))
      ++paints;
    return false;
  }
};

// Moves the keyboard's focus onto the box's Yes with the Tab key.
void TabOntoYes(QMessageBox* box) {
  for (int tabs = 0; tabs < 4 && box->focusWidget() != box->button(QMessageBox::Yes); ++tabs) {
    test::KeyOnBox(box, Qt::Key_Tab);
  }
  QCOMPARE(box->focusWidget(), box->button(QMessageBox::Yes));
}

QAbstractButton* ButtonOf(QMessageBox* box, QMessageBox::StandardButton which) {
  return box->button(which);
}

}  // namespace

class WindowsTest : public QObject {
  Q_OBJECT

 private slots:
  // The notice is painted before CreateAndShow returns: the caller blocks the thread at once.
  void pleaseWaitIsPaintedBeforeTheWorkStarts() {
    g_lastPageRect = QRect(200, 100, 800, 500);
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    CPleaseWait wait;
    wait.CreateAndShow();
    const int paintsAtReturn = counter.paints;
    qApp->removeEventFilter(&counter);
    QWidget* window = wait.Window();
    QVERIFY(window);
    QVERIFY(paintsAtReturn >= 1);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowHandle()->isExposed());
    QCOMPARE(window->geometry().center(), g_lastPageRect.center());
    QCOMPARE(window->size(), QSize(246, 52));  // 164 x 32 dialog units
    auto* text = window->findChild<QLabel*>();
    QVERIFY(text);
    QCOMPARE(text->text(), QString("Please wait..."));
    // Dark text pixels in the middle of the notice.
    const QImage image = window->grab().toImage();
    int dark = 0;
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, image.height() / 2)) < 90;
    QVERIFY(dark > 10);

    QPointer<QWidget> guard(window);
    wait.Destroy();
    QVERIFY(!guard);
    QVERIFY(!wait.Window());
    wait.Destroy();  // twice is harmless
  }

  // A cut that takes longer than a second runs beside the event loop: a repaint that the
  // notice needs after that second reaches it while the cut still runs.
  void pleaseWaitKeepsPaintingWhileTheCutRuns() {
    CPleaseWait wait;
    wait.CreateAndShow();
    QWidget* window = wait.Window();
    QVERIFY(window);
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    std::atomic<int> paintsWhenAsked = -1;
    QTimer::singleShot(1100, window, [&counter, &paintsWhenAsked, window] {
      paintsWhenAsked = counter.paints.load();
      window->update();
    });
    QElapsedTimer clock;
    clock.start();
    bool repainted = false;
    RunServingEvents([&] {
      // The cut: it ends once the notice has been painted after the repaint was asked for, or
      // gives up after ten seconds.
      const auto painted = [&] { return paintsWhenAsked >= 0 && counter.paints > paintsWhenAsked; };
      while (!painted() && clock.elapsed() < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      repainted = painted();
    });
    qApp->removeEventFilter(&counter);
    QVERIFY(repainted);
    wait.Destroy();
  }

  void boxes_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("warning, OK") << int(MessageIcon::Warning) << int(MessageButtons::Ok)
                                 << int(QMessageBox::Ok) << int(MessageAnswer::Ok);
    QTest::newRow("warning, yes") << int(MessageIcon::Warning) << int(MessageButtons::YesNo)
                                  << int(QMessageBox::Yes) << int(MessageAnswer::Yes);
    QTest::newRow("question, no") << int(MessageIcon::Question) << int(MessageButtons::YesNo)
                                  << int(QMessageBox::No) << int(MessageAnswer::No);
  }
  void boxes() {
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(int, answer);
    const MessageBoxRequest request{LoadString(StringId::kMessageCaption),
                                    LoadString(StringId::kQuitRecording), MessageIcon(icon),
                                    MessageButtons(buttons), false};
    WhenBoxIsUp([&](QMessageBox* box) {
      QCOMPARE(box->windowTitle(), QString("Orlaquin"));
      QCOMPARE(box->text(), request.text);
      QCOMPARE(box->icon(),
               icon == int(MessageIcon::Question) ? QMessageBox::Question : QMessageBox::Warning);
      const QMessageBox::StandardButtons expected =
          buttons == int(MessageButtons::YesNo) ? QMessageBox::Yes | QMessageBox::No
                                                : QMessageBox::StandardButtons(QMessageBox::Ok);
      QCOMPARE(box->standardButtons(), expected);
      QVERIFY(box->windowFlags() & Qt::WindowCloseButtonHint);
      QTest::mouseClick(ButtonOf(box, QMessageBox::StandardButton(press)), Qt::LeftButton);
    });
    QCOMPARE(int(CMessageBoxes().Show(request)), answer);
  }

  // A box with no page on screen to open on (no owner, or the hidden main window) opens where
  // the last page was; a box owned by a page opens on that page.
  void boxWithoutAPageOpensWhereTheLastPageWas() {
    g_lastPageRect = QRect(300, 150, 800, 500);
    QPoint centre;
    QVERIFY(QGuiApplication::primaryScreen()->geometry().center() != g_lastPageRect.center());
    WhenBoxIsUp([&centre](QMessageBox* box) {
      centre = box->geometry().center();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    CMessageBoxes().Show({"orlaquin", LoadString(StringId::kCannotConnect), MessageIcon::Warning,
                          MessageButtons::Ok, false});
    QVERIFY((centre - g_lastPageRect.center()).manhattanLength() <= 6);  // the box settles its size

    QWidget hiddenMain;  // zero-sized, as the program's main window
    hiddenMain.setGeometry(20, 20, 0, 0);
    hiddenMain.show();
    WhenBoxIsUp([&centre](QMessageBox* box) {
      centre = box->geometry().center();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    CMessageBoxes(&hiddenMain)
        .Show({"orlaquin", LoadString(StringId::kCannotConnect), MessageIcon::Warning,
               MessageButtons::Ok, false});
    QVERIFY((centre - g_lastPageRect.center()).manhattanLength() <= 6);  // the box settles its size
  }

  // A question whose Yes throws audio away has No as its default: Enter, Space and Escape all
  // answer No. Elsewhere Yes stays the default.
  void defaultAnswer_data() {
    QTest::addColumn<bool>("yesDiscards");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("discards, Enter") << true << int(Qt::Key_Return) << int(MessageAnswer::No);
    QTest::newRow("discards, Space") << true << int(Qt::Key_Space) << int(MessageAnswer::No);
    QTest::newRow("discards, Escape") << true << int(Qt::Key_Escape) << int(MessageAnswer::No);
    QTest::newRow("keeps, Enter") << false << int(Qt::Key_Return) << int(MessageAnswer::Yes);
  }
  void defaultAnswer() {
    QFETCH(bool, yesDiscards);
    QFETCH(int, key);
    QFETCH(int, answer);
    MessageBoxRequest request{"Orlaquin", LoadString(StringId::kDiscardRecording),
                              MessageIcon::Question, MessageButtons::YesNo};
    request.yesDiscards = yesDiscards;
    WhenBoxIsUp([key](QMessageBox* box) {
      test::KeyOnBox(box, Qt::Key(key));
      if (box->isVisible()) box->done(-1);
    });
    QCOMPARE(int(CMessageBoxes().Show(request)), answer);
  }

  // Yes of a question that throws audio away answers only to a click, Alt with its letter, or
  // the focus on it and Enter or Space: its letter alone (as typed into a page when the box comes
  // up) does nothing, in each language Qt's buttons speak.
  void discardingYesIgnoresItsLetter_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("yesText");
    QTest::addColumn<int>("letter");
    QTest::newRow("English") << ""
                             << "&Yes" << int(Qt::Key_Y);
    QTest::newRow("German") << "de"
                            << "&Ja" << int(Qt::Key_J);
    QTest::newRow("Japanese") << "ja" << QString::fromUtf8("\u306f\u3044(&Y)") << int(Qt::Key_Y);
  }
  void discardingYesIgnoresItsLetter() {
    QFETCH(QString, language);
    QFETCH(QString, yesText);
    QFETCH(int, letter);
    QTranslator qtTexts;
    if (!language.isEmpty()) {
      QVERIFY(
          qtTexts.load("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
      QVERIFY(QCoreApplication::installTranslator(&qtTexts));
    }
    MessageBoxRequest request{"Orlaquin", LoadString(StringId::kDiscardRecording),
                              MessageIcon::Question, MessageButtons::YesNo};
    request.yesDiscards = true;
    const auto key = Qt::Key(letter);
    const std::function<void(QMessageBox*)> answers[] = {
        // The letter, also as a capital, leaves the box up; Escape then answers No.
        [key, yesText](QMessageBox* box) {
          QCOMPARE(box->button(QMessageBox::Yes)->text(), yesText);
          test::LetterLeavesBoxUp(box, key);
          test::LetterLeavesBoxUp(box, key, Qt::ShiftModifier);
          QTest::keyClick(box, Qt::Key_Escape);
        },
        [key](QMessageBox* box) {
          QVERIFY(QTest::qWaitForWindowActive(box));
          QTest::keyClick(box->focusWidget(), key, Qt::AltModifier);
        },
        [](QMessageBox* box) {
          TabOntoYes(box);
          test::KeyOnBox(box, Qt::Key_Space);
        },
        [](QMessageBox* box) {
          TabOntoYes(box);
          test::KeyOnBox(box, Qt::Key_Return);
        },
    };
    const MessageAnswer expected[] = {MessageAnswer::No, MessageAnswer::Yes, MessageAnswer::Yes,
                                      MessageAnswer::Yes};
    for (std::size_t i = 0; i < std::size(answers); ++i) {
      WhenBoxIsUp(answers[i]);
      QCOMPARE(CMessageBoxes().Show(request), expected[i]);
    }
    if (!language.isEmpty()) QCoreApplication::removeTranslator(&qtTexts);
  }

  // A third button answers Other; the folder chooser it may lead to belongs to the same owner.
  void thirdButton() {
    MessageBoxRequest request{"Orlaquin", LoadString(StringId::kExportFailed), MessageIcon::Warning,
                              MessageButtons::YesNo};
    request.otherButton = LoadString(StringId::kChooseAnotherFolder);
    WhenBoxIsUp([](QMessageBox* box) {
      QCOMPARE(box->buttons().size(), 3);
      QAbstractButton* other = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Choose Another Folder...") other = button;
      }
      QVERIFY(other);
      QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Yes));
      QTest::mouseClick(other, Qt::LeftButton);
    });
    QCOMPARE(CMessageBoxes().Show(request), MessageAnswer::Other);
    test::ScopedDesktopShell shell;
    shell->folders = {"/media/usb/Music"};
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    QCOMPARE(CMessageBoxes(&owner).ChooseFolder("Orlaquin", "/home/listener/Music"),
             QString("/media/usb/Music"));
    QCOMPARE(shell->chooserOwners, std::vector<QWidget*>{&owner});
    QCOMPARE(shell->chooserStarts, std::vector<QString>{"/home/listener/Music"});
  }

  // A box of the flow (no owner, or the program's hidden main window) belongs to the page that
  // asked: the page whose display ended last.
  void boxBelongsToThePageThatAsked() {
    QWidget hiddenMain;
    hiddenMain.setGeometry(20, 20, 0, 0);
    hiddenMain.show();
    CWizardDlg page(CWizConnectDlg::kTemplateId, PageButtons{.next = true}, &hiddenMain);
    QTimer::singleShot(0, &page, [&page] { page.done(static_cast<int>(PageOutcome::Next)); });
    page.DoModal();
    for (QWidget* owner : {static_cast<QWidget*>(nullptr), &hiddenMain}) {
      QWidget* parent = nullptr;
      WhenBoxIsUp([&parent](QMessageBox* box) {
        parent = box->parentWidget();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      });
      CMessageBoxes(owner).Show({"Orlaquin", LoadString(StringId::kCannotConnect),
                                 MessageIcon::Warning, MessageButtons::Ok});
      QCOMPARE(parent, static_cast<QWidget*>(&page));
    }
  }

  void escapeAnswersNoInAnOrdinaryYesNoBox() {
    WhenBoxIsUp([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(CMessageBoxes().Show({"Orlaquin", LoadString(StringId::kExportFailed),
                                   MessageIcon::Warning, MessageButtons::YesNo, false}),
             MessageAnswer::No);
  }

  // Without a close box only the buttons answer: Escape and the window's close do nothing.
  void boxWithoutCloseBox() {
    WhenBoxIsUp([](QMessageBox* box) {
      QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));
      QVERIFY(!(box->windowFlags() & Qt::WindowSystemMenuHint));
      QCOMPARE(box->icon(), QMessageBox::Warning);
      QTest::keyClick(box, Qt::Key_Escape);
      QVERIFY(box->isVisible());
      box->close();
      QVERIFY(box->isVisible());
      QTest::mouseClick(ButtonOf(box, QMessageBox::Yes), Qt::LeftButton);
    });
    QCOMPARE(MessageBoxNoSysMenu(nullptr, LoadString(StringId::kMonoWarning),
                                 LoadString(StringId::kMessageCaption), MessageIcon::Warning,
                                 MessageButtons::YesNo),
             MessageAnswer::Yes);
    // Nothing of it is left: no box, and an ordinary box afterwards closes as usual.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      QVERIFY(!qobject_cast<QMessageBox*>(window));
    }
    WhenBoxIsUp([](QMessageBox* box) { box->close(); });
    QCOMPARE(CMessageBoxes().Show(
                 {"Orlaquin", "text", MessageIcon::Question, MessageButtons::YesNo, false}),
             MessageAnswer::No);
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::WindowsTest)
#include "windows_test.moc"

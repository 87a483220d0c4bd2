// The please-wait window and the message boxes.

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "res/string_table.h"
#include "wizard/message_boxes.h"
#include "wizard/please_wait.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin {
namespace {

// Counts paint events of one window, whoever sends them.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == "188") ++paints;
    return false;
  }
};

// Runs `answer` on the message box once it is up; it has ten seconds to close it.
void WhenBoxIsUp(const std::function<void(QMessageBox*)>& answer) {
  QTimer::singleShot(0, [answer] {
    QMessageBox* box = nullptr;
    if (!QTest::qWaitFor([&box] {
          box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          return box && box->isVisible();
        })) {
      qWarning("no message box came up");
      return;
    }
    QPointer<QMessageBox> guard(box);
    answer(box);
    QTimer::singleShot(10000, [guard] {
      if (guard) guard->done(-1);
    });
  });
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

// SPDX-License-Identifier: GPL-3.0-or-later
// The anchor for the program's start-up time: a bare Qt Widgets program that shows one empty
// window, and says so the way the program does ("page shown" on the orlaquin.program category), so
// that bench/startup_vs_qt.sh times both alike. Runs until it is ended by a signal.
//
//   bench_first_window
#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

namespace {

Q_LOGGING_CATEGORY(lcProgram, "orlaquin.program")

class ShowLogger : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow()) {
        qCDebug(lcProgram, "page shown: %s", window->metaObject()->className());
      }
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ShowLogger logger;
  app.installEventFilter(&logger);
  QWidget window;
  window.resize(640, 480);
  window.show();
  return QApplication::exec();
}

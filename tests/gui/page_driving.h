#pragma once

// Driving modal pages and boxes in the GUI tests: show a page and act on it once it is up,
// answer a message box, watch what a page asks of the desktop, keep screenshots.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "wizard/desktop_shell.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin::test {

// Shows `page` and runs `act` once it is active. A page that `act` leaves open is ended after
// ten seconds with -1, which the caller sees as Close from a loop it did not expect to end so.
inline PageOutcome Run(CWizardDlg& page, const std::function<void()>& act) {
  QTimer::singleShot(0, &page, [&page, act] {
    if (!QTest::qWaitForWindowActive(&page)) qWarning("page did not become active");
    act();
  });
  QTimer::singleShot(10000, &page, [&page] {
    if (page.isVisible()) page.done(-1);
  });
  return page.DoModal();
}

// Runs `answer` on the next message box once it is up; it has ten seconds to close it. Looks
// for the box every 10 ms from the event loop rather than waiting in a loop of its own, so that
// a box raised while something else waits still gets its answer.
inline void WhenBoxIsUp(const std::function<void(QMessageBox*)>& answer) {
  auto* poll = new QTimer;
  auto* waited = new QElapsedTimer;
  waited->start();
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, waited, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    const bool up = box && box->isVisible();
    if (!up && waited->elapsed() < 10000) return;
    poll->stop();
    poll->deleteLater();
    delete waited;
    if (!up) {
      qWarning("no message box came up");
      return;
    }
    QPointer<QMessageBox> guard(box);
    QTimer::singleShot(10000, [guard] {
      if (guard) guard->done(-1);
    });
    answer(box);
  });
  poll->start();
}

inline void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

inline void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// A desktop that opens nothing: it records the addresses it was asked to open and answers the
// folder chooser with the folders queued in `folders` (cancel when none is left).
class RecordingDesktopShell final : public IDesktopShell {
 public:
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
  QString ChooseFolder(QWidget* owner, const QString& caption, const QString& start) override {
    chooserOwners.push_back(owner);
    chooserCaptions.push_back(caption);
    chooserStarts.push_back(start);
    if (folders.empty()) return {};
    const QString folder = folders.front();
    folders.erase(folders.begin());
    return folder;
  }

  std::vector<QUrl> opened;
  std::vector<QString> folders;
  std::vector<QWidget*> chooserOwners;
  std::vector<QString> chooserCaptions;
  std::vector<QString> chooserStarts;
};

// Installs a RecordingDesktopShell for the life of the scope.
class ScopedDesktopShell {
 public:
  ScopedDesktopShell() : m_shell(std::make_shared<RecordingDesktopShell>()) {
    SetDesktopShell(m_shell);
  }
  ~ScopedDesktopShell() { SetDesktopShell(nullptr); }
  ScopedDesktopShell(const ScopedDesktopShell&) = delete;
  ScopedDesktopShell& operator=(const ScopedDesktopShell&) = delete;

  RecordingDesktopShell* operator->() const { return m_shell.get(); }

 private:
  std::shared_ptr<RecordingDesktopShell> m_shell;
};

// The folder under the build tree where the wizard's screenshots go.
inline QString ScreenshotFolder() {
  const QString folder = QStringLiteral(ORLAQUIN_BINARY_DIR "/screenshots/wizard");
  QDir().mkpath(folder);
  return folder;
}

// The window as the screen shows it, outside its shape transparent, saved as NAME.png in the
// screenshot folder.
inline bool SaveScreenshot(QWidget* window, const QString& name) {
  QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRegion shape = window->mask();
  if (!shape.isEmpty()) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (!shape.contains(QPoint(x, y))) image.setPixel(x, y, qRgba(0, 0, 0, 0));
      }
    }
  }
  return image.save(ScreenshotFolder() + '/' + name + ".png");
}

}  // namespace orlaquin::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Driving modal pages and boxes in the GUI tests: show a page and act on it once it is up,
// answer a message box, watch what a page asks of the desktop, keep screenshots.

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "wizard/desktop_shell.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wiz_select_device_dlg.h"
#include "wizard/wiz_tape_select_dlg.h"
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

// Presses `key` on a message box as the user would: on the button that has the focus.
inline void KeyOnBox(QMessageBox* box, Qt::Key key) {
  if (!QTest::qWaitForWindowActive(box)) qWarning("message box did not become active");
  QTest::keyClick(box->focusWidget() ? box->focusWidget() : static_cast<QWidget*>(box), key);
}

// Types `letter` on the box as someone still typing into the page would, and checks that it did
// not answer the box: the box is still up and none of its buttons is being pressed (Qt's box
// presses a button for its mnemonic letter and answers a moment later).
inline void LetterLeavesBoxUp(QMessageBox* box, Qt::Key letter,
                              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  if (!QTest::qWaitForWindowActive(box)) qWarning("message box did not become active");
  QTest::keyClick(box->focusWidget() ? box->focusWidget() : static_cast<QWidget*>(box), letter,
                  modifiers);
  QVERIFY(box->isVisible());
  for (QAbstractButton* button : box->buttons()) {
    QVERIFY2(!button->isDown(), qPrintable(button->text() + " was pressed by a letter"));
  }
}

// The ways a user leaves a page without next: the Escape key, the page's close button, the
// window system's close (Alt+F4, the taskbar's close), and the back button.
enum class Leave { Escape, CloseButton, WindowClose, Back };

inline const char* NameOf(Leave leave) {
  switch (leave) {
    case Leave::Escape:
      return "Escape";
    case Leave::CloseButton:
      return "close button";
    case Leave::WindowClose:
      return "window close";
    case Leave::Back:
      return "back";
  }
  return "?";
}

inline void LeavePage(CWizardDlg& page, Leave leave) {
  switch (leave) {
    case Leave::Escape:
      QTest::keyClick(&page, Qt::Key_Escape);
      break;
    case Leave::CloseButton:
      Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId));
      break;
    case Leave::WindowClose: {
      // What the window system sends for Alt+F4: a close event to the page's window.
      QCloseEvent close;
      QCoreApplication::sendEvent(page.windowHandle(), &close);
      break;
    }
    case Leave::Back:
      Click(page.Control<QAbstractButton>(CWizardDlg::kBackButtonId));
      break;
  }
}

// Acts on the pages of a run as they come up, one queued action per showing: every 10 ms it
// looks at the active modal window, and when a page that showed since it last acted is up, it
// runs the next action queued for that page's layout. A page shown with no action queued, a
// message box nobody expected, or a run that takes longer than `limitMs` is noted and ended
// (pages with close, boxes with their safe answer), so that a wrong turn fails the test instead
// of hanging it.
class PageDriver final : public QObject {
 public:
  using Action = std::function<void(CWizardDlg&)>;

  // When a page counts as up: once the window system has made it the active window, or, where
  // the platform offers tests no activation (Qt's Wayland platform), once it is exposed on the
  // screen.
  enum class Up { Active, Exposed };

  explicit PageDriver(int limitMs = 60000, Up up = Up::Active) : m_limitMs(limitMs), m_up(up) {
    qApp->installEventFilter(this);
    m_elapsed.start();
    m_poll.setInterval(10);
    QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
    m_poll.start();
  }
  ~PageDriver() override { qApp->removeEventFilter(this); }

  // Queues `action` for the next showing of the page with layout `templateId`.
  void On(int templateId, Action action) { m_actions[templateId].push_back(std::move(action)); }
  // Answers the next message box.
  void OnBox(std::function<void(QMessageBox*)> answer) {
    m_boxAnswers.push_back(std::move(answer));
  }

  std::vector<int> shown;           // layouts in the order their pages came up
  std::vector<QString> unexpected;  // pages and boxes nobody had an action for
  std::vector<int> missed;          // pages that had ended before their action could run
  bool timedOut = false;

  // Everything queued was used and nothing unexpected came up.
  bool AllDone() const {
    for (const auto& [id, actions] : m_actions) {
      if (!actions.empty()) return false;
    }
    return m_boxAnswers.empty() && unexpected.empty() && !timedOut;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* page = qobject_cast<CWizardDlg*>(watched); page && page->isWindow()) {
        m_fresh.push_back(page);
      }
    }
    return false;
  }

 private:
  void Poll() {
    if (m_busy) return;
    m_busy = true;
    QWidget* modal = QApplication::activeModalWidget();
    // A page that ended itself before the driver saw it (the exporting page can) takes its
    // action along.
    while (!m_fresh.empty() && (!m_fresh.front() || !m_fresh.front()->isVisible())) {
      if (CWizardDlg* page = m_fresh.front()) {
        shown.push_back(page->TemplateId());
        missed.push_back(page->TemplateId());
        auto& queue = m_actions[page->TemplateId()];
        if (!queue.empty()) queue.erase(queue.begin());
      }
      m_fresh.erase(m_fresh.begin());
    }
    if (m_elapsed.elapsed() > m_limitMs) {
      timedOut = true;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(2);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
      if (m_boxAnswers.empty()) {
        unexpected.push_back("box: " + box->text());
        box->done(-1);
      } else {
        const auto answer = std::move(m_boxAnswers.front());
        m_boxAnswers.erase(m_boxAnswers.begin());
        answer(box);
      }
    } else if (!m_fresh.empty() && m_fresh.front() == modal && modal->isVisible()) {
      CWizardDlg* page = m_fresh.front();
      m_fresh.erase(m_fresh.begin());
      shown.push_back(page->TemplateId());
      auto& queue = m_actions[page->TemplateId()];
      if (queue.empty()) {
        unexpected.push_back(QStringLiteral("page %1").arg(page->TemplateId()));
        page->done(2);
      } else {
        const Action action = std::move(queue.front());
        queue.erase(queue.begin());
        const QPointer<CWizardDlg> watched(page);
        if (m_up == Up::Active ? QTest::qWaitForWindowActive(page)
                               : QTest::qWaitForWindowExposed(page)) {
          action(*page);
          // An action that failed part way leaves its page up: end it, and the run with it.
          if (QTest::currentTestFailed() && page && page->isVisible()) page->done(2);
        } else if (!watched || !watched->isVisible()) {
          // It ended itself while the window system was still activating it (the exporting
          // page can, on a busy machine): its action goes with it, as above.
          missed.push_back(shown.back());
        } else {
          unexpected.push_back(QStringLiteral("page %1 never active").arg(page->TemplateId()));
          page->done(2);
        }
      }
    }
    m_busy = false;
  }

  const int m_limitMs;
  const Up m_up;
  QElapsedTimer m_elapsed;
  QTimer m_poll;
  bool m_busy = false;
  std::vector<QPointer<CWizardDlg>> m_fresh;
  std::map<int, std::vector<Action>> m_actions;
  std::vector<std::function<void(QMessageBox*)>> m_boxAnswers;
};

// A desktop that opens nothing: it records the addresses it was asked to open and answers the
// folder chooser with the folders queued in `folders`, the file chooser with the files queued in
// `files` (cancel when none is left).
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

  QString ChooseFile(QWidget* owner, const QString& caption, const QString& start,
                     const QString& filter) override {
    fileChooserOwners.push_back(owner);
    fileChooserCaptions.push_back(caption);
    fileChooserStarts.push_back(start);
    fileChooserFilters.push_back(filter);
    if (files.empty()) return {};
    const QString file = files.front();
    files.erase(files.begin());
    return file;
  }

  std::vector<QUrl> opened;
  std::vector<QString> folders;
  std::vector<QString> files;
  std::vector<QWidget*> fileChooserOwners;
  std::vector<QString> fileChooserCaptions;
  std::vector<QString> fileChooserStarts;
  std::vector<QString> fileChooserFilters;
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

// The window as the screen shows it, outside its shape transparent, saved as NAME.png in
// `folder` (the wizard's screenshot folder unless another is given).
inline bool SaveScreenshot(QWidget* window, const QString& name,
                           const QString& folder = ScreenshotFolder()) {
  QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRegion shape = window->mask();
  if (!shape.isEmpty()) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (!shape.contains(QPoint(x, y))) image.setPixel(x, y, qRgba(0, 0, 0, 0));
      }
    }
  }
  return image.save(folder + '/' + name + ".png");
}

// What a driver saw, kept for the checks once the program that ran it has ended.
struct DriverReport {
  bool allDone = false;
  std::vector<int> shown;
  QString unexpected;  // the first page or box nobody had an action for

  // Takes the report from `driver` and ends the driver.
  void Take(std::unique_ptr<PageDriver>& driver) {
    allDone = driver->AllDone();
    shown = driver->shown;
    if (!driver->unexpected.empty()) unexpected = driver->unexpected.front();
    driver.reset();
  }
  QString Failure() const {
    return unexpected.isEmpty() ? QStringLiteral("an action was not used") : unexpected;
  }
};

// Sets `driver` to go from the connect page to the start-record page with the deck played as a
// normal tape, which records flat: the files hold the fed bytes unchanged. `shot` photographs the
// connect, device and tape pages on the way.
inline void ConnectAsNormalTape(PageDriver& driver,
                                const std::function<void(CWizardDlg&, const char*)>& shot) {
  driver.On(CWizConnectDlg::kTemplateId, [shot](CWizardDlg& page) {
    shot(page, "connect");
    Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
  });
  driver.On(CWizSelectDeviceDlg::kTemplateId, [shot](CWizardDlg& page) {
    Click(page.Control<QAbstractButton>(CWizSelectDeviceDlg::kTapePlayer));
    shot(page, "select-device");
    Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
  });
  driver.On(CWizTapeSelectDlg::kTemplateId, [shot](CWizardDlg& page) {
    shot(page, "tape");
    Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
  });
}

}  // namespace orlaquin::test

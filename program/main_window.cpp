// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/main_window.h"

#include <QApplication>
#include <QEvent>

#include "program/program_log.h"
#include "res/string_table.h"
#include "ui/resource_loading.h"

namespace orlaquin {

CMainWindow::CMainWindow() {
  setWindowTitle(LoadString(StringId::kProductName));
  setWindowIcon(LoadAppIcon());
  // Installed on the whole application so that eventFilter sees the Show event of every window,
  // not just this one; the destructor takes it off again.
  qApp->installEventFilter(this);
}

CMainWindow::~CMainWindow() { qApp->removeEventFilter(this); }

bool CMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched != this) {
    // Only top-level windows, such as pages and message boxes, are noted; child widgets shown
    // inside them pass by.
    if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow()) {
      qCDebug(lcProgram, "page shown: %s \"%s\"", window->metaObject()->className(),
              qPrintable(window->windowTitle()));
    }
  }
  // Returning false lets every event go on to its receiver: the filter only watches.
  return false;
}

QWidget* CMainWindow::CurrentWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  const QWidgetList windows = QApplication::topLevelWidgets();
  // With no modal or active window, the last visible top-level widget in Qt's list is taken.
  for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
    if ((*it)->isVisible()) return *it;
  }
  return nullptr;
}

void CMainWindow::RaiseCurrentWindow() {
  QWidget* window = CurrentWindow();
  if (!window) return;
  window->showMinimized();
  window->showNormal();
  window->raise();
  window->activateWindow();
  qCDebug(lcProgram, "raised the window %s \"%s\"", window->metaObject()->className(),
          qPrintable(window->windowTitle()));
}

}  // namespace orlaquin

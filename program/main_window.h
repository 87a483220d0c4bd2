// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace orlaquin {

// The program's main window: never shown, titled with the product name and carrying the
// application icon. It owns every page of the run (each page is a window of its own over it, so
// the desktop lists one window at a time, the page) and is the owner handed to the recorder.
class CMainWindow final : public QWidget {
  Q_OBJECT

 public:
  CMainWindow();
  ~CMainWindow() override;

  // The window the user works with now (the page or message box on top), or null.
  static QWidget* CurrentWindow();

 protected:
  // Notes each window that comes up over this one (debug lines of "orlaquin.program").
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  // Brings the current window to the front: minimised, then restored and activated.
  void RaiseCurrentWindow();
};

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/pages.h"

class QMessageBox;

namespace orlaquin {

// The program's message boxes: the standard modal box with the caption, text, icon (warning or
// question) and buttons (OK, or Yes and No, and a third button when one is asked for) asked
// for. Yes is the default button, or No when Yes throws audio away. Escape or the window's
// close answer OK in an OK box and No in a Yes/No box, except in a box without a close box,
// which only its buttons answer. UI thread only.
class CMessageBoxes final : public IMessageBoxes {
 public:
  // `owner`: the window the boxes belong to. When it is no window on screen (none, or the
  // program's hidden main window), a box belongs to the page that asked: the page whose display
  // ended last, where the box opens. A box opens centred on its owner when the owner is on
  // screen, else on the page that closed last, else on the screen.
  explicit CMessageBoxes(QWidget* owner = nullptr) : m_owner(owner) {}

  MessageAnswer Show(const MessageBoxRequest& request) override;
  // The desktop's folder chooser (DesktopShell), owned as the boxes are.
  QString ChooseFolder(const QString& caption, const QString& start) override;

  // The window a box shown now belongs to.
  QWidget* Owner() const;

 private:
  QPointer<QWidget> m_owner;
};

// A message box without a close box or window menu: neither Escape nor the window system's
// close answers it, only its buttons. Nothing of it is left behind when it returns.
MessageAnswer MessageBoxNoSysMenu(QWidget* owner, const QString& text, const QString& caption,
                                  MessageIcon icon, MessageButtons buttons);

// Builds the box of `request` without showing it; Show and MessageBoxNoSysMenu run it modally.
// For tests and screenshots.
QMessageBox* CreateMessageBox(QWidget* owner, const MessageBoxRequest& request);

}  // namespace orlaquin

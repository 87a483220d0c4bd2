// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/message_boxes.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <memory>

#include "wizard/desktop_shell.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin {
namespace {

bool OnScreen(const QWidget* window) {
  return window && window->isVisible() && window->width() > 1 && window->height() > 1;
}

// A box whose owner is no page on screen (none, or the hidden main window) opens centred on the
// page that closed last, where the user is looking, rather than on the owner or the screen.
class CPlacedMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box to its text
    if (!OnScreen(parentWidget()) && !g_lastPageRect.isEmpty()) {
      move(g_lastPageRect.center() - rect().center());
    }
  }
};

// Lets only the box's buttons answer it: swallows Escape and the window system's close.
class AnsweredByButtonsOnly final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// Keeps a letter typed without Alt from answering Yes in a box whose Yes throws audio away. Qt's
// message box takes a button's mnemonic letter alone, so someone typing into the page when the
// box comes up would answer it. Yes then answers only to a click, Alt with its letter, or the
// keyboard's focus on it and Enter or Space.
class YesNeedsAlt final : public QObject {
 public:
  YesNeedsAlt(QMessageBox* box) : QObject(box), m_box(box) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_box || event->type() != QEvent::KeyPress) {
      return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) {
      return false;
    }
    const QAbstractButton* yes = m_box->button(QMessageBox::Yes);
    if (!yes) return false;
    // The mnemonic of the button's text as shown now (the language's, "&Ja" or "はい(&Y)").
    const QKeySequence mnemonic = QKeySequence::mnemonic(yes->text());
    return !mnemonic.isEmpty() && mnemonic[0].key() == key->key();
  }

 private:
  QMessageBox* m_box;
};

MessageAnswer AnswerOf(int result, MessageButtons buttons) {
  switch (result) {
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    default:
      // Not reachable through the buttons; the safe answer of each kind of box.
      return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
  }
}

}  // namespace

QMessageBox* CreateMessageBox(QWidget* owner, const MessageBoxRequest& request) {
  const bool yesNo = request.buttons == MessageButtons::YesNo;
  auto* box = new CPlacedMessageBox(
      request.icon == MessageIcon::Question ? QMessageBox::Question : QMessageBox::Warning,
      request.caption, request.text,
      yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::StandardButtons(QMessageBox::Ok),
      owner);
  if (yesNo && !request.otherButton.isEmpty()) {
    box->addButton(request.otherButton, QMessageBox::ActionRole);
  }
  box->setDefaultButton(!yesNo                ? QMessageBox::Ok
                        : request.yesDiscards ? QMessageBox::No
                                              : QMessageBox::Yes);
  if (yesNo && request.yesDiscards) box->installEventFilter(new YesNeedsAlt(box));
  if (request.noCloseBox) {
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box->installEventFilter(new AnsweredByButtonsOnly(box));
  }
  return box;
}

QWidget* CMessageBoxes::Owner() const {
  if (OnScreen(m_owner)) return m_owner;
  if (g_lastPage) return g_lastPage;
  return m_owner;
}

MessageAnswer CMessageBoxes::Show(const MessageBoxRequest& request) {
  const std::unique_ptr<QMessageBox> box(CreateMessageBox(Owner(), request));
  const int result = box->exec();
  if (box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::ActionRole) {
    return MessageAnswer::Other;
  }
  return AnswerOf(result, request.buttons);
}

QString CMessageBoxes::ChooseFolder(const QString& caption, const QString& start) {
  return DesktopShell().ChooseFolder(Owner(), caption, start);
}

MessageAnswer MessageBoxNoSysMenu(QWidget* owner, const QString& text, const QString& caption,
                                  MessageIcon icon, MessageButtons buttons) {
  return CMessageBoxes(owner).Show({caption, text, icon, buttons, true});
}

}  // namespace orlaquin

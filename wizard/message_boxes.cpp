#include "wizard/message_boxes.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <memory>

#include "wizard/wizard_dlg.h"

namespace orlaquin {
namespace {

// A box whose owner is no page on screen (none, or the hidden main window) opens centred on the
// page that closed last, where the user is looking, rather than on the owner or the screen.
class CPlacedMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box to its text
    const QWidget* owner = parentWidget();
    const bool ownerShown =
        owner && owner->isVisible() && owner->width() > 1 && owner->height() > 1;
    if (!ownerShown && !g_lastPageRect.isEmpty()) move(g_lastPageRect.center() - rect().center());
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
  box->setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
  if (request.noCloseBox) {
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box->installEventFilter(new AnsweredByButtonsOnly(box));
  }
  return box;
}

MessageAnswer CMessageBoxes::Show(const MessageBoxRequest& request) {
  const std::unique_ptr<QMessageBox> box(CreateMessageBox(m_owner, request));
  return AnswerOf(box->exec(), request.buttons);
}

MessageAnswer MessageBoxNoSysMenu(QWidget* owner, const QString& text, const QString& caption,
                                  MessageIcon icon, MessageButtons buttons) {
  return CMessageBoxes(owner).Show({caption, text, icon, buttons, true});
}

}  // namespace orlaquin

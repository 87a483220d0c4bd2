#include "ui/qv_bitmap_button.h"

#include <QPainter>

#include "ui/button_look.h"
#include "ui/draw_util.h"
#include "ui/resource_loading.h"

namespace orlaquin {

CQvBitmapButton::CQvBitmapButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

bool CQvBitmapButton::LoadBitmaps(int up, int pressed, int focused, int disabled) {
  update();
  return LoadButtonImages(&m_images, up, pressed, focused, disabled);
}

QSize CQvBitmapButton::sizeHint() const {
  return m_images.normal.isNull() ? QSize(16, 16) : m_images.normal.size();
}

ButtonLook CQvBitmapButton::CurrentLook() const {
  return ChooseButtonLook(m_images,
                          {.down = isDown(), .focused = hasFocus(), .enabled = isEnabled()});
}

void CQvBitmapButton::paintEvent(QPaintEvent*) {
  const ButtonLook look = CurrentLook();
  const QImage& image = ButtonImageOf(m_images, look.image);
  if (image.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), image);
  if (look.focusMark) DrawFocusMark(painter, RoundKeyFocusMark(image.size()));
}

}  // namespace orlaquin

#include "ui/qv_bitmap_button.h"

#include <QPainter>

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

void CQvBitmapButton::paintEvent(QPaintEvent*) {
  const QImage* image = &m_images.normal;
  if (isDown() && !m_images.pressed.isNull()) {
    image = &m_images.pressed;
  } else if (!isEnabled() && !m_images.disabled.isNull()) {
    image = &m_images.disabled;
  } else if (hasFocus() && !m_images.focused.isNull()) {
    image = &m_images.focused;
  }
  if (image->isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), *image);
  if (hasFocus()) DrawFocusMark(painter, RoundKeyFocusMark(image->size()));
}

}  // namespace orlaquin

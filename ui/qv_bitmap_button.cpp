// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qv_bitmap_button.h"

#include <QPainter>

#include "ui/button_look.h"
#include "ui/draw_util.h"
#include "ui/resource_loading.h"

namespace orlaquin {

CQvBitmapButton::CQvBitmapButton(QWidget* parent) : QAbstractButton(parent) {
  // TabFocus takes focus from the keyboard only, not from a click. WA_NoSystemBackground keeps Qt
  // from clearing the widget, so the page shows through clear pixels.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

bool CQvBitmapButton::LoadBitmaps(int up, int pressed, int focused, int disabled) {
  update();
  return m_images.Load(up, pressed, focused, disabled);
}

QSize CQvBitmapButton::sizeHint() const {
  // 16×16 until a normal image has been loaded.
  return m_images.Design().normal.isNull() ? QSize(16, 16) : m_images.Design().normal.size();
}

ButtonLook CQvBitmapButton::CurrentLook() const {
  return ChooseButtonLook(m_images.Design(),
                          {.down = isDown(), .focused = hasFocus(), .enabled = isEnabled()});
}

void CQvBitmapButton::paintEvent(QPaintEvent*) {
  const ButtonLook look = CurrentLook();
  const QImage& image = ButtonImageOf(m_images.ForRatio(devicePixelRatioF()), look.image);
  // Without an image for the current look, nothing is painted, not even the focus mark.
  if (image.isNull()) return;
  QPainter painter(this);
  // An image rendered for the screen's pixel ratio paints at its design size.
  painter.drawImage(QPoint(0, 0), image);
  // The ring is sized from the design image, because painter coordinates are design pixels even
  // when the drawn image holds more device pixels.
  const QSize designSize = ButtonImageOf(m_images.Design(), look.image).size();
  if (look.focusMark) DrawFocusMark(painter, RoundKeyFocusMark(designSize));
}

}  // namespace orlaquin

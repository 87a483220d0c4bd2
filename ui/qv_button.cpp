// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qv_button.h"

#include <QPainter>

#include "ui/draw_util.h"
#include "ui/resource_loading.h"

namespace orlaquin {

CQvButton::CQvButton(QWidget* parent) : QAbstractButton(parent) {
  // StrongFocus takes focus by Tab and by click.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

void CQvButton::UseBoldFont() {
  // 100 tenths is 10 points, which SkinPointFont makes 13 px.
  setFont(SkinPointFont(kSkinSansFamily, 100, QFont::Bold));
  update();
}

bool CQvButton::LoadImages(int normal, int pressed, int focused, int disabled) {
  update();
  return m_images.Load(normal, pressed, focused, disabled);
}

void CQvButton::SetToggle(bool toggle) {
  m_toggle = toggle;
  setCheckable(toggle);
  // Qt's checked state follows m_checked only while toggling. Turning toggle off clears it but
  // keeps m_checked, so turning toggle on again restores it.
  setChecked(toggle && m_checked);
}

void CQvButton::SetChecked(bool checked) {
  m_checked = checked;
  // m_checked is always recorded. Qt's own state changes only while the button is checkable.
  if (isCheckable()) setChecked(checked);
  update();
}

ButtonLook CQvButton::CurrentLook() const {
  return ChooseButtonLook(m_images.Design(), {.toggle = m_toggle,
                                              .checked = m_checked,
                                              .down = isDown(),
                                              .focused = hasFocus(),
                                              .enabled = isEnabled()});
}

QSize CQvButton::sizeHint() const {
  return m_images.Design().normal.isNull() ? QSize(75, 23) : m_images.Design().normal.size();
}

void CQvButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Smooth scaling, because the image is stretched over the whole widget, whatever its size.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const ButtonLook look = CurrentLook();
  // Rendered for this screen's pixel ratio, so that the image is as sharp as the text on it.
  const QImage& image = ButtonImageOf(m_images.ForRatio(devicePixelRatioF()), look.image);
  if (!image.isNull()) painter.drawImage(rect(), image);
  // The empty rectangle is replaced once, at the first paint. Later resizes leave the caption
  // rectangle at that first size.
  if (m_textRect.isEmpty()) m_textRect = rect();
  painter.setFont(font());
  painter.setPen(m_textColor);
  painter.drawText(m_textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
  // Drawn last, so the mark lies over both the image and the caption.
  if (look.focusMark) DrawFocusMark(painter, KeyFaceFocusMark(rect()));
}

}  // namespace orlaquin

#include "ui/qv_button.h"

#include <QPainter>

#include "ui/draw_util.h"
#include "ui/resource_loading.h"

namespace orlaquin {

CQvButton::CQvButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

void CQvButton::UseBoldFont() {
  setFont(SkinPointFont(kSkinSansFamily, 100, QFont::Bold));
  update();
}

bool CQvButton::LoadImages(int normal, int pressed, int focused, int disabled) {
  update();
  return LoadButtonImages(&m_images, normal, pressed, focused, disabled);
}

void CQvButton::SetToggle(bool toggle) {
  m_toggle = toggle;
  setCheckable(toggle);
  setChecked(toggle && m_checked);
}

void CQvButton::SetChecked(bool checked) {
  m_checked = checked;
  if (isCheckable()) setChecked(checked);
  update();
}

CQvButton::Image CQvButton::CurrentImage() const {
  if (m_toggle) {
    if (m_checked && !m_images.pressed.isNull()) return Image::Pressed;
  } else if (isDown() && !m_images.pressed.isNull()) {
    return Image::Pressed;
  } else if (hasFocus() && !m_images.focused.isNull()) {
    return Image::Focused;
  } else if (!isEnabled() && !m_images.disabled.isNull()) {
    return Image::Disabled;
  }
  return m_images.normal.isNull() ? Image::None : Image::Normal;
}

const QImage& CQvButton::ImageOf(Image which) const {
  switch (which) {
    case Image::Pressed:
      return m_images.pressed;
    case Image::Focused:
      return m_images.focused;
    case Image::Disabled:
      return m_images.disabled;
    case Image::Normal:
    case Image::None:
      break;
  }
  return m_images.normal;
}

QSize CQvButton::sizeHint() const {
  return m_images.normal.isNull() ? QSize(75, 23) : m_images.normal.size();
}

void CQvButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QImage& image = ImageOf(CurrentImage());
  if (!image.isNull()) painter.drawImage(rect(), image);
  if (m_textRect.isEmpty()) m_textRect = rect();
  painter.setFont(font());
  painter.setPen(m_textColor);
  painter.drawText(m_textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
  if (hasFocus()) DrawFocusMark(painter, KeyFaceFocusMark(rect()));
}

}  // namespace orlaquin

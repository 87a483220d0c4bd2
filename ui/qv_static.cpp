// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qv_static.h"

#include <QApplication>

#include "ui/draw_util.h"

namespace orlaquin {

CQvStatic::CQvStatic(QWidget* parent) : CQvStatic(QString(), parent) {}

CQvStatic::CQvStatic(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Runs with m_transparent still true, so a new label has no filled background.
  ApplyColours();
}

void CQvStatic::UseLargeFont(BackgroundMode background) {
  // 135 tenths is 13.5 points, which SkinPointFont makes 18 px.
  setFont(SkinPointFont(kSkinSansFamily, 135));
  m_transparent = background == BackgroundMode::Transparent;
  ApplyColours();
}

void CQvStatic::ApplyColours() {
  QPalette colours = palette();
  // Only an opaque label takes the application's window brush. A transparent one keeps its brush,
  // but nothing fills with it.
  if (!m_transparent) colours.setBrush(QPalette::Window, QApplication::palette().window());
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::WindowText, Qt::black);
  }
  setPalette(colours);
  // The background is filled only when opaque; otherwise the text draws straight over the parent.
  setAutoFillBackground(!m_transparent);
}

}  // namespace orlaquin

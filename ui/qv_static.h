// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

#include "ui/draw_util.h"

namespace orlaquin {

// A static text drawn in black straight over whatever lies behind it, with an optional larger
// font (13.5 points in the skin's family, Liberation Sans in Arial's metrics). Made opaque, it
// sits on a box in the standard window colours.
class CQvStatic : public QLabel {
  Q_OBJECT

 public:
  explicit CQvStatic(QWidget* parent = nullptr);
  explicit CQvStatic(const QString& text, QWidget* parent = nullptr);

  // Applies the large font, and draws from then on over whatever lies behind the text
  // (Transparent) or on an opaque box (Opaque).
  void UseLargeFont(BackgroundMode background);
  bool IsTransparent() const { return m_transparent; }

 private:
  void ApplyColours();

  bool m_transparent = true;
};

}  // namespace orlaquin

#pragma once

#include <QLabel>

namespace orlaquin {

// A static text drawn in black straight over whatever lies behind it, with an optional larger
// font (13.5-point Arial). Made opaque, it sits on a box in the standard window colours.
class CQvStatic : public QLabel {
  Q_OBJECT

 public:
  explicit CQvStatic(QWidget* parent = nullptr);
  explicit CQvStatic(const QString& text, QWidget* parent = nullptr);

  // Applies the large font and chooses transparent (true) or opaque drawing.
  void UseLargeFont(bool transparent);
  bool IsTransparent() const { return m_transparent; }

 private:
  void ApplyColours();

  bool m_transparent = true;
};

}  // namespace orlaquin

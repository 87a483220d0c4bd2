// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRect>

#include "ui/button_look.h"
#include "ui/resource_loading.h"

namespace orlaquin {

// A push button that draws one of up to four skin images stretched over its whole area and its
// caption centred in a caption rectangle, in its own colour and font, with nothing behind the
// caption. In toggle mode it shows the pressed image while checked and the normal image
// otherwise, whatever the mouse does; the page checks and unchecks it. Its caption is also its
// accessible name. Space clicks a focused button; the Enter key is left to the page. The image
// and the focus mark follow ChooseButtonLook (ui/button_look.h).
class CQvButton : public QAbstractButton {
  Q_OBJECT

 public:
  using Image = ButtonImage;

  explicit CQvButton(QWidget* parent = nullptr);

  // Caption font: bold 10 points in the skin's family (Liberation Sans, in Helvetica's
  // metrics).
  void UseBoldFont();
  // Image ids, 0 for none; the normal image is required. Discards the current images, then
  // loads the normal one (false at once when that fails, leaving no image) and each other
  // one that is given. True only when every requested image was loaded.
  bool LoadImages(int normal, int pressed = 0, int focused = 0, int disabled = 0);
  void SetTextColor(QColor color) { m_textColor = color; }
  // In button pixels; an empty rectangle means the whole button (fixed at the first drawing).
  void SetTextRect(const QRect& rect) { m_textRect = rect; }
  // A toggle button is also checkable for screen readers, which tell its checked state; a click
  // never changes that state by itself: the page checks and unchecks.
  void SetToggle(bool toggle);
  void SetChecked(bool checked);

  bool IsToggle() const { return m_toggle; }
  bool IsChecked() const { return m_checked; }
  QColor TextColor() const { return m_textColor; }
  QRect TextRect() const { return m_textRect; }
  // What the button draws in its present state.
  ButtonLook CurrentLook() const;
  Image CurrentImage() const { return CurrentLook().image; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  QColor m_textColor{0, 0, 0};
  QRect m_textRect;
  SkinButtonImages m_images;
  bool m_toggle = false;
  bool m_checked = false;
};

}  // namespace orlaquin

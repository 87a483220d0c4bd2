// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

#include "ui/button_look.h"
#include "ui/resource_loading.h"

namespace orlaquin {

// A button drawn as a bitmap at its natural size at the top-left corner: one image for up, one
// for pressed, and optionally one for focused and one for disabled (the up image otherwise).
// Its text is not drawn; it is the button's accessible name. The page's close button. The image
// and the focus mark follow ChooseButtonLook (ui/button_look.h), as for CQvButton.
class CQvBitmapButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CQvBitmapButton(QWidget* parent = nullptr);

  // As CQvButton::LoadImages.
  bool LoadBitmaps(int up, int pressed = 0, int focused = 0, int disabled = 0);

  // What the button draws in its present state.
  ButtonLook CurrentLook() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SkinButtonImages m_images;
};

}  // namespace orlaquin

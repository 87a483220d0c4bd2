// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one rule by which every skinned button (CQvButton, CQvBitmapButton) chooses the image it
// shows and whether it draws the keyboard focus mark over it.

#include <QImage>

#include "ui/resource_loading.h"

namespace orlaquin {

enum class ButtonImage { None, Normal, Pressed, Focused, Disabled };

// What a button is doing at the moment it is drawn.
struct ButtonState {
  bool toggle = false;   // a toggle button, which shows only whether it is checked
  bool checked = false;  // counts only for a toggle button
  bool down = false;     // held down by the mouse or the space bar
  bool focused = false;
  bool enabled = true;
};

struct ButtonLook {
  ButtonImage image = ButtonImage::None;
  bool focusMark = false;
  bool operator==(const ButtonLook&) const = default;
};

// The image: a toggle button shows its pressed image while checked and its normal image
// otherwise, whatever else it is doing. Any other button shows the pressed image while held
// down, else the focused image while it has the focus, else the disabled image while disabled,
// else the normal image; a state whose image is not loaded falls through to the next. No image
// at all without a normal one.
// The focus mark is drawn while the button has the focus, toggle buttons included, unless the
// image shown is the focused image, which shows the focus itself.
ButtonLook ChooseButtonLook(const ButtonImages& images, const ButtonState& state);

// The image of `images` that `which` names; the normal one for None (a null image when the
// button has none).
const QImage& ButtonImageOf(const ButtonImages& images, ButtonImage which);

}  // namespace orlaquin

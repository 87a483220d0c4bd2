// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/button_look.h"

namespace orlaquin {
namespace {

ButtonImage ChooseImage(const ButtonImages& images, const ButtonState& state) {
  // Without a normal image no image is shown, whatever the state.
  if (images.normal.isNull()) return ButtonImage::None;
  if (state.toggle) {
    // A toggle button ignores down, focus and enabled; without a pressed image it shows the normal
    // one even when checked.
    return state.checked && !images.pressed.isNull() ? ButtonImage::Pressed : ButtonImage::Normal;
  }
  // The order sets the priority: a disabled button that has the focus and a focused image shows
  // the focused image.
  if (state.down && !images.pressed.isNull()) return ButtonImage::Pressed;
  if (state.focused && !images.focused.isNull()) return ButtonImage::Focused;
  if (!state.enabled && !images.disabled.isNull()) return ButtonImage::Disabled;
  return ButtonImage::Normal;
}

}  // namespace

ButtonLook ChooseButtonLook(const ButtonImages& images, const ButtonState& state) {
  const ButtonImage image = ChooseImage(images, state);
  // The mark is drawn whenever the button has the focus and the image is not the focused one, e.g.
  // a focused toggle button, or a focused button held down.
  return {image, state.focused && image != ButtonImage::Focused};
}

const QImage& ButtonImageOf(const ButtonImages& images, ButtonImage which) {
  switch (which) {
    case ButtonImage::Pressed:
      return images.pressed;
    case ButtonImage::Focused:
      return images.focused;
    case ButtonImage::Disabled:
      return images.disabled;
    case ButtonImage::Normal:
    // None gives the normal image too, which is null when the button has no images.
    case ButtonImage::None:
      break;
  }
  return images.normal;
}

}  // namespace orlaquin

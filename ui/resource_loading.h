// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loading the skin's images and rich texts by id (the ids that the code names are in
// res/resource_ids.h). Every lookup searches the language bundle first (":/lang/images/<id>.png",
// ":/lang/rtf/<id>.html"), then the built-in resources, at every call: a bundle registered with
// RegisterLanguageBundle (res/string_table.h) takes effect for every image and text loaded
// after it. UI thread only (PrefetchPngResource decodes on a worker of its own).

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <utility>

class QTextEdit;

namespace orlaquin {

// Decodes PNG image `id` into `image` as 32-bit ARGB with its colour channels premultiplied by
// alpha, each channel × alpha / 255 truncated (Format_ARGB32_Premultiplied). False, and a null
// image, when there is no such image or it cannot be decoded.
bool LoadPngResource(QImage* image, int id);

// Starts decoding image `id` on a worker thread, so that the next LoadPngResource of it only
// takes the result (for the first page's background, decoded while the program starts up). A
// bundle registered in between is honoured: the image is then loaded afresh. Nothing happens
// when there is no such image.
void PrefetchPngResource(int id);

// The same decoding of PNG bytes; for images that do not come from the resources.
bool DecodePremultipliedPng(const QByteArray& png, QImage* image);

// Skin image `id` for a screen of device pixel ratio `ratio` (1, 1.5, 2...). At 1 it is the
// image LoadPngResource gives. At any other ratio it is rendered again from the image's SVG
// layers (the language bundle's own layers first) at its size × ratio, rounded, and carries
// that ratio (QImage::devicePixelRatio), so that it paints at its design size with every
// screen pixel drawn; an image without layers is the design-size image, which the painter
// scales. False, and a null image, when there is no such image.
bool LoadSkinImage(QImage* image, int id, qreal ratio);

// A skin image as a widget paints it: the design-size image, and its rendering for the screen
// the widget is painted on. Copies share the pixels.
class SkinImage {
 public:
  SkinImage() = default;
  // An image that does not come from the skin: painted as it is at every ratio.
  explicit SkinImage(QImage fixed) : m_design(std::move(fixed)) {}

  // Loads image `id` at its design size; false (and a null image) when there is none.
  bool Load(int id);
  bool IsNull() const { return m_design.isNull(); }
  // At its design size (ratio 1): for sizes, positions and colours.
  const QImage& Design() const { return m_design; }
  // What to paint on a screen of `ratio`: the design image at 1, else the rendering at that
  // ratio, made at the first request and kept until another ratio is asked for.
  const QImage& ForRatio(qreal ratio);

 private:
  int m_id = 0;
  QImage m_design;
  QImage m_screen;
  qreal m_screenRatio = 1.0;
};

// The images of a skinned button by state.
struct ButtonImages {
  QImage normal;
  QImage pressed;
  QImage focused;
  QImage disabled;
};

// Image ids, 0 for none; the normal image is required. Discards the current images, then loads
// the normal one (false at once when that fails, leaving no image) and each other one that is
// given, for a screen of device pixel ratio `ratio` as LoadSkinImage. True only when every
// requested image was loaded.
bool LoadButtonImages(ButtonImages* images, int normal, int pressed, int focused, int disabled,
                      qreal ratio = 1.0);

// The images of a skinned button as it paints them: at their design size, and rendered for the
// screen the button is painted on, as SkinImage.
class SkinButtonImages {
 public:
  // As LoadButtonImages at ratio 1.
  bool Load(int normal, int pressed, int focused, int disabled);
  // At the design size: which states have an image, and the button's size.
  const ButtonImages& Design() const { return m_design; }
  // What to paint on a screen of `ratio`.
  const ButtonImages& ForRatio(qreal ratio);

 private:
  int m_ids[4] = {};
  ButtonImages m_design;
  ButtonImages m_screen;
  qreal m_screenRatio = 1.0;
};

// Skin image `id` as an icon for a button, at its design size: rendered for pixel ratio 1, 1.5,
// 2 and that of every screen attached, so that the button shows it sharp on each. A null icon
// when there is no such image.
QIcon LoadSkinIcon(int id);

// Fills a text control with the HTML of rich text `id` ("rtf/<id>.html", in Qt's HTML subset).
// True when the text was found and holds at least one character; without it the control is
// left as it was.
bool LoadHtmlResource(QTextEdit* control, int id);

// The application icon: the bundle's image ImageId::kAppIcon when it has one, else the built-in
// renderings at 16 to 256 pixels.
QIcon LoadAppIcon();

}  // namespace orlaquin

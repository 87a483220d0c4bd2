#pragma once

// Loading the skin's images and rich texts by id (the ids that the code names are in
// res/resource_ids.h). Every lookup searches the language bundle first (":/lang/images/<id>.png",
// ":/lang/rtf/<id>.html"), then the built-in resources, at every call: a bundle registered with
// RegisterLanguageBundle (res/string_table.h) takes effect for every image and text loaded
// after it. UI thread only (PrefetchPngResource decodes on a worker of its own).

#include <QByteArray>
#include <QIcon>
#include <QImage>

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

// The images of a skinned button by state.
struct ButtonImages {
  QImage normal;
  QImage pressed;
  QImage focused;
  QImage disabled;
};

// Image ids, 0 for none; the normal image is required. Discards the current images, then loads
// the normal one (false at once when that fails, leaving no image) and each other one that is
// given. True only when every requested image was loaded.
bool LoadButtonImages(ButtonImages* images, int normal, int pressed, int focused, int disabled);

// Fills a text control with the HTML of rich text `id` ("rtf/<id>.html", in Qt's HTML subset).
// True when the text was found and holds at least one character; without it the control is
// left as it was.
bool LoadHtmlResource(QTextEdit* control, int id);

// The application icon: the bundle's image ImageId::kAppIcon when it has one, else the built-in
// renderings at 16 to 256 pixels.
QIcon LoadAppIcon();

}  // namespace orlaquin

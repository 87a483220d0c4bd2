// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a skin image is drawn from its layered SVG sources. The build renders every image once at
// its design size with this (render_skin.cpp); the program renders them again with it for a
// screen whose device pixel ratio is not 1.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace orlaquin {

// Draws the SVG files `layers` in order, each scaled to the whole image, into a transparent
// image of `size` pixels (32-bit ARGB, premultiplied). `shade` below 1 darkens the result for
// the pressed rendering of a button: red, green and blue × shade, truncated. A null image, and
// the cause in `error`, when a layer cannot be read or the arguments make no image.
QImage RenderSkinLayers(const QStringList& layers, QSize size, double shade, QString* error);

}  // namespace orlaquin

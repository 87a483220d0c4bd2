// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/skin/skin_render.h"

#include <QPainter>
#include <QSvgRenderer>

namespace orlaquin {

// Paints each SVG layer in order onto a transparent premultiplied image, every layer drawn into
// the full target rectangle, then scales the colour channels by `shade` when it is below 1. Bad
// arguments or an unreadable layer give a null image and set `*error`.
QImage RenderSkinLayers(const QStringList& layers, QSize size, double shade, QString* error) {
  if (size.isEmpty() || layers.isEmpty() || shade <= 0.0 || shade > 1.0) {
    *error = QStringLiteral("no image to render");
    return {};
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // QImage memory starts uninitialised, so this fill gives the layers a transparent base to blend
  // onto.
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    for (const QString& layer : layers) {
      QSvgRenderer renderer(layer);
      if (!renderer.isValid()) {
        *error = "cannot read " + layer;
        return {};
      }
      renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
  }
  // Shading premultiplied channels keeps them within their alpha.
  if (shade != 1.0) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = line[x];
        // Truncating toward zero: with shade 0.5, red 255 becomes int(127.5) = 127, and alpha
        // stays unchanged.
        line[x] =
            qRgba(int(qRed(p) * shade), int(qGreen(p) * shade), int(qBlue(p) * shade), qAlpha(p));
      }
    }
  }
  return image;
}

}  // namespace orlaquin

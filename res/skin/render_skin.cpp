// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: renders layered SVG sources into one 8-bit RGBA PNG.
//
//   orlaquin_render_skin --out OUT.png --size WxH [--shade FACTOR] LAYER.svg...
//
// The layers are drawn in order, each scaled to the whole image. --shade multiplies red, green
// and blue by FACTOR (the darker, pressed rendering of a button). Exits non-zero with one line
// on standard error when a source cannot be read or the PNG cannot be written.

#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "res/skin/skin_render.h"

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "orlaquin_render_skin: %s\n", qPrintable(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Text in the sources needs the font database; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  QString out;
  QSize size;
  double shade = 1.0;
  QStringList layers;
  const QStringList args = app.arguments().mid(1);
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--out" && hasValue) {
      out = args[++i];
    } else if (arg == "--size" && hasValue) {
      const QStringList wh = args[++i].split('x');
      if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    } else if (arg == "--shade" && hasValue) {
      shade = args[++i].toDouble();
    } else if (arg.startsWith("--")) {
      return Fail("unknown option " + arg);
    } else {
      layers << arg;
    }
  }
  if (out.isEmpty() || size.isEmpty() || layers.isEmpty() || shade <= 0.0 || shade > 1.0) {
    return Fail("usage: --out OUT.png --size WxH [--shade FACTOR] LAYER.svg...");
  }

  QString error;
  const QImage image = orlaquin::RenderSkinLayers(layers, size, shade, &error);
  if (image.isNull()) return Fail(error);
  // Straight (not premultiplied) 8-bit RGBA, as every PNG of the skin.
  if (!image.convertToFormat(QImage::Format_ARGB32).save(out, "PNG")) {
    return Fail("cannot write " + out);
  }
  return EXIT_SUCCESS;
}

#include "ui/resource_loading.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QTextEdit>

#include "res/resource_ids.h"
#include "res/skin/skin_resources.h"
#include "res/string_table.h"

namespace orlaquin {
namespace {

QByteArray ReadResource(const QString& relativePath) {
  InitSkinResources();
  const QString path = FindResourceFile(relativePath);
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QString ImagePath(int id) { return QStringLiteral("images/%1.png").arg(id); }

// The built-in icon's renderings are part of the program and never change, but QIcon decodes
// every file it is given at once: eight PNGs for each window that asks. They are decoded once
// per application object and shared (QIcon is implicitly shared); the pixmaps go with the
// application object, which they cannot outlive.
QIcon& BuiltInIconCache() {
  static QIcon icon;
  return icon;
}

QIcon BuiltInAppIcon() {
  QIcon& cached = BuiltInIconCache();
  if (!cached.isNull()) return cached;
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/orlaquin-%1.png").arg(size), QSize(size, size));
  }
  if (QCoreApplication::instance() != nullptr && !icon.isNull()) {
    cached = icon;
    qAddPostRoutine([] { BuiltInIconCache() = QIcon(); });
  }
  return icon;
}

}  // namespace

bool DecodePremultipliedPng(const QByteArray& png, QImage* image) {
  *image = QImage();
  QImage decoded;
  if (!decoded.loadFromData(png, "PNG")) return false;
  decoded.convertTo(QImage::Format_ARGB32);
  // Qt's own conversion rounds; the skin's rule truncates, as alpha blending expects of it. The
  // decoded pixels are premultiplied where they are; most of the skin's are clear or opaque.
  for (int y = 0; y < decoded.height(); ++y) {
    auto* pixel = reinterpret_cast<QRgb*>(decoded.scanLine(y));
    for (int x = 0; x < decoded.width(); ++x) {
      const QRgb in = pixel[x];
      const int a = qAlpha(in);
      if (a == 255) continue;
      pixel[x] =
          a == 0 ? 0 : qRgba(qRed(in) * a / 255, qGreen(in) * a / 255, qBlue(in) * a / 255, a);
    }
  }
  decoded.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  // The pixels as they are, whatever colour space the file names.
  if (decoded.colorSpace().isValid()) decoded.setColorSpace(QColorSpace());
  *image = std::move(decoded);
  return true;
}

bool LoadPngResource(QImage* image, int id) {
  const QByteArray png = ReadResource(ImagePath(id));
  if (png.isEmpty()) {
    *image = QImage();
    return false;
  }
  return DecodePremultipliedPng(png, image);
}

bool LoadButtonImages(ButtonImages* images, int normal, int pressed, int focused, int disabled) {
  *images = ButtonImages();
  if (!LoadPngResource(&images->normal, normal)) return false;
  bool all = true;
  const struct {
    int id;
    QImage* image;
  } others[] = {
      {pressed, &images->pressed}, {focused, &images->focused}, {disabled, &images->disabled}};
  for (const auto& other : others) {
    if (other.id != 0 && !LoadPngResource(other.image, other.id)) all = false;
  }
  return all;
}

bool LoadHtmlResource(QTextEdit* control, int id) {
  const QByteArray text = ReadResource(QStringLiteral("rtf/%1.html").arg(id));
  if (text.isEmpty()) return false;
  control->setHtml(QString::fromUtf8(text));
  return true;
}

QIcon LoadAppIcon() {
  InitSkinResources();
  const QString bundled = FindResourceFile(ImagePath(ImageId::kAppIcon));
  const QString bundleRoot = QStringLiteral(":") + QString::fromLatin1(kLanguageResourceRoot);
  if (bundled.startsWith(bundleRoot + '/')) return QIcon(bundled);
  return BuiltInAppIcon();
}

}  // namespace orlaquin

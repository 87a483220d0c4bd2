#include "ui/resource_loading.h"

#include <QFile>
#include <QTextEdit>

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

}  // namespace

bool DecodePremultipliedPng(const QByteArray& png, QImage* image) {
  *image = QImage();
  QImage decoded;
  if (!decoded.loadFromData(png, "PNG")) return false;
  decoded.convertTo(QImage::Format_ARGB32);
  // Qt's own conversion rounds; the skin's rule truncates, as alpha blending expects of it.
  QImage premultiplied(decoded.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < decoded.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(decoded.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(premultiplied.scanLine(y));
    for (int x = 0; x < decoded.width(); ++x) {
      const int a = qAlpha(in[x]);
      out[x] = qRgba(qRed(in[x]) * a / 255, qGreen(in[x]) * a / 255, qBlue(in[x]) * a / 255, a);
    }
  }
  *image = premultiplied;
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
  const QString bundled = FindResourceFile(ImagePath(kAppIconId));
  const QString bundleRoot = QStringLiteral(":") + QString::fromLatin1(kLanguageResourceRoot);
  if (bundled.startsWith(bundleRoot + '/')) return QIcon(bundled);
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/orlaquin-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace orlaquin

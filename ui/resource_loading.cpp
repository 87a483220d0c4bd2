#include "ui/resource_loading.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QTextEdit>
#include <cmath>

#include "res/skin/skin_render.h"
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

// The table of how each skin image is drawn from its layers (res/skin/CMakeLists.txt), read once:
// it is part of the program and never changes.
const QJsonObject& SkinImageTable() {
  static const QJsonObject table = [] {
    InitSkinResources();
    QFile file(QStringLiteral(":/skin/images.json"));
    if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
  }();
  return table;
}

// Renders image `id` from its layers at ratio × its design size; a null image when the image has
// no layers or one of them cannot be read.
QImage RenderAtRatio(int id, qreal ratio) {
  const QJsonObject entry = SkinImageTable().value(QString::number(id)).toObject();
  const QJsonArray size = entry.value(QStringLiteral("size")).toArray();
  const QJsonArray layerNames = entry.value(QStringLiteral("layers")).toArray();
  if (size.size() != 2 || layerNames.isEmpty()) return {};
  QStringList layers;
  for (const QJsonValue& name : layerNames) {
    const QString path = FindResourceFile(QStringLiteral("skin/") + name.toString());
    if (path.isEmpty()) return {};
    layers << path;
  }
  const QSize pixels(static_cast<int>(std::lround(size[0].toDouble() * ratio)),
                     static_cast<int>(std::lround(size[1].toDouble() * ratio)));
  QString error;
  QImage image =
      RenderSkinLayers(layers, pixels, entry.value(QStringLiteral("shade")).toDouble(1.0), &error);
  if (!image.isNull()) image.setDevicePixelRatio(ratio);
  return image;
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

bool LoadSkinImage(QImage* image, int id, qreal ratio) {
  if (ratio != 1.0 && ratio > 0.0) {
    QImage rendered = RenderAtRatio(id, ratio);
    if (!rendered.isNull()) {
      *image = std::move(rendered);
      return true;
    }
  }
  return LoadPngResource(image, id);
}

bool SkinImage::Load(int id) {
  m_id = id;
  m_screen = QImage();
  m_screenRatio = 1.0;
  return LoadPngResource(&m_design, id);
}

const QImage& SkinImage::ForRatio(qreal ratio) {
  if (ratio == 1.0 || m_id == 0 || m_design.isNull()) return m_design;
  if (ratio != m_screenRatio || m_screen.isNull()) {
    LoadSkinImage(&m_screen, m_id, ratio);
    m_screenRatio = ratio;
  }
  return m_screen.isNull() ? m_design : m_screen;
}

bool LoadButtonImages(ButtonImages* images, int normal, int pressed, int focused, int disabled,
                      qreal ratio) {
  *images = ButtonImages();
  if (!LoadSkinImage(&images->normal, normal, ratio)) return false;
  bool all = true;
  const struct {
    int id;
    QImage* image;
  } others[] = {
      {pressed, &images->pressed}, {focused, &images->focused}, {disabled, &images->disabled}};
  for (const auto& other : others) {
    if (other.id != 0 && !LoadSkinImage(other.image, other.id, ratio)) all = false;
  }
  return all;
}

bool SkinButtonImages::Load(int normal, int pressed, int focused, int disabled) {
  m_ids[0] = normal;
  m_ids[1] = pressed;
  m_ids[2] = focused;
  m_ids[3] = disabled;
  m_screen = ButtonImages();
  m_screenRatio = 1.0;
  return LoadButtonImages(&m_design, normal, pressed, focused, disabled);
}

const ButtonImages& SkinButtonImages::ForRatio(qreal ratio) {
  if (ratio == 1.0 || m_design.normal.isNull()) return m_design;
  if (ratio != m_screenRatio || m_screen.normal.isNull()) {
    LoadButtonImages(&m_screen, m_ids[0], m_ids[1], m_ids[2], m_ids[3], ratio);
    m_screenRatio = ratio;
  }
  return m_screen.normal.isNull() ? m_design : m_screen;
}

QIcon LoadSkinIcon(int id) {
  QImage design;
  if (!LoadPngResource(&design, id)) return {};
  QIcon icon(QPixmap::fromImage(design));
  QList<qreal> ratios{1.5, 2.0};
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (!ratios.contains(screen->devicePixelRatio())) ratios << screen->devicePixelRatio();
  }
  for (qreal ratio : ratios) {
    QImage rendered;
    if (ratio > 1.0 && LoadSkinImage(&rendered, id, ratio) &&
        rendered.devicePixelRatio() == ratio) {
      icon.addPixmap(QPixmap::fromImage(rendered));
    }
  }
  return icon;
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
  return BuiltInAppIcon();
}

}  // namespace orlaquin

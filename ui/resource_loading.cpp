// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/resource_loading.h"

#include <QApplication>
#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

#include "res/resource_ids.h"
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

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The built-in icon's renderings are part of the program and never change. QIcon would decode
// all eight PNGs as soon as it is made, before the first page can show; this engine names the
// sizes at once and decodes a rendering only when a size is first asked for (a desktop asks when
// it shows the window; the offscreen platform never does). UI thread only, like QIcon.
class BuiltInIconEngine final : public QIconEngine {
 public:
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap = Rendering(RenderingFor(size));
    if (pixmap.isNull()) return pixmap;
    if (pixmap.size() != size && !size.isEmpty()) {
      pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QStyleOption option(0);
      option.palette = QApplication::palette();
      return QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }
    (void)state;
    return pixmap;
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }
  QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    const int side = RenderingFor(size);
    return QSize(side, side).boundedTo(size.isEmpty() ? QSize(side, side) : size);
  }
  QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    QList<QSize> sizes;
    for (int side : kIconSizes) sizes.append(QSize(side, side));
    return sizes;
  }
  QIconEngine* clone() const override { return new BuiltInIconEngine(*this); }
  QString key() const override { return QStringLiteral("orlaquin-built-in"); }
  bool isNull() override { return false; }

 private:
  // The smallest rendering at least as large as `size`, else the largest.
  static int RenderingFor(const QSize& size) {
    const int wanted = qMax(size.width(), size.height());
    for (int side : kIconSizes) {
      if (side >= wanted) return side;
    }
    return kIconSizes[std::size(kIconSizes) - 1];
  }
  QPixmap Rendering(int side) {
    QPixmap& rendering = m_renderings[side];
    if (rendering.isNull()) rendering.load(QStringLiteral(":/icons/orlaquin-%1.png").arg(side));
    return rendering;
  }

  std::map<int, QPixmap> m_renderings;
};

QIcon BuiltInAppIcon() { return QIcon(new BuiltInIconEngine); }

// Images decoded ahead on a worker thread, by id, with the file they were decoded from: a
// bundle registered in between changes that file, and the decoded image is then not used.
struct PrefetchedImage {
  QString path;
  std::future<QImage> image;
};
std::mutex g_prefetchLock;
std::map<int, PrefetchedImage>& Prefetched() {
  static std::map<int, PrefetchedImage> images;
  return images;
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

void PrefetchPngResource(int id) {
  InitSkinResources();
  const QString path = FindResourceFile(ImagePath(id));
  if (path.isEmpty()) return;
  const std::lock_guard lock(g_prefetchLock);
  if (Prefetched().count(id) != 0) return;
  Prefetched()[id] = {path, std::async(std::launch::async, [path] {
                        QImage image;
                        QFile file(path);
                        if (file.open(QIODevice::ReadOnly)) {
                          DecodePremultipliedPng(file.readAll(), &image);
                        }
                        return image;
                      })};
}

bool LoadPngResource(QImage* image, int id) {
  PrefetchedImage prefetched;
  {
    const std::lock_guard lock(g_prefetchLock);
    if (auto found = Prefetched().find(id); found != Prefetched().end()) {
      prefetched = std::move(found->second);
      Prefetched().erase(found);
    }
  }
  if (prefetched.image.valid()) {
    QImage decoded = prefetched.image.get();
    if (!decoded.isNull() && prefetched.path == FindResourceFile(ImagePath(id))) {
      *image = std::move(decoded);
      return true;
    }
  }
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
  const QString bundled = FindResourceFile(ImagePath(ImageId::kAppIcon));
  const QString bundleRoot = QStringLiteral(":") + QString::fromLatin1(kLanguageResourceRoot);
  if (bundled.startsWith(bundleRoot + '/')) return QIcon(bundled);
  return BuiltInAppIcon();
}

}  // namespace orlaquin

#include "ui/resource_loading.h"

#include <QApplication>
#include <QColorSpace>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <future>
#include <map>
#include <mutex>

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

#include "ui/draw_util.h"

#include <QFontMetrics>
#include <array>
#include <cmath>

namespace orlaquin {
namespace {

constexpr double kSkinPixelsPerPoint = 96.0 / 72.0;

constexpr std::array<QRgb, 25> kSkinColors = [] {
  std::array<QRgb, 25> colors{};
  colors.fill(qRgb(0, 0, 0));
  colors[SkinColors::kMeterOutline] = qRgb(35, 36, 39);
  colors[SkinColors::kMeterText] = qRgb(0, 0, 0);
  colors[SkinColors::kMeterZeroTick] = qRgb(187, 242, 67);
  colors[SkinColors::kMeterZeroLine] = qRgb(187, 242, 67);
  return colors;
}();

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

QFont SkinPointFont(const QString& face, int tenthsOfPoint, int weight) {
  QFont font(face);
  font.setPixelSize(
      std::max(1, static_cast<int>(std::lround(tenthsOfPoint / 10.0 * kSkinPixelsPerPoint))));
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

QColor SkinColors::At(int index) {
  if (index < 0 || index >= static_cast<int>(kSkinColors.size())) return QColor(Qt::black);
  return QColor::fromRgb(kSkinColors[static_cast<std::size_t>(index)]);
}

CDrawUtil::CDrawUtil(QPainter* painter) : m_painter(painter) {}

CDrawUtil::~CDrawUtil() {
  if (!m_painter) return;
  if (m_bkModeChanged) m_painter->setBackgroundMode(m_replacedBkMode);
  if (m_penSelected) m_painter->setPen(m_replacedPen);
  if (m_fontSelected) m_painter->setFont(m_replacedFont);
}

void CDrawUtil::SelectFont(const QString& face, int tenthsOfPoint, QColor textColor) {
  if (!m_painter) return;
  if (m_fontSelected && face == m_fontFace && tenthsOfPoint == m_fontTenths) {
    m_textColor = textColor;
    return;
  }
  if (!m_fontSelected) m_replacedFont = m_painter->font();
  m_painter->setFont(SkinPointFont(face, tenthsOfPoint));
  ++m_fontsCreated;
  m_fontSelected = true;
  m_fontFace = face;
  m_fontTenths = tenthsOfPoint;
  m_textColor = textColor;
}

void CDrawUtil::SelectPen(QColor color) {
  if (!m_painter) return;
  if (m_penSelected && color == m_penColor) return;
  if (!m_penSelected) m_replacedPen = m_painter->pen();
  QPen pen(color);
  pen.setWidth(1);
  pen.setCosmetic(true);
  m_painter->setPen(pen);
  m_penSelected = true;
  m_penColor = color;
}

void CDrawUtil::MoveTo(int x, int y) { m_current = QPoint(x, y); }

void CDrawUtil::LineTo(int x, int y) {
  if (!m_painter) return;
  const QPoint end(x, y);
  if (end.x() == m_current.x() || end.y() == m_current.y()) {
    // Horizontal or vertical: every pixel but the last.
    if (end != m_current) {
      m_painter->drawLine(m_current, QPoint(end.x() - Sign(end.x() - m_current.x()),
                                            end.y() - Sign(end.y() - m_current.y())));
    }
  } else {
    m_painter->drawLine(m_current, end);  // slanted lines are not used by the skin
  }
  m_current = end;
}

void CDrawUtil::TextOut(int x, int y, const QString& text) {
  if (!m_painter) return;
  const QPen before = m_painter->pen();
  m_painter->setPen(m_fontSelected ? m_textColor : before.color());
  m_painter->drawText(QPoint(x, y + QFontMetrics(m_painter->font()).ascent()), text);
  m_painter->setPen(before);
}

bool CDrawUtil::GetTextExtent(const QString& text, int* width, int* height) const {
  *width = 0;
  *height = 0;
  if (!m_painter) return false;
  const QFontMetrics metrics(m_painter->font());
  *width = metrics.horizontalAdvance(text);
  *height = metrics.height();
  return true;
}

void CDrawUtil::SetBkMode(BackgroundMode mode) {
  if (!m_painter) return;
  if (!m_bkModeChanged) {
    m_replacedBkMode = m_painter->backgroundMode();
    m_bkModeChanged = true;
  }
  m_painter->setBackgroundMode(mode == BackgroundMode::Opaque ? Qt::OpaqueMode
                                                              : Qt::TransparentMode);
}

void Blit(QPainter& painter, const QImage& image, int x, int y, int width, int height, int sourceX,
          int sourceY) {
  if (image.isNull() || width <= 0 || height <= 0) return;
  painter.drawImage(QPoint(x, y), image, QRect(sourceX, sourceY, width, height));
}

void StretchBlitPart(QPainter& painter, const QImage& image, int x, int y, int width, int height,
                     int sourceX, int sourceY, int sourceWidth, int sourceHeight) {
  if (image.isNull() || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(QRect(x, y, width, height), image,
                    QRect(sourceX, sourceY, sourceWidth, sourceHeight));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

}  // namespace orlaquin

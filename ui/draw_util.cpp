// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/draw_util.h"

#include <QFontMetrics>
#include <algorithm>
#include <array>
#include <cmath>

namespace orlaquin {
namespace {

// Points are 1/72 inch and the skin has 96 pixels per inch, so one point is 4/3 px.
constexpr double kSkinPixelsPerPoint = 96.0 / 72.0;

// Built at compile time with every entry black except the four meter entries (indices 21 to 24),
// so any other in-range index also answers black.
constexpr std::array<QRgb, 25> kSkinColors = [] {
  std::array<QRgb, 25> colors{};
  colors.fill(qRgb(0, 0, 0));
  colors[SkinColors::kMeterOutline] = qRgb(35, 36, 39);
  colors[SkinColors::kMeterText] = qRgb(0, 0, 0);
  colors[SkinColors::kMeterZeroTick] = qRgb(187, 242, 67);
  colors[SkinColors::kMeterZeroLine] = qRgb(187, 242, 67);
  return colors;
}();

// Gives -1, 0 or 1. LineTo uses it to step the end point back one pixel toward the start.
int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// Pixel size is tenths / 10 × 4/3, rounded and at least 1: 100 gives 13.33, so 13 px; 80 gives
// 10.67, so 11 px; 0 gives 1 px. The CJK family comes second in the list, so it is only used for
// characters the skin family lacks.
QFont SkinPointFont(const QString& family, int tenthsOfPoint, int weight) {
  QFont font;
  font.setFamilies({family, QString::fromLatin1(kSkinCjkFamily)});
  font.setPixelSize(
      std::max(1, static_cast<int>(std::lround(tenthsOfPoint / 10.0 * kSkinPixelsPerPoint))));
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

QColor SkinColors::At(int index) {
  // An index outside the 25 entries answers black instead of reading past the table.
  if (index < 0 || index >= static_cast<int>(kSkinColors.size())) return QColor(Qt::black);
  return QColor::fromRgb(kSkinColors[static_cast<std::size_t>(index)]);
}

CDrawUtil::CDrawUtil(QPainter* painter) : m_painter(painter) {}

// Each piece of state is put back only if this helper changed it. The restored value is the one
// captured at the first change, so the painter ends as it was before construction.
CDrawUtil::~CDrawUtil() {
  if (!m_painter) return;
  if (m_bkModeChanged) m_painter->setBackgroundMode(m_replacedBkMode);
  if (m_penSelected) m_painter->setPen(m_replacedPen);
  if (m_fontSelected) m_painter->setFont(m_replacedFont);
}

void CDrawUtil::SelectFont(const QString& family, int tenthsOfPoint, QColor textColor) {
  if (!m_painter) return;
  // Same family and size: the painter keeps its font and only the text colour changes, so
  // FontsCreated does not grow.
  if (m_fontSelected && family == m_fontFamily && tenthsOfPoint == m_fontTenths) {
    m_textColor = textColor;
    return;
  }
  // Only the first selection saves the painter's font. Later selections must not overwrite the
  // original that the destructor restores.
  if (!m_fontSelected) m_replacedFont = m_painter->font();
  m_painter->setFont(SkinPointFont(family, tenthsOfPoint));
  ++m_fontsCreated;
  m_fontSelected = true;
  m_fontFamily = family;
  m_fontTenths = tenthsOfPoint;
  m_textColor = textColor;
}

void CDrawUtil::SelectPen(QColor color) {
  if (!m_painter) return;
  // The same colour again leaves the painter's pen untouched.
  if (m_penSelected && color == m_penColor) return;
  if (!m_penSelected) m_replacedPen = m_painter->pen();
  QPen pen(color);
  pen.setWidth(1);
  // A cosmetic pen stays one device pixel wide whatever transform the painter has.
  pen.setCosmetic(true);
  m_painter->setPen(pen);
  m_penSelected = true;
  m_penColor = color;
}

void CDrawUtil::MoveTo(int x, int y) { m_current = QPoint(x, y); }

void CDrawUtil::LineTo(int x, int y) {
  if (!m_painter) return;
  const QPoint end(x, y);
  // Axis-aligned lines lose their last pixel: (0,0) to (5,0) draws (0,0)–(4,0). A zero-length move
  // draws nothing but still updates the current point.
  if (end.x() == m_current.x() || end.y() == m_current.y()) {
    // Horizontal or vertical: every pixel but the last.
    if (end != m_current) {
      m_painter->drawLine(m_current, QPoint(end.x() - Sign(end.x() - m_current.x()),
                                            end.y() - Sign(end.y() - m_current.y())));
    }
  } else {
    m_painter->drawLine(m_current, end);  // slanted lines are not used by the skin
  }
  // The current point becomes the full end, not the shortened one, so the next LineTo starts on
  // the pixel this one left out.
  m_current = end;
}

void CDrawUtil::TextOut(int x, int y, const QString& text) {
  if (!m_painter) return;
  // The pen is swapped for the text colour only during this call. The line pen chosen with
  // SelectPen stays selected afterwards. Without a selected font the pen's own colour is used.
  const QPen before = m_painter->pen();
  m_painter->setPen(m_fontSelected ? m_textColor : before.color());
  // drawText places text by its baseline. Adding the ascent turns y into the top edge: y = 10 with
  // ascent 12 puts the baseline at 22.
  m_painter->drawText(QPoint(x, y + QFontMetrics(m_painter->font()).ascent()), text);
  m_painter->setPen(before);
}

// Both outputs are zeroed before the painter check, so callers always read defined values. Both
// pointers must be non-null.
bool CDrawUtil::GetTextExtent(const QString& text, int* width, int* height) const {
  *width = 0;
  *height = 0;
  if (!m_painter) return false;
  // The metrics come from the painter's current font: the selected one after SelectFont, otherwise
  // whatever the painter already had.
  const QFontMetrics metrics(m_painter->font());
  *width = metrics.horizontalAdvance(text);
  *height = metrics.height();
  return true;
}

void CDrawUtil::SetBkMode(BackgroundMode mode) {
  if (!m_painter) return;
  // Only the first call records the painter's mode, so repeated calls keep the original for the
  // destructor.
  if (!m_bkModeChanged) {
    m_replacedBkMode = m_painter->backgroundMode();
    m_bkModeChanged = true;
  }
  m_painter->setBackgroundMode(mode == BackgroundMode::Opaque ? Qt::OpaqueMode
                                                              : Qt::TransparentMode);
}

QPainterPath KeyFaceFocusMark(const QRect& button) {
  // The face lies 1.5 px inside the button and leaves 2.5 px of shadow at the bottom; the mark
  // runs 3 px inside the face's outline.
  const QRectF mark = QRectF(button).adjusted(4.5, 4.5, -4.5, -5.5);
  // Button 100×30 gives a mark 91×20 at (4.5, 4.5), and a radius of min(9, 20/4) = 5.
  const double radius = std::min(9.0, mark.height() / 4.0);
  QPainterPath path;
  // A button 9 px wide or less gives an empty path, so DrawFocusMark draws nothing.
  if (mark.width() > 0 && mark.height() > 0) path.addRoundedRect(mark, radius, radius);
  return path;
}

QPainterPath RoundKeyFocusMark(const QSize& size) {
  // The key is a circle of 14 px radius in the middle of its image.
  const QPointF centre(size.width() / 2.0, size.height() / 2.0);
  // A 30×30 image gives min(17, 15 − 1.5) = 13.5. A side of 3 px or less gives no ring.
  const double radius = std::min(17.0, std::min(size.width(), size.height()) / 2.0 - 1.5);
  QPainterPath path;
  if (radius > 0) path.addEllipse(centre, radius, radius);
  return path;
}

void DrawFocusMark(QPainter& painter, const QPainterPath& mark) {
  // Saving and restoring keeps the antialiasing, brush and pen changes from reaching the caller's
  // painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(SkinAccentColor(), 2.0));
  painter.drawPath(mark);
  painter.restore();
}

void Blit(QPainter& painter, const QImage& image, int x, int y, int width, int height, int sourceX,
          int sourceY) {
  if (image.isNull() || width <= 0 || height <= 0) return;
  const qreal ratio = image.devicePixelRatio();
  // At ratio 2, sourceX 10 and width 20 read source x 20 and width 40 into a 20 px wide
  // destination.
  if (ratio == 1.0) {
    painter.drawImage(QPoint(x, y), image, QRect(sourceX, sourceY, width, height));
  } else {
    painter.drawImage(QRectF(x, y, width, height), image,
                      QRectF(sourceX * ratio, sourceY * ratio, width * ratio, height * ratio));
  }
}

void StretchBlitPart(QPainter& painter, const QImage& image, int x, int y, int width, int height,
                     int sourceX, int sourceY, int sourceWidth, int sourceHeight) {
  if (image.isNull() || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  // The caller's smoothing hint is saved here and put back after the copy.
  const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const qreal ratio = image.devicePixelRatio();
  painter.drawImage(
      QRectF(x, y, width, height), image,
      QRectF(sourceX * ratio, sourceY * ratio, sourceWidth * ratio, sourceHeight * ratio));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vu_meters.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "res/string_table.h"
#include "ui/draw_util.h"

namespace orlaquin {
namespace {

// The width in pixels of each bar and of the images it is cut from; paintEvent places the bars 8
// pixels apart (5 to 13 from each side) to match.
constexpr int kBarWidth = 8;
// Used both for the drawn readouts and for TextHeight, so that Bars and paintEvent lay out the
// same font.
constexpr int kFontTenths = 80;
const QString kFontFamily = QString::fromLatin1(kMeterFamily);

// A level on the bar with its two colours; BuildBarImage blends linearly between neighbouring
// stops, row by row.
struct Stop {
  float db;
  QRgb lit;
  QRgb unlit;
};

// The colour of a level: green up to -6 dB, orange from -3 dB, red above 0 dB; the unlit
// colours are the same at about 65 % brightness.
constexpr std::array<Stop, 10> kStops = {{
    {-200, qRgb(109, 255, 0), qRgb(71, 166, 0)},
    {-33, qRgb(109, 255, 0), qRgb(71, 166, 0)},
    {-18, qRgb(133, 255, 0), qRgb(87, 166, 0)},
    {-12, qRgb(165, 255, 0), qRgb(105, 166, 0)},
    {-9, qRgb(214, 255, 0), qRgb(137, 166, 0)},
    {-6, qRgb(251, 255, 0), qRgb(161, 166, 0)},
    {-3, qRgb(255, 186, 0), qRgb(166, 121, 0)},
    {0, qRgb(255, 186, 0), qRgb(166, 121, 0)},
    {3, qRgb(211, 1, 1), qRgb(137, 1, 1)},
    {200, qRgb(211, 1, 1), qRgb(137, 1, 1)},
}};

// Raises anything below the floor to the floor, so PixelHeight never goes negative; a NaN fails
// the comparison and also becomes the floor.
float ClampLevel(float db) { return db >= CVuMeters::kFloorDb ? db : CVuMeters::kFloorDb; }

// The readout format comes from the string table, which a language bundle may replace: it is
// used only when it holds exactly one floating-point conversion, so that a faulty translation
// cannot make the formatting read arguments that are not there.
QString FormatHold(float db) {
  // Accepts one conversion with optional flags, width and precision of at most two digits each,
  // and literal text or "%%" around it: "%+.1f dB" passes, while "%s" or "%.1f %.1f" fall back to
  // "%.1f".
  static const QRegularExpression kOneFloat(
      QStringLiteral("^(?:[^%]|%%)*%[-+ #0]*[0-9]{0,2}(?:\\.[0-9]{1,2})?[fFeEgG](?:[^%]|%%)*$"));
  QString format = LoadString(StringId::kMeterHoldFormat);
  if (!kOneFloat.match(format).hasMatch()) format = QStringLiteral("%.1f");
  return QString::asprintf(format.toUtf8().constData(), static_cast<double>(db));
}

// The line height of the meter font, which is the height of one readout line.
int TextHeight() { return QFontMetrics(SkinPointFont(kFontFamily, kFontTenths)).height(); }

}  // namespace

// The widget paints every pixel itself: paintEvent starts by filling the whole rect with black.
CVuMeters::CVuMeters(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// The ratio of the widget's size to the skin's; paintEvent stretches the background by it, and at
// 1 by 1 copies it pixel for pixel.
void CVuMeters::SetScale(double scaleX, double scaleY) {
  m_scaleX = scaleX;
  m_scaleY = scaleY;
  update();
}

void CVuMeters::SetClipIndication(bool on) {
  m_clipIndication = on;
  update();
}

// The bars show the peaks, and the holds give the marker and the readouts.
void CVuMeters::SetLevels(float leftPeak, float rightPeak, float leftHold, float rightHold) {
  m_leftPeak = ClampLevel(leftPeak);
  m_rightPeak = ClampLevel(rightPeak);
  m_leftHold = ClampLevel(leftHold);
  m_rightHold = ClampLevel(rightHold);
  update();
}

void CVuMeters::SetBackground(const QImage& skin, QPoint skinPosition) {
  SetBackground(SkinImage(skin), skinPosition);
}

void CVuMeters::SetBackground(const SkinImage& skin, QPoint skinPosition) {
  m_background = skin;
  m_backgroundPosition = skinPosition;
  update();
}

// Text takes two lines from row 1, a 4-pixel gap follows, and the bars end 4 pixels above the
// bottom.
CVuMeters::BarArea CVuMeters::Bars() const {
  const int textBottom = 1 + 2 * TextHeight();
  return {textBottom + 4, height() - 4};
}

// Rows lit for `db`, truncated: a level halfway through the range lights half of `barHeight`, and
// anything at or above the top of the range fills the bar.
int CVuMeters::PixelHeight(float db, int barHeight) {
  return static_cast<int>(static_cast<float>(barHeight) *
                          std::min(1.0f, (db - kFloorDb) / kRangeDb));
}

// The finest of 3, 6, 10 and 20 dB whose labels stand more than a text line plus 10 pixels apart,
// measured from 0 dB; 0 when even 20 dB is too tight, and no scale is drawn.
int CVuMeters::ScaleStep(int barHeight, int textHeight) {
  const int zero = PixelHeight(0.0f, barHeight);
  for (int step : {-3, -6, -10, -20}) {
    if (zero - PixelHeight(static_cast<float>(step), barHeight) > textHeight + 10) return step;
  }
  return 0;
}

std::vector<int> CVuMeters::ScaleLabels(int barHeight, int textHeight) {
  std::vector<int> labels;
  const int step = ScaleStep(barHeight, textHeight);
  if (step == 0) return labels;
  // With a step of -6 the labels are 0, 6, 12 and so on, for as long as the level stays above the
  // floor.
  for (int v = 0; static_cast<float>(v) > kFloorDb; v += step) labels.push_back(std::abs(v));
  return labels;
}

QImage CVuMeters::BuildBarImage(int clientHeight, bool lit) {
  // The image is 5 rows shorter than the widget, which matches the bar's rows from its top.
  const int h = clientHeight - 5;
  if (h <= 0) return {};
  QImage image(kBarWidth, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  // Each stop is rounded to its row from the bottom; the stops at -200 and 200 dB lie outside the
  // image, so every row falls between two stops.
  const float rowsPerDb = static_cast<float>(h) / kRangeDb;
  const auto row = [&](float db) { return static_cast<int>((db - kFloorDb) * rowsPerDb + 0.5f); };
  for (std::size_t i = 0; i + 1 < kStops.size(); ++i) {
    const int p1 = row(kStops[i].db);
    const int p2 = row(kStops[i + 1].db);
    // On a short image neighbouring stops can share a row; skipping them avoids a division by zero
    // in `t`.
    if (p2 <= p1) continue;
    const QRgb c1 = lit ? kStops[i].lit : kStops[i].unlit;
    const QRgb c2 = lit ? kStops[i + 1].lit : kStops[i + 1].unlit;
    // Rows outside the image are clipped, while `t` still counts from the stop's own row, so the
    // blend stays correct across the cut.
    for (int j = std::max(p1, 0); j <= std::min(p2, h); ++j) {
      const float t = static_cast<float>(j - p1) / static_cast<float>(p2 - p1);
      const auto mix = [t](int a, int b) {
        return static_cast<int>((1 - t) * static_cast<float>(a) + t * static_cast<float>(b));
      };
      const int y = h - j;  // row 0 is the bottom; the row at h lies below the image
      if (y >= h) continue;
      const QRgb colour =
          qRgb(mix(qRed(c1), qRed(c2)), mix(qGreen(c1), qGreen(c2)), mix(qBlue(c1), qBlue(c2)));
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      std::fill(line, line + kBarWidth, colour);
    }
  }
  return image;
}

// The bar images depend on the height, so they are built again at the next paint.
void CVuMeters::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_rebuild = true;
}

void CVuMeters::DrawBar(QPainter& painter, int x, const BarArea& bars, float peak,
                        float hold) const {
  const int top = bars.top;
  const int bottom = bars.bottom;
  // The unlit image covers the bar from its top down to the lit part, which includes one shared
  // row; the lit part is drawn over that row afterwards.
  const int lit = PixelHeight(peak, bars.height());
  // Image rows line up with the bar's rows from the top.
  Blit(painter, m_unlit, x, top, kBarWidth, bottom - lit + 1 - top, 0, 0);
  if (peak > kFloorDb) Blit(painter, m_lit, x, bottom - lit, kBarWidth, lit, 0, bottom - lit - top);
  if (hold > kFloorDb) {
    const int marker = bottom - PixelHeight(hold, bars.height());
    // With clip indication on, a hold at or above 0 dB lights the bar from its marker all the way
    // to the top.
    const int bandTop = m_clipIndication && hold >= 0.0f ? top : marker;
    // The marker is 2 rows high, and the source row is offset from the bar's top so that its
    // colour matches the level.
    Blit(painter, m_lit, x, bandTop, kBarWidth, marker + 2 - bandTop, 0, bandTop - top);
  }
}

void CVuMeters::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int l = 0;
  const int t = 0;
  const int r = width();
  const int b = height();
  painter.fillRect(rect(), Qt::black);
  if (!m_background.IsNull()) {
    const QImage& skin = m_background.ForRatio(devicePixelRatioF());
    if (m_scaleX == 1.0 && m_scaleY == 1.0) {
      Blit(painter, skin, 0, 0, r, b, m_backgroundPosition.x(), m_backgroundPosition.y());
    } else {
      // The source is the widget's size divided by the scale: at 1.5, a widget 60 pixels wide
      // shows 40 pixels of the skin, stretched.
      StretchBlitPart(painter, skin, 0, 0, r, b, m_backgroundPosition.x(), m_backgroundPosition.y(),
                      static_cast<int>(r / m_scaleX), static_cast<int>(b / m_scaleY));
    }
  }
  // Built here, at the widget's height, rather than in resizeEvent.
  if (m_rebuild) {
    m_lit = BuildBarImage(b, true);
    m_unlit = BuildBarImage(b, false);
    m_rebuild = false;
  }

  CDrawUtil draw(&painter);
  draw.SelectFont(kFontFamily, kFontTenths, SkinColors::At(SkinColors::kMeterText));
  draw.SetBkMode(BackgroundMode::Transparent);

  // Readouts: "L" and the left hold on the first line, "R" and the right hold below.
  const QString holds[] = {FormatHold(m_leftHold), FormatHold(m_rightHold)};
  const QString names[] = {LoadString(StringId::kMeterLeft), LoadString(StringId::kMeterRight)};
  int leftHoldWidth = 0;
  int textHeight = 0;
  draw.GetTextExtent(holds[0], &leftHoldWidth, &textHeight);
  for (int line = 0; line < 2; ++line) {
    const int y = t + 1 + line * textHeight;
    int holdWidth = 0;
    int unused = 0;
    draw.GetTextExtent(holds[line], &holdWidth, &unused);
    draw.TextOut(l + 6, y, names[line]);
    draw.TextOut(r - holdWidth - 3, y, holds[line]);
  }
  // The same layout as Bars, but from the measured height of the hold text.
  const BarArea bars{t + 1 + 2 * textHeight + 4, b - 4};
  // When the widget is too short for bars, only the readouts are drawn.
  if (bars.height() <= 0) return;

  const int leftX0 = l + 5;
  const int leftX1 = l + 13;
  const int rightX0 = r - 13;
  const int rightX1 = r - 5;
  DrawBar(painter, leftX0, bars, m_leftPeak, m_leftHold);
  DrawBar(painter, rightX0, bars, m_rightPeak, m_rightHold);

  // The scale between the bars.
  const int step = ScaleStep(bars.height(), textHeight);
  if (step != 0) {
    const int centreX = (l + r) / 2 + 1;
    for (int v = 0; static_cast<float>(v) > kFloorDb; v += step) {
      const QString label = QString::number(std::abs(v));
      int labelWidth = 0;
      int labelHeight = 0;
      draw.GetTextExtent(label, &labelWidth, &labelHeight);
      const int y = bars.bottom - PixelHeight(static_cast<float>(v), bars.height());
      // Each label is centred on its level's row, midway between the bars.
      draw.TextOut(centreX - labelWidth / 2, y - labelHeight / 2, label);
    }
  }

  // Frames, closed with LineTo so each pixel is set once.
  draw.SelectPen(SkinColors::At(SkinColors::kMeterOutline));
  // Each frame lies one pixel outside its bar on the left and at the top.
  for (auto [x0, x1] : {std::pair{leftX0, leftX1}, std::pair{rightX0, rightX1}}) {
    draw.MoveTo(x0 - 1, bars.top - 1);
    draw.LineTo(x1, bars.top - 1);
    draw.LineTo(x1, bars.bottom);
    draw.LineTo(x0 - 1, bars.bottom);
    draw.LineTo(x0 - 1, bars.top - 1);
  }

  // 0 dB: ticks beside the bars and a line across each.
  const int zeroY = bars.bottom - PixelHeight(0.0f, bars.height());
  draw.SelectPen(SkinColors::At(SkinColors::kMeterZeroTick));
  // The ticks are 4 pixels long and sit just outside the inner side of each frame, pointing toward
  // the scale.
  draw.MoveTo(leftX1 + 1, zeroY);
  draw.LineTo(leftX1 + 5, zeroY);
  draw.MoveTo(rightX0 - 2, zeroY);
  draw.LineTo(rightX0 - 6, zeroY);
  draw.SelectPen(SkinColors::At(SkinColors::kMeterZeroLine));
  for (auto [x0, x1] : {std::pair{leftX0, leftX1}, std::pair{rightX0, rightX1}}) {
    draw.MoveTo(x0, zeroY);
    draw.LineTo(x1, zeroY);
  }
}

}  // namespace orlaquin

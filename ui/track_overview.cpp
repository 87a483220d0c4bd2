// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/track_overview.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/draw_util.h"

namespace orlaquin {
namespace {

// The bay the overview is drawn in: the dark of the title band, recessed into the panel.
const QColor kBayTop(0x3a, 0x3d, 0x44);
const QColor kBayBottom(0x1d, 0x1f, 0x23);
const QColor kBayOutline(0x8d, 0x93, 0x9b);
const QColor kOddTrackShade(255, 255, 255, 14);  // every other track, a shade lighter
const QColor kCentreLine(255, 255, 255, 40);
// The loudest moment of each column, and beneath it the quietest: a gap narrower than a column
// still cuts a notch through the quiet layer.
const QColor kEnvelope(0x5d, 0x74, 0x8a);
const QColor kQuietEnvelope(0xa8, 0xc4, 0xdd);
const QColor kBoundary(0xe0, 0x65, 0x2b);          // the skin's copper
const QColor kSelectedBoundary(0xff, 0xa0, 0x5a);  // the copper, lit
const QColor kCursor(255, 255, 255, 150);
const QColor kPlayMark(187, 242, 67);  // the meters' lime
const QColor kNumberText(Qt::white);
const QColor kLengthText(0xc2, 0xc6, 0xcc);

constexpr int kCornerRadius = 8;
constexpr int kSideInset = 8;    // from the bay's edges to the first and last frame
constexpr int kNumberBand = 22;  // above the envelope: the track numbers
constexpr int kLengthBand = 20;  // below it: the track lengths
constexpr int kHandleHalfWidth = 5;

// A peak (0 to 32768) as a fraction of the envelope's half height, on a dB scale from the floor
// to full scale.
double Height(std::uint16_t peak) {
  if (peak == 0) return 0.0;
  const double db = 20.0 * std::log10(peak / 32768.0);
  return std::clamp((db - CTrackOverview::kFloorDb) / -CTrackOverview::kFloorDb, 0.0, 1.0);
}

}  // namespace

CTrackOverview::CTrackOverview(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CTrackOverview::SetRecording(std::vector<std::uint16_t> peaks, std::uint64_t frameCount) {
  m_peaks = std::move(peaks);
  m_frameCount = frameCount;
  m_boundaries.clear();
  m_selected = -1;
  m_cursor = frameCount / 2;
  m_playMark = -1;
  m_dragging = false;
  Redraw();
  emit BoundariesChanged();
  emit SelectionChanged();
}

void CTrackOverview::SetBoundaries(std::vector<std::uint64_t> boundaries) {
  std::sort(boundaries.begin(), boundaries.end());
  m_boundaries.clear();
  std::uint64_t trackStart = 0;
  for (const std::uint64_t b : boundaries) {
    if (static_cast<int>(m_boundaries.size()) + 1 >= kMaxTracks) break;
    if (b < trackStart + kShortestTrackFrames) continue;
    if (b > m_frameCount || m_frameCount - b < kShortestTrackFrames) break;
    m_boundaries.push_back(b);
    trackStart = b;
  }
  m_selected = -1;
  m_dragging = false;
  Redraw();
  emit BoundariesChanged();
  emit SelectionChanged();
}

void CTrackOverview::Select(int index) {
  if (index < -1 || index >= static_cast<int>(m_boundaries.size())) index = -1;
  if (index == m_selected) return;
  m_selected = index;
  Redraw();
  emit SelectionChanged();
}

void CTrackOverview::SetCursor(std::uint64_t frame) {
  m_cursor = std::min(frame, m_frameCount);
  Redraw();
}

std::uint64_t CTrackOverview::LowestAt(int index) const {
  const std::uint64_t previous = index == 0 ? 0 : m_boundaries[index - 1];
  return previous + kShortestTrackFrames;
}

std::uint64_t CTrackOverview::HighestAt(int index) const {
  const std::uint64_t next =
      index + 1 < static_cast<int>(m_boundaries.size()) ? m_boundaries[index + 1] : m_frameCount;
  return next - kShortestTrackFrames;
}

bool CTrackOverview::AddBoundary(std::uint64_t frame) {
  if (TrackCount() >= kMaxTracks) return false;
  frame = std::min(frame, m_frameCount);
  const auto at = std::upper_bound(m_boundaries.begin(), m_boundaries.end(), frame);
  const std::uint64_t start = at == m_boundaries.begin() ? 0 : *(at - 1);
  const std::uint64_t end = at == m_boundaries.end() ? m_frameCount : *at;
  if (end - start < 2 * kShortestTrackFrames) return false;
  frame = std::clamp(frame, start + kShortestTrackFrames, end - kShortestTrackFrames);
  const int index = static_cast<int>(at - m_boundaries.begin());
  m_boundaries.insert(at, frame);
  m_selected = index;
  Redraw();
  emit BoundariesChanged();
  emit SelectionChanged();
  return true;
}

bool CTrackOverview::RemoveSelected() {
  if (m_selected < 0) return false;
  m_boundaries.erase(m_boundaries.begin() + m_selected);
  m_selected = -1;
  m_dragging = false;
  Redraw();
  emit BoundariesChanged();
  emit SelectionChanged();
  return true;
}

bool CTrackOverview::MoveSelected(std::int64_t frames) {
  if (m_selected < 0) return false;
  const std::uint64_t from = m_boundaries[m_selected];
  const std::uint64_t to = frames < 0 ? from - std::min<std::uint64_t>(from, -frames)
                                      : from + static_cast<std::uint64_t>(frames);
  MoveBoundary(m_selected, to);
  return true;
}

void CTrackOverview::MoveBoundary(int index, std::uint64_t frame) {
  if (index < 0 || index >= static_cast<int>(m_boundaries.size())) return;
  frame = std::clamp(frame, LowestAt(index), HighestAt(index));
  if (m_boundaries[index] == frame) return;
  m_boundaries[index] = frame;
  Redraw();
  emit BoundariesChanged();
}

void CTrackOverview::SetPlayMark(std::int64_t frame) {
  if (frame == m_playMark) return;
  // A pixel more on either side: on a screen of fractional scale the strip's edges fall inside
  // device pixels.
  if (m_playMark >= 0) update(PlayMarkStrip(m_playMark).adjusted(-1, 0, 1, 0));
  m_playMark = frame;
  if (m_playMark >= 0) update(PlayMarkStrip(m_playMark).adjusted(-1, 0, 1, 0));
}

QRect CTrackOverview::PlotRect() const {
  return rect().adjusted(kSideInset, kNumberBand, -kSideInset, -kLengthBand);
}

int CTrackOverview::XOf(std::uint64_t frame) const {
  const QRect plot = PlotRect();
  if (m_frameCount == 0) return plot.left();
  const double share =
      static_cast<double>(std::min(frame, m_frameCount)) / static_cast<double>(m_frameCount);
  return plot.left() + static_cast<int>(std::lround(share * (plot.width() - 1)));
}

std::uint64_t CTrackOverview::FrameAt(int x) const {
  const QRect plot = PlotRect();
  if (m_frameCount == 0 || plot.width() <= 1) return 0;
  const double share =
      std::clamp(static_cast<double>(x - plot.left()) / (plot.width() - 1), 0.0, 1.0);
  return static_cast<std::uint64_t>(std::llround(share * static_cast<double>(m_frameCount)));
}

int CTrackOverview::BoundaryAt(int x) const {
  int best = -1;
  int bestDistance = kHitPixels + 1;
  for (int i = 0; i < static_cast<int>(m_boundaries.size()); ++i) {
    const int distance = std::abs(XOf(m_boundaries[i]) - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

QString CTrackOverview::LengthText(std::uint64_t frames) {
  const std::uint64_t seconds = (frames + kFrameRate / 2) / kFrameRate;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CTrackOverview::PositionText(std::uint64_t frame) {
  const std::uint64_t tenths = (frame + kFrameRate / 20) / (kFrameRate / 10);
  return QStringLiteral("%1:%2.%3")
      .arg(tenths / 600)
      .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
      .arg(tenths % 10);
}

void CTrackOverview::Redraw() {
  m_picture = QImage();
  update();
}

QRect CTrackOverview::PlayMarkStrip(std::int64_t frame) const {
  const QRect plot = PlotRect();
  const int x = XOf(static_cast<std::uint64_t>(frame));
  return QRect(x - 1, plot.top(), 2, plot.height());
}

void CTrackOverview::PaintBay(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bay = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient shade(bay.topLeft(), bay.bottomLeft());
  shade.setColorAt(0, kBayTop);
  shade.setColorAt(1, kBayBottom);
  painter.setPen(QPen(kBayOutline, 1.0));
  painter.setBrush(shade);
  painter.drawRoundedRect(bay, kCornerRadius, kCornerRadius);
  painter.setRenderHint(QPainter::Antialiasing, false);
}

void CTrackOverview::PaintPicture(QPainter& painter) const {
  PaintBay(painter);
  const QRect plot = PlotRect();
  PaintEnvelope(painter, plot);
  PaintTracks(painter, plot);
  if (hasFocus()) {
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), kCornerRadius - 2,
                        kCornerRadius - 2);
    DrawFocusMark(painter, ring);
  }
}

void CTrackOverview::paintEvent(QPaintEvent*) {
  // Everything but the play mark is drawn once into a picture, again only when the recording,
  // the boundaries, the selection, the cursor, the focus or the size change; the play mark moves
  // over it and repaints only the strips it leaves and enters.
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  // On a screen of fractional scale the widget may begin inside a device pixel: the picture is
  // drawn from the same place inside its first pixel, so that it holds the pixels drawn straight
  // onto the widget.
  const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
  const QPointF phase(origin.x() - std::floor(origin.x()), origin.y() - std::floor(origin.y()));
  const QSize pixels(static_cast<int>(std::ceil(width() * ratio + phase.x())),
                     static_cast<int>(std::ceil(height() * ratio + phase.y())));
  if (m_picture.isNull() || m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio ||
      m_picturePhase != phase || m_pictureFocused != hasFocus()) {
    m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_picture.setDevicePixelRatio(ratio);
    m_picture.fill(Qt::transparent);
    {
      QPainter picture(&m_picture);
      picture.translate(phase / ratio);
      PaintPicture(picture);
    }
    // Only the bay's inside is kept: its rounded edge blends with what lies behind the widget,
    // and is drawn onto it afresh with every paint, exactly as it was.
    for (int y = 0; y < m_picture.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
      for (int x = 0; x < m_picture.width(); ++x) {
        if (qAlpha(line[x]) != 255) line[x] = 0;
      }
    }
    m_picturePhase = phase;
    m_pictureFocused = hasFocus();
  }
  PaintBay(painter);
  painter.drawImage(-phase / ratio, m_picture);
  if (m_playMark >= 0) painter.fillRect(PlayMarkStrip(m_playMark), kPlayMark);
}

void CTrackOverview::PaintEnvelope(QPainter& painter, const QRect& plot) const {
  // Every other track a shade lighter, so that the tracks read apart even where they run on.
  for (std::size_t i = 1; i <= m_boundaries.size(); i += 2) {
    const int left = XOf(m_boundaries[i - 1]);
    const int right = i < m_boundaries.size() ? XOf(m_boundaries[i]) : plot.right();
    painter.fillRect(QRect(QPoint(left, plot.top()), QPoint(right, plot.bottom())), kOddTrackShade);
  }
  const int middle = plot.center().y();
  const int half = plot.height() / 2 - 1;
  painter.fillRect(QRect(plot.left(), middle, plot.width(), 1), kCentreLine);
  if (m_peaks.empty() || m_frameCount == 0) return;
  const double peaksPerPixel = static_cast<double>(m_frameCount) / kPeakFrames / plot.width();
  for (int column = 0; column < plot.width(); ++column) {
    auto first = static_cast<std::size_t>(column * peaksPerPixel);
    auto last = static_cast<std::size_t>((column + 1) * peaksPerPixel);
    first = std::min(first, m_peaks.size() - 1);
    last = std::clamp(last, first + 1, m_peaks.size());
    const auto [quietest, loudest] =
        std::minmax_element(m_peaks.begin() + first, m_peaks.begin() + last);
    const int reach = static_cast<int>(std::lround(Height(*loudest) * half));
    const int quietReach = static_cast<int>(std::lround(Height(*quietest) * half));
    const int x = plot.left() + column;
    painter.fillRect(QRect(x, middle - reach, 1, 2 * reach + 1), kEnvelope);
    painter.fillRect(QRect(x, middle - quietReach, 1, 2 * quietReach + 1), kQuietEnvelope);
  }
}

void CTrackOverview::PaintTracks(QPainter& painter, const QRect& plot) const {
  // The cursor, where a new boundary goes.
  if (m_frameCount > 0) {
    QPen dashed(kCursor, 1, Qt::DashLine);
    painter.setPen(dashed);
    const int x = XOf(m_cursor);
    painter.drawLine(x, plot.top(), x, plot.bottom());
  }

  // The numbers above and the lengths below each track, where the track is wide enough.
  const QFont numberFont = SkinPointFont(kSkinSansFamily, 90, QFont::Bold);
  const QFont lengthFont = SkinPointFont(kSkinSansFamily, 80);
  const QFontMetrics numberMetrics(numberFont);
  const QFontMetrics lengthMetrics(lengthFont);
  for (int track = 0; track < TrackCount(); ++track) {
    const std::uint64_t start = track == 0 ? 0 : m_boundaries[track - 1];
    const std::uint64_t end =
        track < static_cast<int>(m_boundaries.size()) ? m_boundaries[track] : m_frameCount;
    const int left = track == 0 ? plot.left() : XOf(start) + kHandleHalfWidth;
    const int right = track + 1 < TrackCount() ? XOf(end) - kHandleHalfWidth : plot.right();
    const QRect span(QPoint(left, 0), QPoint(right, height() - 1));
    const QString number = QString::number(track + 1);
    if (numberMetrics.horizontalAdvance(number) + 2 <= span.width()) {
      painter.setFont(numberFont);
      painter.setPen(kNumberText);
      painter.drawText(QRect(span.left(), 2, span.width(), kNumberBand - 3), Qt::AlignCenter,
                       number);
    }
    const QString length = LengthText(end - start);
    if (lengthMetrics.horizontalAdvance(length) + 4 <= span.width()) {
      painter.setFont(lengthFont);
      painter.setPen(kLengthText);
      painter.drawText(QRect(span.left(), plot.bottom() + 2, span.width(), kLengthBand - 4),
                       Qt::AlignCenter, length);
    }
  }

  // The boundaries: a line across the envelope with a handle on top; the selected one lit.
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < static_cast<int>(m_boundaries.size()); ++i) {
    const bool selected = i == m_selected;
    const QColor colour = selected ? kSelectedBoundary : kBoundary;
    const int x = XOf(m_boundaries[i]);
    painter.fillRect(
        QRect(x - (selected ? 1 : 0), plot.top() - 6, selected ? 3 : 1, plot.height() + 6), colour);
    QPainterPath handle;
    handle.moveTo(x - kHandleHalfWidth + 0.5, plot.top() - 14);
    handle.lineTo(x + kHandleHalfWidth + 0.5, plot.top() - 14);
    handle.lineTo(x + 0.5, plot.top() - 5);
    handle.closeSubpath();
    painter.setPen(selected ? QPen(Qt::white, 1.0) : Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(handle);
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
}

void CTrackOverview::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  const int x = event->position().toPoint().x();
  const int hit = BoundaryAt(x);
  if (hit >= 0) {
    Select(hit);
    m_dragging = true;
    m_dragOffset = x - XOf(m_boundaries[hit]);
  } else {
    Select(-1);
    SetCursor(FrameAt(x));
  }
  event->accept();
}

void CTrackOverview::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging || m_selected < 0 || !(event->buttons() & Qt::LeftButton)) {
    return QWidget::mouseMoveEvent(event);
  }
  MoveBoundary(m_selected, FrameAt(event->position().toPoint().x() - m_dragOffset));
  event->accept();
}

void CTrackOverview::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_dragging = false;
  event->accept();
}

void CTrackOverview::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  const int x = event->position().toPoint().x();
  if (BoundaryAt(x) < 0) AddBoundary(FrameAt(x));
  event->accept();
}

void CTrackOverview::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const auto step = static_cast<std::int64_t>(shift ? kBigStepFrames : kStepFrames);
  switch (event->key()) {
    case Qt::Key_Left:
      MoveSelected(-step);
      break;
    case Qt::Key_Right:
      MoveSelected(step);
      break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      RemoveSelected();
      break;
    case Qt::Key_Insert:
      AddBoundary(m_cursor);
      break;
    case Qt::Key_Space:
      emit PlayRequested();
      break;
    default:
      return QWidget::keyPressEvent(event);  // Enter and Escape go on to the page
  }
  event->accept();
}

void CTrackOverview::focusInEvent(QFocusEvent* event) {
  // Entered by Tab at the first boundary, by Shift+Tab at the last.
  if (!m_boundaries.empty()) {
    if (event->reason() == Qt::TabFocusReason) Select(0);
    if (event->reason() == Qt::BacktabFocusReason)
      Select(static_cast<int>(m_boundaries.size()) - 1);
  }
  Redraw();
  QWidget::focusInEvent(event);
}

void CTrackOverview::focusOutEvent(QFocusEvent* event) {
  m_dragging = false;
  Redraw();
  QWidget::focusOutEvent(event);
}

bool CTrackOverview::focusNextPrevChild(bool next) {
  // Tab steps through the boundaries before it leaves the overview.
  const int count = static_cast<int>(m_boundaries.size());
  if (next && m_selected + 1 < count) {
    Select(m_selected + 1);
    return true;
  }
  if (!next && m_selected > 0) {
    Select(m_selected - 1);
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

}  // namespace orlaquin

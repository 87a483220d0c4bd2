// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "base/recording_limits.h"

namespace orlaquin {

// A whole recording at a glance, for checking where it is cut into tracks: the level envelope
// (the peak of every 100 ms on a dB scale; each pixel column shows its loudest and, brighter, its
// quietest peak, so that a quiet stretch between the tracks stands out as a notch even where it
// is narrower than a column), the boundaries between the tracks as markers, each track's number and
// length, a cursor and the play mark.
//
// The user edits the boundaries here. With the mouse: a press on a boundary selects it and a drag
// moves it; a press elsewhere places the cursor there; a double click adds a boundary. With the
// keyboard: Tab and Shift+Tab step through the boundaries (past the last one the focus goes on to
// the page's next control), the arrow keys move the selected one by a tenth of a second (a second
// with Shift), Delete removes it and Insert adds one at the cursor. No track ever gets shorter than
// kShortestTrackFrames and there are never more than kMaxTracks: moves are clamped, and an add
// that leaves no room is refused. Space asks the page to play. UI thread only.
class CTrackOverview final : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::uint64_t kFrameRate = kCaptureFrameRate;
  static constexpr std::uint64_t kPeakFrames = kFrameRate / 10;  // frames of one overview peak
  static constexpr std::uint64_t kShortestTrackFrames = kFrameRate;
  static constexpr std::uint64_t kStepFrames = kFrameRate / 10;  // an arrow key
  static constexpr std::uint64_t kBigStepFrames = kFrameRate;    // Shift and an arrow key
  static constexpr double kFloorDb = -60.0;                      // the bottom of the scale
  static constexpr int kHitPixels = 5;  // how near a press must come to grab a boundary

  explicit CTrackOverview(QWidget* parent = nullptr);

  // The recording: its peaks and its length in frames. Clears the boundaries, the selection and
  // the play mark, and puts the cursor in the middle.
  void SetRecording(std::vector<std::uint16_t> peaks, std::uint64_t frameCount);
  // Replaces the boundaries (the first frame of every track but the first). Positions out of
  // order, outside the recording or leaving a track shorter than the shortest are dropped, and so
  // is every one past the most tracks. Clears the selection.
  void SetBoundaries(std::vector<std::uint64_t> boundaries);
  const std::vector<std::uint64_t>& Boundaries() const { return m_boundaries; }
  int TrackCount() const { return static_cast<int>(m_boundaries.size()) + 1; }
  std::uint64_t FrameCount() const { return m_frameCount; }

  // The selected boundary's index, or -1.
  int Selected() const { return m_selected; }
  void Select(int index);
  std::uint64_t Cursor() const { return m_cursor; }
  void SetCursor(std::uint64_t frame);

  // Adds a boundary at `frame`, moved as little as needed to keep both tracks long enough, and
  // selects it. False, and nothing changed, when the track holding it is too short to be split
  // or there would be too many tracks.
  bool AddBoundary(std::uint64_t frame);
  // Removes the selected boundary; false when none is selected.
  bool RemoveSelected();
  // Moves the selected boundary by `frames`, clamped; false when none is selected.
  bool MoveSelected(std::int64_t frames);
  // Moves boundary `index` to `frame`, clamped between its neighbours.
  void MoveBoundary(int index, std::uint64_t frame);

  // The frame heard now, or -1 for no play mark.
  void SetPlayMark(std::int64_t frame);
  std::int64_t PlayMark() const { return m_playMark; }

  // Where `frame` is drawn (x in widget pixels), and the frame drawn at x (clamped).
  int XOf(std::uint64_t frame) const;
  std::uint64_t FrameAt(int x) const;
  // The boundary drawn within kHitPixels of x (the nearest), or -1.
  int BoundaryAt(int x) const;

  // A track's length as minutes and seconds ("4:05"), and a position to the tenth ("3:41.2").
  static QString LengthText(std::uint64_t frames);
  static QString PositionText(std::uint64_t frame);

 signals:
  void BoundariesChanged();
  void SelectionChanged();
  void PlayRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // Where the track that begins at boundary `index` may start: after the previous boundary and
  // before the next, a shortest track away from each.
  std::uint64_t LowestAt(int index) const;
  std::uint64_t HighestAt(int index) const;
  QRect PlotRect() const;
  // Repaints the whole overview, drawing its picture afresh.
  void Redraw();
  // Where the play mark at `frame` is drawn.
  QRect PlayMarkStrip(std::int64_t frame) const;
  void PaintBay(QPainter& painter) const;
  // Everything but the play mark.
  void PaintPicture(QPainter& painter) const;
  void PaintEnvelope(QPainter& painter, const QRect& plot) const;
  void PaintTracks(QPainter& painter, const QRect& plot) const;

  std::vector<std::uint16_t> m_peaks;
  std::uint64_t m_frameCount = 0;
  std::vector<std::uint64_t> m_boundaries;
  int m_selected = -1;
  std::uint64_t m_cursor = 0;
  std::int64_t m_playMark = -1;
  bool m_dragging = false;
  int m_dragOffset = 0;  // from the press to the dragged boundary's line, in pixels
  // The overview without its play mark as last drawn (see paintEvent); null: to be drawn afresh.
  QImage m_picture;
  QPointF m_picturePhase;  // where the widget began inside a device pixel when it was drawn
  bool m_pictureFocused = false;
};

}  // namespace orlaquin

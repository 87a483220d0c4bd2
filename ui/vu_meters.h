// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <array>
#include <vector>

#include "ui/resource_loading.h"

namespace orlaquin {

// Two vertical level meters (left and right channel) with a peak-hold marker each, a hold
// readout per channel at the top and a dB scale between the bars. It takes plain levels in dB
// (full scale 0 dB) and knows nothing of where they come from. The bars run from -36 dB at the
// bottom to +3 dB at the top; anything lower, minus infinity and NaN included, shows as -36 dB.
// The gradient images are built once per size. UI thread only.
class CVuMeters : public QWidget {
  Q_OBJECT

 public:
  static constexpr float kFloorDb = -36.0f;
  static constexpr float kRangeDb = 39.0f;  // -36 dB to +3 dB

  explicit CVuMeters(QWidget* parent = nullptr);

  // The page's skin scale factors (1.0 at the design size).
  void SetScale(double scaleX, double scaleY);
  // With it on, a hold at 0 dB or above lights the bar from its top down to the marker.
  void SetClipIndication(bool on);
  // Keeps the four levels (each raised to -36 dB when lower) and repaints.
  void SetLevels(float leftPeak, float rightPeak, float leftHold, float rightHold);
  // The levels shown: left peak, right peak, left hold, right hold.
  std::array<float, 4> Levels() const { return {m_leftPeak, m_rightPeak, m_leftHold, m_rightHold}; }
  // Shows the page skin beneath the meters: the part of `skin` at `skinPosition` (design
  // pixels), stretched by 1/scale when the page is scaled. Without it the meters stand on black.
  void SetBackground(const QImage& skin, QPoint skinPosition);
  // The same with a skin image that is rendered for the screen the meters are painted on.
  void SetBackground(const SkinImage& skin, QPoint skinPosition);

  // Rows of the bars, from the top pixel row of the bars (inclusive) to their bottom (exclusive;
  // the frame's lower line), for the present size and font.
  struct BarArea {
    int top;
    int bottom;
    int height() const { return bottom - top; }
  };
  BarArea Bars() const;
  // Left edges of the two 8-pixel bars.
  int LeftBarX() const { return 5; }
  int RightBarX() const { return width() - 13; }

  // Pixel height of level `db` on a bar `barHeight` pixels high.
  static int PixelHeight(float db, int barHeight);
  // The scale step in dB (-3, -6, -10 or -20): the first whose distance from 0 dB exceeds the
  // text height by more than 10 pixels; 0 when none does (no scale).
  static int ScaleStep(int barHeight, int textHeight);
  // The scale's labels from 0 dB downwards, as shown (without minus signs).
  static std::vector<int> ScaleLabels(int barHeight, int textHeight);
  // The 8-pixel-wide gradient image for a meter `clientHeight` pixels high.
  static QImage BuildBarImage(int clientHeight, bool lit);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DrawBar(QPainter& painter, int x, const BarArea& bars, float peak, float hold) const;

  float m_leftPeak = kFloorDb;
  float m_rightPeak = kFloorDb;
  float m_leftHold = kFloorDb;
  float m_rightHold = kFloorDb;
  QImage m_lit;
  QImage m_unlit;
  SkinImage m_background;
  QPoint m_backgroundPosition;
  bool m_rebuild = true;
  bool m_clipIndication = false;
  double m_scaleX = 1.0;
  double m_scaleY = 1.0;
};

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

namespace orlaquin {

// The pages are laid out in dialog units of an 8-point dialog font: 1.5 pixels per horizontal
// unit and 1.625 pixels per vertical unit, so that 533 x 308 units are the 800 x 500 design
// size. Each edge is converted on its own and rounded to the nearest pixel (halves away from
// zero), so neighbouring controls stay flush.
constexpr int DialogUnitsToPixels(int units, int numerator, int denominator) {
  const long long scaled = 2LL * units * numerator;
  const long long twice = 2LL * denominator;
  return static_cast<int>(scaled >= 0 ? (scaled + denominator) / twice
                                      : -((-scaled + denominator) / twice));
}
constexpr int DialogX(int units) { return DialogUnitsToPixels(units, 3, 2); }
constexpr int DialogY(int units) { return DialogUnitsToPixels(units, 13, 8); }

// The pixel rectangle of a control placed at (x, y) with size w x h in dialog units.
inline QRect DialogRect(int x, int y, int w, int h) {
  return QRect(QPoint(DialogX(x), DialogY(y)), QPoint(DialogX(x + w) - 1, DialogY(y + h) - 1));
}

}  // namespace orlaquin

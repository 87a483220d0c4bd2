// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Drawing helpers of the skin: fonts sized for the skin, a scoped helper that selects fonts and
// pens into a painter with caching and puts the painter back as it found it, image copies, and
// the table of skin colours.
//
// Off-screen drawing needs no helper of its own: Qt paints every widget into a back buffer and
// shows it when the paint event ends, so a widget never flickers while it draws.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QString>

namespace orlaquin {

// The families the skin is drawn for, asked for by their own names. A design name such as
// "Helvetica" is only a fontconfig alias, which whatever else is installed may take over
// (Ghostscript's fonts answer it with Nimbus Sans), and the texts would no longer fit the skin.
// Both are installed with the program's dependencies.
inline constexpr char kSkinSansFamily[] = "Liberation Sans";  // captions, fields and texts
inline constexpr char kMeterFamily[] = "DejaVu Sans";         // readouts and scale of the meters
// Asked for after the skin's family, for the characters it lacks (Japanese).
inline constexpr char kSkinCjkFamily[] = "Noto Sans CJK JP";

// The skin is drawn for 96 pixels per inch. Its fonts are given in points and sized in pixels
// at that resolution, so that a desktop's font-resolution setting cannot push text out of the
// fixed-size skin (10 points = 13 px, 8 points = 11 px). `family` is one of the families above;
// the CJK family follows it for the characters it lacks.
QFont SkinPointFont(const QString& family, int tenthsOfPoint, int weight = QFont::Normal);

// Colours shared by the skinned widgets, by index. Only the entries named here are used; every
// other index answers black.
namespace SkinColors {
inline constexpr int kMeterOutline = 21;   // frame around each meter bar
inline constexpr int kMeterText = 22;      // readouts and scale labels of the meters
inline constexpr int kMeterZeroTick = 23;  // short 0 dB marks beside the bars
inline constexpr int kMeterZeroLine = 24;  // 0 dB line across the bars
QColor At(int index);
}  // namespace SkinColors

enum class BackgroundMode { Transparent, Opaque };

// Selects fonts and pens into a painter for one paint operation and restores the painter's font,
// pen and background mode when it ends. Lines follow the pen-plotter model: MoveTo sets the
// current point and LineTo draws to the new point without its last pixel, so that outlines
// closed with LineTo set each pixel once. Text is placed by its top-left corner. Without a
// painter every operation does nothing. UI thread only.
class CDrawUtil {
 public:
  explicit CDrawUtil(QPainter* painter);
  virtual ~CDrawUtil();
  CDrawUtil(const CDrawUtil&) = delete;
  CDrawUtil& operator=(const CDrawUtil&) = delete;

  // Family (as SkinPointFont), size in tenths of a point, text colour. Selecting the same three
  // again creates no new font.
  void SelectFont(const QString& family, int tenthsOfPoint, QColor textColor);
  // A solid pen one pixel wide.
  void SelectPen(QColor color);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void TextOut(int x, int y, const QString& text);
  // Width and height of `text` in the selected font; false (and 0, 0) without a painter.
  bool GetTextExtent(const QString& text, int* width, int* height) const;
  // The first call remembers the mode it replaces; the destructor puts that one back.
  void SetBkMode(BackgroundMode mode);

  // How many fonts this helper has made; for diagnostics and tests.
  int FontsCreated() const { return m_fontsCreated; }

 private:
  QPainter* m_painter;
  bool m_fontSelected = false;
  QFont m_replacedFont;
  QString m_fontFamily;
  int m_fontTenths = 0;
  QColor m_textColor;
  int m_fontsCreated = 0;
  bool m_penSelected = false;
  QPen m_replacedPen;
  QColor m_penColor;
  bool m_bkModeChanged = false;
  Qt::BGMode m_replacedBkMode = Qt::TransparentMode;
  QPoint m_current;
};

// The skin's accent: the copper of the rule under the title band. Focus marks, progress and
// selected text are drawn in it.
inline QColor SkinAccentColor() { return QColor(0xe0, 0x65, 0x2b); }

// The keyboard focus mark of the skinned buttons: a copper outline, the colour of the rule
// under the title band, just inside the key's face. KeyFaceFocusMark follows the rounded keys
// (next, back, record, new track, the toggles and the wide buttons), which the skin draws over
// the whole button with a shadow below; RoundKeyFocusMark rings the round close key of an
// image of `size`.
QPainterPath KeyFaceFocusMark(const QRect& button);
QPainterPath RoundKeyFocusMark(const QSize& size);
void DrawFocusMark(QPainter& painter, const QPainterPath& mark);

// Copies width x height pixels of `image` from (sourceX, sourceY) to (x, y) of the painter. The
// source is measured at the image's design size: an image rendered for a device pixel ratio
// (QImage::devicePixelRatio) gives all of its pixels in that rectangle.
void Blit(QPainter& painter, const QImage& image, int x, int y, int width, int height, int sourceX,
          int sourceY);
// Stretches the source rectangle of `image` into the destination rectangle.
void StretchBlitPart(QPainter& painter, const QImage& image, int x, int y, int width, int height,
                     int sourceX, int sourceY, int sourceWidth, int sourceHeight);

}  // namespace orlaquin

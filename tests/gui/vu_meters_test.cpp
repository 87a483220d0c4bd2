// SPDX-License-Identifier: GPL-3.0-or-later
// The level meters: geometry of bars, hold marker, scale and 0 dB marks, rendered into an image.

#include "ui/vu_meters.h"

#include <QtTest>
#include <cmath>
#include <limits>

#include "ui/draw_util.h"

namespace orlaquin {
namespace {

// Silence as a level: silenceLeavesBothBarsUnlit passes it to SetLevels.
constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

// The brightest channel: lit colours reach 186 or more, unlit ones stay at 166 or below.
int Brightest(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}); }
// The colour of the 0 dB line is bright too, so it is excluded and never counts as lit.
bool IsLit(QRgb p) { return Brightest(p) >= 180 && p != SkinColors::At(24).rgb(); }
// The dark unlit colours lie between 60 and 166; anything darker, such as a black background, is
// not counted as unlit.
bool IsUnlit(QRgb p) { return Brightest(p) >= 60 && Brightest(p) <= 166; }

// A meter whose bars are `barHeight` pixels high, at the pages' width.
struct Meter {
  // Sized once to read the bar area at a known height, then resized by the difference: if 100
  // pixels give 90-pixel bars, a 200-pixel meter gets 210 pixels. This assumes the bars grow one
  // for one with the widget's height.
  explicit Meter(int barHeight) {
    meters.resize(54, 100);
    const CVuMeters::BarArea probe = meters.Bars();
    meters.resize(54, 100 + barHeight - probe.height());
  }
  // Converted to RGB32 so that pixels compare as plain colours, whatever format grab gives.
  QImage Render() { return meters.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Lit rows of a bar counted up from its bottom row.
  int LitRowsFromBottom(const QImage& image, int x) const {
    const CVuMeters::BarArea bars = meters.Bars();
    int rows = 0;
    // Starts at bottom - 1, since bottom lies just below the bar, and stops at the first pixel
    // that is not lit.
    for (int y = bars.bottom - 1; y >= bars.top && IsLit(image.pixel(x, y)); --y) ++rows;
    return rows;
  }
  CVuMeters meters;
};

}  // namespace

class VuMetersTest : public QObject {
  Q_OBJECT

 private slots:
  void pixelHeight_data() {
    QTest::addColumn<float>("db");
    QTest::addColumn<int>("pixels");
    // The rows fit a bar spanning -36 to +3 dB over its height, truncated: 0 dB is 36/39 of 200,
    // 184.6, giving 184; -18 dB gives 92.3, so 92; anything above +3 dB stays at 200.
    QTest::newRow("-18 dB") << -18.0f << 92;
    QTest::newRow("0 dB") << 0.0f << 184;
    QTest::newRow("-36 dB") << -36.0f << 0;
    QTest::newRow("+3 dB fills the bar") << 3.0f << 200;
    QTest::newRow("+12 dB no further") << 12.0f << 200;
  }
  void pixelHeight() {
    QFETCH(float, db);
    QFETCH(int, pixels);
    QCOMPARE(CVuMeters::PixelHeight(db, 200), pixels);
  }

  // Distances from 0 dB at H = 200: 15, 31, 51 and 102 pixels for -3, -6, -10 and -20 dB.
  void scaleStep_data() {
    QTest::addColumn<int>("barHeight");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<int>("step");
    // Larger text needs a coarser step: 4 px still fits -3 dB, 13 px needs -6, 40 px needs -10, 41
    // to 91 px need -20, and 92 px fits none, giving 0.
    QTest::newRow("13 px text") << 200 << 13 << -6;
    QTest::newRow("4 px text") << 200 << 4 << -3;
    QTest::newRow("40 px text") << 200 << 40 << -10;
    QTest::newRow("41 px text") << 200 << 41 << -20;
    QTest::newRow("91 px text") << 200 << 91 << -20;
    QTest::newRow("no room") << 200 << 92 << 0;
  }
  void scaleStep() {
    QFETCH(int, barHeight);
    QFETCH(int, textHeight);
    QFETCH(int, step);
    QCOMPARE(CVuMeters::ScaleStep(barHeight, textHeight), step);
  }

  void scaleLabelsCarryNoMinusSign() {
    // Labels run from 0 in steps of the scale step and stop before 36: with a -6 step, 0 to 30.
    QCOMPARE(CVuMeters::ScaleLabels(200, 13), (std::vector<int>{0, 6, 12, 18, 24, 30}));
    QCOMPARE(CVuMeters::ScaleLabels(200, 4),
             (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33}));
    QVERIFY(CVuMeters::ScaleLabels(200, 92).empty());
  }

  // Rows of the gradient: at 10 rows per dB (a 395-pixel meter) each stop lands on its row.
  void gradientRows() {
    // An argument of 395 gives 390 rows, and 390 rows over 39 dB are 10 rows per dB.
    const QImage lit = CVuMeters::BuildBarImage(395, true);
    const QImage unlit = CVuMeters::BuildBarImage(395, false);
    QCOMPARE(lit.size(), QSize(8, 390));
    const int h = 390;
    // Row of a level counted from the top: -6 dB gives 390 - 300 = 90.
    const auto rowOf = [h](float db) { return h - int((db + 36) * 10 + 0.5f); };
    QCOMPARE(lit.pixel(3, rowOf(-6)), qRgb(251, 255, 0));
    QCOMPARE(lit.pixel(3, rowOf(-3)), qRgb(255, 186, 0));
    QCOMPARE(lit.pixel(3, rowOf(0)), qRgb(255, 186, 0));
    QCOMPARE(lit.pixel(3, rowOf(3)), qRgb(211, 1, 1));
    // The bottom row shows the colour at the foot of the gradient.
    QCOMPARE(lit.pixel(0, h - 1), qRgb(109, 255, 0));
    QCOMPARE(unlit.pixel(7, rowOf(-18)), qRgb(87, 166, 0));
    // Half-way between -6 and -3 dB, each channel truncated: (251 + 255) / 2, (255 + 186) / 2.
    QCOMPARE(lit.pixel(3, rowOf(-4.5f)), qRgb(253, 220, 0));
    // Half-way between 0 and +3 dB: (255 + 211) / 2, (186 + 1) / 2, (0 + 1) / 2.
    QCOMPARE(lit.pixel(3, rowOf(1.5f)), qRgb(233, 93, 0));
  }

  void minus18DbLights92Of200Pixels() {
    Meter meter(200);
    // The first two values are the levels of the left and right bars; the other two stay at -36
    // dB.
    meter.meters.SetLevels(-18.0f, 3.0f, -36.0f, -36.0f);
    const QImage image = meter.Render();
    const int left = meter.meters.LeftBarX() + 3;
    const int right = meter.meters.RightBarX() + 3;
    const CVuMeters::BarArea bars = meter.meters.Bars();
    QCOMPARE(meter.LitRowsFromBottom(image, left), 92);
    // The row just above the 92 lit ones is unlit.
    QVERIFY(IsUnlit(image.pixel(left, bars.bottom - 93)));
    // +3 dB: the whole bar, up to the 0 dB line drawn across it and beyond.
    QCOMPARE(meter.LitRowsFromBottom(image, right), 183);
    for (int y = bars.top; y < bars.bottom - 184; ++y) QVERIFY(IsLit(image.pixel(right, y)));
  }

  void zeroDbLineAndTicksAre184PixelsUp() {
    Meter meter(200);
    meter.meters.SetLevels(-36.0f, -36.0f, -36.0f, -36.0f);
    const QImage image = meter.Render();
    const CVuMeters::BarArea bars = meter.meters.Bars();
    // The 0 dB line's row, from PixelHeight(0, 200).
    const int y0 = bars.bottom - 184;
    const QRgb mark = SkinColors::At(24).rgb();
    const int left = meter.meters.LeftBarX();
    const int right = meter.meters.RightBarX();
    // The line crosses all eight columns of each bar, and only this one row.
    for (int x = left; x < left + 8; ++x) QCOMPARE(image.pixel(x, y0), mark);
    for (int x = right; x < right + 8; ++x) QCOMPARE(image.pixel(x, y0), mark);
    QVERIFY(image.pixel(left + 3, y0 - 1) != mark);
    QVERIFY(image.pixel(left + 3, y0 + 1) != mark);
    // Ticks of 4 pixels beside the frames, pointing at the scale.
    for (int x = left + 9; x < left + 13; ++x) QCOMPARE(image.pixel(x, y0), mark);
    QVERIFY(image.pixel(left + 13, y0) != mark);
    // Right bar: the frame is at right - 1, and the tick takes the four columns before it.
    for (int x = right - 5; x < right - 1; ++x) QCOMPARE(image.pixel(x, y0), mark);
    QVERIFY(image.pixel(right - 6, y0) != mark);
    // The frame: one pixel around each bar.
    const QRgb frame = SkinColors::At(21).rgb();
    QCOMPARE(image.pixel(left - 1, bars.top + 50), frame);
    QCOMPARE(image.pixel(left + 8, bars.top + 50), frame);
    QCOMPARE(image.pixel(left + 3, bars.top - 1), frame);
    QCOMPARE(image.pixel(left + 3, bars.bottom), frame);
  }

  void silenceLeavesBothBarsUnlit_data() {
    QTest::addColumn<float>("level");
    QTest::newRow("-36 dB") << -36.0f;
    QTest::newRow("-90 dB") << -90.0f;
    // Levels far below -36 dB, minus infinity and NaN must all leave the bars dark.
    QTest::newRow("no measurement") << -144.0f;
    QTest::newRow("minus infinity") << kMinusInfinity;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN();
  }
  void silenceLeavesBothBarsUnlit() {
    QFETCH(float, level);
    Meter meter(200);
    meter.meters.SetLevels(level, level, level, level);
    const QImage image = meter.Render();
    const CVuMeters::BarArea bars = meter.meters.Bars();
    for (int x : {meter.meters.LeftBarX() + 3, meter.meters.RightBarX() + 3}) {
      for (int y = bars.top; y < bars.bottom; ++y) {
        // The line is drawn in the mark colour, which IsUnlit does not accept.
        if (y == bars.bottom - 184) continue;  // the 0 dB line
        QVERIFY2(IsUnlit(image.pixel(x, y)), qPrintable(QString("row %1").arg(y)));
      }
    }
  }

  // The hold marker is a 2-pixel band; with clip indication a hold at 0 dB or more lights the
  // bar from its top down to the marker.
  void holdMarkerAndClipIndication_data() {
    QTest::addColumn<bool>("clip");
    QTest::addColumn<float>("hold");
    QTest::addColumn<int>("bandTopFromBottom");  // rows above the bottom where the band starts
    QTest::addColumn<int>("bandRows");
    QTest::newRow("-18 dB") << true << -18.0f << 92 << 2;
    QTest::newRow("0 dB without clip indication") << false << 0.0f << 184 << 2;
    // At 0 dB with clip indication, the lit part runs from the top of the bar, 200 rows up, down
    // to the marker at 184: 18 rows, with the 0 dB line among them.
    QTest::newRow("0 dB with clip indication") << true << 0.0f << 200 << 18;
    // Below 0 dB, clip indication changes nothing: PixelHeight gives 182 and a plain two-row band.
    QTest::newRow("-0.5 dB with clip indication") << true << -0.5f << 182 << 2;
  }
  void holdMarkerAndClipIndication() {
    QFETCH(bool, clip);
    QFETCH(float, hold);
    QFETCH(int, bandTopFromBottom);
    QFETCH(int, bandRows);
    Meter meter(200);
    meter.meters.SetClipIndication(clip);
    meter.meters.SetLevels(-36.0f, -36.0f, hold, -36.0f);
    const QImage image = meter.Render();
    const CVuMeters::BarArea bars = meter.meters.Bars();
    const int x = meter.meters.LeftBarX() + 3;
    const int bandTop = bars.bottom - bandTopFromBottom;
    int lit = 0;
    for (int y = bars.top; y < bars.bottom; ++y) {
      if (IsLit(image.pixel(x, y))) {
        QVERIFY2(y >= bandTop && y < bandTop + bandRows, qPrintable(QString("row %1").arg(y)));
        ++lit;
      }
    }
    // One when the 0 dB row falls inside the band, since that row shows the mark colour and is not
    // counted as lit.
    const int zeroLineInBand =
        bars.bottom - 184 >= bandTop && bars.bottom - 184 < bandTop + bandRows;
    QCOMPARE(lit, bandRows - zeroLineInBand);
    // The right bar's hold is -36 dB, so no band shows there.
    QVERIFY(!IsLit(image.pixel(meter.meters.RightBarX() + 3, bandTop)));
  }

  void showsTheSkinBeneath() {
    QImage skin(800, 500, QImage::Format_ARGB32_Premultiplied);
    skin.fill(qRgb(10, 20, 30));
    // One odd pixel, 30 to the right of and 2 below the point where the meter sits on the skin.
    skin.setPixel(703 + 30, 112 + 2, qRgb(200, 100, 50));
    CVuMeters meters;
    meters.resize(54, 260);
    // Widget pixel (x, y) shows skin pixel (703 + x, 112 + y).
    meters.SetBackground(skin, QPoint(703, 112));
    QImage image = meters.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.pixel(30, 2), qRgb(200, 100, 50));
    // Away from the bars and marks, the meter shows the skin's own colour.
    QCOMPARE(image.pixel(52, 250), qRgb(10, 20, 30));
    CVuMeters plain;
    plain.resize(54, 260);
    image = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // With no background set, the same pixel is black.
    QCOMPARE(image.pixel(52, 250), qRgb(0, 0, 0));
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::VuMetersTest)
#include "vu_meters_test.moc"

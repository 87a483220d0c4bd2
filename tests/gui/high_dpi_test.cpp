// SPDX-License-Identifier: GPL-3.0-or-later
// The skin on a screen of two device pixels per pixel (QT_SCALE_FACTOR=2): the page, its close
// button and the folder icon paint renderings made at twice their size from the skin's sources,
// which hold detail that the design-size image scaled up (nearest or smooth) does not.

#include <QApplication>
#include <QPushButton>
#include <QtTest>
#include <limits>

#include "res/resource_ids.h"
#include "tests/gui/page_driving.h"
#include "ui/resource_loading.h"
#include "wizard/tag_page_parts.h"
#include "wizard/wiz_connect_dlg.h"

namespace orlaquin {
namespace {

// Mean difference of the colour channels of `reference`'s opaque pixels from `shown` with
// `reference` placed at `offset`; the background under transparent pixels does not count.
double MeanDifference(const QImage& shown, const QImage& reference, QPoint offset) {
  const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
  const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  long count = 0;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const QRgb r = b.pixel(x, y);
      if (qAlpha(r) != 255) continue;
      const QPoint at = offset + QPoint(x, y);
      if (!a.rect().contains(at)) return std::numeric_limits<double>::max();
      const QRgb s = a.pixel(at);
      sum += std::abs(qRed(s) - qRed(r)) + std::abs(qGreen(s) - qGreen(r)) +
             std::abs(qBlue(s) - qBlue(r));
      count += 3;
    }
  }
  return count == 0 ? std::numeric_limits<double>::max() : sum / static_cast<double>(count);
}

// The smallest MeanDifference over every place of `reference` within `shown`.
double BestMatch(const QImage& shown, const QImage& reference) {
  double best = std::numeric_limits<double>::max();
  for (int y = 0; y + reference.height() <= shown.height(); ++y) {
    for (int x = 0; x + reference.width() <= shown.width(); ++x) {
      best = std::min(best, MeanDifference(shown, reference, QPoint(x, y)));
    }
  }
  return best;
}

// The design-size image scaled up to twice its size as the painter would.
QImage Upscaled(const QImage& design, Qt::TransformationMode mode) {
  QImage up = design.scaled(design.size() * 2, Qt::IgnoreAspectRatio, mode);
  up.setDevicePixelRatio(1.0);
  return up;
}

}  // namespace

class HighDpiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

  void renderingsHaveTwiceThePixelsAndTheRatio() {
    QImage design;
    QImage sharp;
    QVERIFY(LoadPngResource(&design, ImageId::kPanel));
    QVERIFY(LoadSkinImage(&sharp, ImageId::kPanel, 2.0));
    QCOMPARE(sharp.size(), design.size() * 2);
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QVERIFY(LoadSkinImage(&sharp, ImageId::kPanel, 1.5));
    QCOMPARE(sharp.size(), QSize(1200, 750));
    // At ratio 1 it is the design image itself, pixel for pixel.
    QVERIFY(LoadSkinImage(&sharp, ImageId::kPanel, 1.0));
    QCOMPARE(sharp, design);
  }

  // The page's background and close button as painted match the 2x renderings, and those are not
  // the design images scaled up.
  void pageAndCloseButtonPaintTheSharpRenderings() {
    QImage panel;
    QImage close;
    QImage closeDesign;
    QVERIFY(LoadSkinImage(&panel, ImageId::kPanel, 2.0));
    QVERIFY(LoadSkinImage(&close, ImageId::kClose, 2.0));
    QVERIFY(LoadPngResource(&closeDesign, ImageId::kClose));
    QImage page;
    QImage closeShown;
    CWizConnectDlg dialog;
    test::Run(dialog, [&] {
      page = dialog.grab().toImage();
      closeShown = dialog.Control<QAbstractButton>(CWizardDlg::kCloseButtonId)->grab().toImage();
      dialog.done(static_cast<int>(PageOutcome::Close));
    });
    QCOMPARE(page.size(), QSize(1600, 1000));
    // The left margin, where no control stands.
    const QRect margin(0, 300, 80, 500);
    QVERIFY2(MeanDifference(page, panel.copy(margin), margin.topLeft()) < 1.0, "panel");
    const double shown = MeanDifference(closeShown, close, QPoint(0, 0));
    QVERIFY2(shown < 1.0, qPrintable(QString::number(shown)));
    for (auto mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
      const double upscale = MeanDifference(close, Upscaled(closeDesign, mode), QPoint(0, 0));
      QVERIFY2(upscale > 2.0, qPrintable(QString::number(upscale)));
    }
  }

  void folderIconIsTheSharpRendering() {
    QImage folder;
    QImage design;
    QVERIFY(LoadSkinImage(&folder, ImageId::kFolder, 2.0));
    QVERIFY(LoadPngResource(&design, ImageId::kFolder));
    QPushButton button;
    SetUpFolderButton(&button);
    QCOMPARE(button.iconSize(), QSize(32, 32));
    button.resize(48, 44);
    const QImage shown = button.grab().toImage();
    QCOMPARE(shown.size(), QSize(96, 88));
    const double sharp = BestMatch(shown, folder);
    QVERIFY2(sharp < 1.0, qPrintable(QString::number(sharp)));
    for (auto mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
      const double upscale = BestMatch(shown, Upscaled(design, mode));
      QVERIFY2(upscale > sharp + 2.0, qPrintable(QString::number(upscale)));
    }
  }
};

}  // namespace orlaquin

int main(int argc, char** argv) {
  // The screen this test is about; set before the application object reads it.
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  orlaquin::HighDpiTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "high_dpi_test.moc"

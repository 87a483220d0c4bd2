// SPDX-License-Identifier: GPL-3.0-or-later
// The skinned controls and drawing helpers: image choice of the buttons in every state, captions,
// statics, the bitmap button, dialog units and the scoped drawing helper.

#include <QAccessible>
#include <QPainter>
#include <QtTest>

#include "res/resource_ids.h"
#include "ui/button_look.h"
#include "ui/dialog_units.h"
#include "ui/draw_util.h"
#include "ui/qv_bitmap_button.h"
#include "ui/qv_button.h"
#include "ui/qv_static.h"
#include "ui/resource_loading.h"

namespace orlaquin {
namespace {

constexpr int kNormal = ImageId::kToggle;          // light toggle button
constexpr int kPressed = ImageId::kToggleChecked;  // the same, darker
constexpr int kOtherImage = ImageId::kNext;        // a third image, for one more state
constexpr int kFourthImage = ImageId::kTrack;      // and a fourth
constexpr int kNoSuchImage = 201;                  // a number that no image has

// Rendering the widget also paints it, which some tests rely on. Converting to RGB32 makes pixel
// comparisons ignore alpha and source format.
QImage Grab(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// LoadPngResource's result is not checked here; tests only compare pixels of the returned image.
QImage Loaded(int id) {
  QImage image;
  LoadPngResource(&image, id);
  return image;
}

// Whether the button shows `image` at a point of its face (on a black window background).
bool Shows(QWidget& button, const QImage& image) {
  // Samples x = 10 on the middle row, so the image must be at least 11 pixels wide. Drawing the
  // image over black reproduces what a translucent pixel looks like on the button.
  const QPoint at(10, image.height() / 2);
  QImage onBlack(image.size(), QImage::Format_RGB32);
  onBlack.fill(Qt::black);
  QPainter(&onBlack).drawImage(0, 0, image);
  return Grab(button).pixel(at) == onBlack.pixel(at);
}

}  // namespace

// Each private slot is one test. A slot ending in _data supplies the rows for the slot of the same
// name without the suffix.
class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  // The one rule of both skinned buttons, by state and by which images are loaded ("NPFD":
  // normal, pressed, focused, disabled).
  void buttonLookRule() {
    using I = ButtonImage;
    // The table shows the rule. Outside toggle mode, pressed comes before focused, focused before
    // disabled, and disabled before normal, using only loaded images. In toggle mode, only checked
    // with a pressed image changes the look. With no normal image the result is None. The mark is
    // set exactly when the button is focused and the chosen image is not the focus image.
    const struct {
      const char* name;
      const char* loaded;
      ButtonState state;
      I image;
      bool mark;
    } cases[] = {
        {"plain", "NPFD", {}, I::Normal, false},
        {"down", "NPFD", {.down = true}, I::Pressed, false},
        {"down and focused", "NPFD", {.down = true, .focused = true}, I::Pressed, true},
        {"focused", "NPFD", {.focused = true}, I::Focused, false},
        {"focused before disabled", "NPFD", {.focused = true, .enabled = false}, I::Focused, false},
        {"disabled", "NPFD", {.enabled = false}, I::Disabled, false},
        {"down before disabled", "NPFD", {.down = true, .enabled = false}, I::Pressed, false},
        {"down without a pressed image", "NFD", {.down = true, .focused = true}, I::Focused, false},
        {"focused without a focus image",
         "NPD",
         {.focused = true, .enabled = false},
         I::Disabled,
         true},
        {"focused, only a normal image", "N", {.focused = true}, I::Normal, true},
        {"disabled without a disabled image", "NPF", {.enabled = false}, I::Normal, false},
        {"no normal image", "PFD", {.down = true, .focused = true}, I::None, true},
        {"no normal image, toggle", "PFD", {.toggle = true, .checked = true}, I::None, false},
        {"toggle checked", "NPFD", {.toggle = true, .checked = true}, I::Pressed, false},
        {"toggle unchecked, held down", "NPFD", {.toggle = true, .down = true}, I::Normal, false},
        {"toggle focused", "NPFD", {.toggle = true, .focused = true}, I::Normal, true},
        {"toggle disabled", "NPFD", {.toggle = true, .enabled = false}, I::Normal, false},
        {"checked means nothing without toggle", "NPFD", {.checked = true}, I::Normal, false},
        {"toggle checked without a pressed image",
         "NFD",
         {.toggle = true, .checked = true},
         I::Normal,
         false},
    };
    // Each case starts from empty ButtonImages and fills a 1×1 image for each listed letter.
    // Unlisted images stay null QImages, which is what "not loaded" means to ChooseButtonLook.
    for (const auto& c : cases) {
      ButtonImages images;
      const QString loaded = QString::fromLatin1(c.loaded);
      for (auto [letter, image] :
           {std::pair{'N', &images.normal}, std::pair{'P', &images.pressed},
            std::pair{'F', &images.focused}, std::pair{'D', &images.disabled}}) {
        if (loaded.contains(QLatin1Char(letter))) *image = QImage(1, 1, QImage::Format_ARGB32);
      }
      const ButtonLook look = ChooseButtonLook(images, c.state);
      QVERIFY2(look == (ButtonLook{c.image, c.mark}),
               qPrintable(QStringLiteral("%1: image %2, mark %3")
                              .arg(c.name)
                              .arg(int(look.image))
                              .arg(look.focusMark)));
      // Compares addresses, so ButtonImageOf must return the member itself, not a copy. None is
      // expected to map to the normal member.
      QVERIFY(&ButtonImageOf(images, c.image) == (c.image == I::Pressed    ? &images.pressed
                                                  : c.image == I::Focused  ? &images.focused
                                                  : c.image == I::Disabled ? &images.disabled
                                                                           : &images.normal));
    }
  }

  // Both buttons draw what the rule gives: with a focus image loaded, the focused button shows
  // it and no mark over it.
  void bothButtonsFollowTheRule() {
    // kOtherImage is passed as the third image, the focus image, for both buttons.
    QWidget window;
    auto* button = new CQvButton(&window);
    QVERIFY(button->LoadImages(kNormal, kPressed, kOtherImage));
    button->setGeometry(10, 10, 129, 68);  // the images' own size
    auto* close = new CQvBitmapButton(&window);
    QVERIFY(close->LoadBitmaps(ImageId::kClose, ImageId::kClosePressed, kOtherImage));
    close->setGeometry(150, 10, 129, 68);
    window.show();
    window.activateWindow();
    // Waits for activation because setFocus only takes effect in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    QCOMPARE(button->CurrentLook(), (ButtonLook{ButtonImage::Focused, false}));
    QVERIFY(Shows(*button, Loaded(kOtherImage)));
    close->setFocus();
    QTRY_VERIFY(close->hasFocus());
    QCOMPARE(close->CurrentLook(), (ButtonLook{ButtonImage::Focused, false}));
    QVERIFY(Shows(*close, Loaded(kOtherImage)));
    // Pressing while focused gives Pressed plus a mark, matching the table's "down and focused"
    // row.
    QTest::mousePress(close, Qt::LeftButton);
    QCOMPARE(close->CurrentLook(), (ButtonLook{ButtonImage::Pressed, true}));
    QTest::mouseRelease(close, Qt::LeftButton);
  }

  // Pressed, focused and disabled images are chosen in that order where loaded; in toggle mode
  // only the checked state counts.
  void buttonImageChoice_data() {
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("mouseDown");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("expected");
    using I = CQvButton::Image;
    // Only normal and pressed images are loaded here, so a focused, untoggled button shows Normal.
    QTest::newRow("plain") << false << false << false << false << int(I::Normal);
    QTest::newRow("held down") << false << false << true << false << int(I::Pressed);
    QTest::newRow("checked means nothing without toggle")
        << false << true << false << false << int(I::Normal);
    QTest::newRow("focused without a focus image")
        << false << false << false << true << int(I::Normal);
    QTest::newRow("toggle checked, not pressed")
        << true << true << false << false << int(I::Pressed);
    QTest::newRow("toggle unchecked, held down")
        << true << false << true << false << int(I::Normal);
    // Checked but also held down and focused still gives Pressed: in toggle mode only the checked
    // state counts.
    QTest::newRow("toggle checked, held down") << true << true << true << true << int(I::Pressed);
  }
  void buttonImageChoice() {
    QFETCH(bool, toggle);
    QFETCH(bool, checked);
    QFETCH(bool, mouseDown);
    QFETCH(bool, focused);
    QFETCH(int, expected);
    QWidget window;
    auto* button = new CQvButton(&window);
    QVERIFY(button->LoadImages(kNormal, kPressed));
    button->setGeometry(10, 10, 111, 42);
    button->SetToggle(toggle);
    button->SetChecked(checked);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (focused) {
      window.activateWindow();
      button->setFocus();
      QTRY_VERIFY(button->hasFocus());
    }
    if (mouseDown) QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(int(button->CurrentImage()), expected);
    // Besides the state, checks the pixels: a Pressed row must show kPressed's image, and every
    // other row kNormal's.
    QVERIFY(
        Shows(*button, Loaded(expected == int(CQvButton::Image::Pressed) ? kPressed : kNormal)));
    // The release ends the press so that it does not carry into the next row.
    if (mouseDown) QTest::mouseRelease(button, Qt::LeftButton);
  }

  // Keyboard users see which button has the focus: a copper mark inside the key, which goes
  // with the focus. The close key gets a ring.
  void focusMarkFollowsTheFocus() {
    QWidget window;
    auto* button = new CQvButton(&window);
    QVERIFY(button->LoadImages(kNormal, kPressed));
    button->setGeometry(10, 10, 111, 42);
    auto* close = new CQvBitmapButton(&window);
    QVERIFY(close->LoadBitmaps(ImageId::kClose, ImageId::kClosePressed));
    close->setGeometry(130, 10, 39, 39);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Counts pixels with high red, middling green and low blue. This is the colour range the focus
    // mark is expected to fall in.
    const auto copper = [](QWidget& widget) {
      const QImage image = Grab(widget);
      int count = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          count += c.red() > 190 && c.green() > 70 && c.green() < 140 && c.blue() < 90;
        }
      }
      return count;
    };
    // Each button takes the focus in turn. The focused one must show more than 60 such pixels and
    // the other none, so the mark moves with the focus.
    for (QWidget* focused : {static_cast<QWidget*>(button), static_cast<QWidget*>(close)}) {
      QWidget* other = focused == button ? static_cast<QWidget*>(close) : button;
      focused->setFocus();
      QTRY_VERIFY(focused->hasFocus());
      QVERIFY(copper(*focused) > 60);
      QCOMPARE(copper(*other), 0);
    }
  }

  void focusedAndDisabledImagesWhenLoaded() {
    // Four images are loaded: normal, pressed, focused and disabled. The button is never shown or
    // focused, so disabling it selects the disabled image.
    CQvButton button;
    QVERIFY(button.LoadImages(kNormal, kPressed, kOtherImage, kFourthImage));
    button.setEnabled(false);
    QCOMPARE(button.CurrentImage(), CQvButton::Image::Disabled);
  }

  void loadImagesWithoutNormalImageLeavesNone() {
    CQvButton button;
    QVERIFY(button.LoadImages(kNormal, kPressed));
    // A failed normal image also removes the normal image loaded earlier, leaving None.
    QVERIFY(!button.LoadImages(kNoSuchImage, kPressed));
    QCOMPARE(button.CurrentImage(), CQvButton::Image::None);
    button.SetToggle(true);
    button.SetChecked(true);
    QCOMPARE(button.CurrentImage(), CQvButton::Image::None);  // not even the pressed one
    // A missing optional image fails the call but keeps the others.
    QVERIFY(!button.LoadImages(kNormal, kNoSuchImage));
    QCOMPARE(button.CurrentImage(), CQvButton::Image::Normal);
  }

  // The caption is drawn in its colour, centred in its rectangle, and nowhere else; it also
  // names the button for assistive technology.
  void captionInItsRectangleAndColour() {
    // Never shown: Grab alone paints the button.
    CQvButton button;
    button.resize(111, 42);
    QVERIFY(button.LoadImages(kNormal, kPressed));
    button.UseBoldFont();
    button.setText("chrome");
    button.SetTextColor(QColor(255, 0, 0));
    const QRect caption(40, 4, 66, 30);
    button.SetTextRect(caption);
    const QImage image = Grab(button);
    QRect drawn;
    // drawn grows to the bounding box of every pixel whose red exceeds both green and blue by more
    // than 80, the red caption.
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > c.green() + 80 && c.red() > c.blue() + 80) drawn |= QRect(x, y, 1, 1);
      }
    }
    QVERIFY(!drawn.isEmpty());
    QVERIFY2(caption.contains(drawn), qPrintable(QString("caption drawn in %1,%2 %3x%4")
                                                     .arg(drawn.x())
                                                     .arg(drawn.y())
                                                     .arg(drawn.width())
                                                     .arg(drawn.height())));
    // The centres may differ by up to 2 pixels across and 3 down.
    QVERIFY(qAbs(drawn.center().x() - caption.center().x()) <= 2);
    QVERIFY(qAbs(drawn.center().y() - caption.center().y()) <= 3);
    QVERIFY(button.font().bold());
    QCOMPARE(button.font().pixelSize(), 13);  // 10 points

    // The button's accessible name is the text given to setText.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QString("chrome"));
  }

  void emptyCaptionRectangleBecomesTheWholeButton() {
    CQvButton button;
    button.resize(180, 60);
    button.setText("new track");
    // No rectangle is set, so it stays empty until the button is first drawn.
    QVERIFY(button.TextRect().isEmpty());
    Grab(button);
    QCOMPARE(button.TextRect(), QRect(0, 0, 180, 60));
    button.resize(200, 70);
    Grab(button);
    QCOMPARE(button.TextRect(), QRect(0, 0, 180, 60));  // fixed at the first drawing
  }

  // No images are loaded; a key click needs only the focus.
  void spaceClicksButEnterIsLeftToThePage() {
    QWidget window;
    auto* button = new CQvButton(&window);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(clicks.count(), 0);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicks.count(), 1);
  }

  // The parent's 11-pixel Liberation Sans font is inherited, and the text is black on a
  // transparent background.
  void staticDefaultsAndLargeFont() {
    QWidget parent;
    QFont dialogFont("Liberation Sans");
    dialogFont.setPixelSize(11);
    parent.setFont(dialogFont);
    auto* text = new CQvStatic("1", &parent);
    QCOMPARE(text->font().pixelSize(), 11);  // keeps the dialog's font
    QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(text->IsTransparent());
    QVERIFY(!text->autoFillBackground());

    // The large font keeps the family. Only Opaque turns on background filling, and the text
    // colour is unchanged.
    text->UseLargeFont(BackgroundMode::Transparent);
    QCOMPARE(text->font().pixelSize(), 18);  // 13.5 points
    QCOMPARE(QFontInfo(text->font()).family(), QString("Liberation Sans"));
    QVERIFY(!text->autoFillBackground());
    text->UseLargeFont(BackgroundMode::Opaque);
    QVERIFY(text->autoFillBackground());
    QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Qt::black));
  }

  void bitmapButtonDrawsItsBitmapsUnscaled() {
    QWidget window;
    auto* close = new CQvBitmapButton(&window);
    // Samples the centre of the 39×39 close bitmaps at the same coordinates in the grab. The
    // sample matches the bitmap's own pixel only if the bitmap is drawn at the origin and not
    // stretched to 60×60.
    close->setGeometry(0, 0, 60, 60);  // larger than its bitmaps
    QVERIFY(close->LoadBitmaps(ImageId::kClose, ImageId::kClosePressed));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage up = Loaded(ImageId::kClose);
    const QImage down = Loaded(ImageId::kClosePressed);
    const QPoint centre(19, 19);
    QCOMPARE(QColor(Grab(*close).pixel(centre)), QColor(up.pixel(centre)));
    // Pressing at that point must show the pressed bitmap's pixel.
    QTest::mousePress(close, Qt::LeftButton, {}, centre);
    QCOMPARE(QColor(Grab(*close).pixel(centre)), QColor(down.pixel(centre)));
    QTest::mouseRelease(close, Qt::LeftButton, {}, centre);
    // An unknown id makes loading fail.
    QVERIFY(!close->LoadBitmaps(kNoSuchImage));
  }

  void dialogUnits_data() {
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    // Every row fits x and width × 3/2 and y and height × 13/8, with halves rounded up. 533 →
    // 799.5 → 800 and 308 → 500.5 → 501.
    QTest::newRow("page") << QRect(0, 0, 533, 308) << QRect(0, 0, 800, 501);
    QTest::newRow("next") << QRect(426, 248, 86, 42) << QRect(639, 403, 129, 68);
    QTest::newRow("back") << QRect(334, 248, 86, 42) << QRect(501, 403, 129, 68);
    QTest::newRow("close") << QRect(479, 23, 26, 24) << QRect(719, 37, 39, 39);
    QTest::newRow("chrome") << QRect(281, 152, 74, 26) << QRect(422, 247, 111, 42);
    QTest::newRow("new track") << QRect(298, 144, 120, 37) << QRect(447, 234, 180, 60);
    QTest::newRow("finished") << QRect(193, 154, 150, 20) << QRect(290, 250, 225, 33);
  }
  void dialogUnits() {
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    QCOMPARE(DialogRect(units.x(), units.y(), units.width(), units.height()), pixels);
  }

  // The drawing helper restores what it changed, whatever it did in between.
  void drawUtilRestoresThePainter() {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QFont font("DejaVu Serif", 20);
    painter.setFont(font);
    painter.setPen(QPen(Qt::blue, 3));
    painter.setBackgroundMode(Qt::OpaqueMode);
    {
      // Everything changed inside this scope must be undone when draw is destroyed.
      CDrawUtil draw(&painter);
      draw.SetBkMode(BackgroundMode::Transparent);
      draw.SetBkMode(BackgroundMode::Opaque);
      draw.SelectFont(kMeterFamily, 80, Qt::black);
      draw.SelectFont(kMeterFamily, 80, Qt::red);  // same font, new colour: no new font
      // FontsCreated counts fonts made. A colour change reuses the font; a new size (90) makes a
      // second one.
      QCOMPARE(draw.FontsCreated(), 1);
      draw.SelectFont(kMeterFamily, 90, Qt::red);
      QCOMPARE(draw.FontsCreated(), 2);
      draw.SelectPen(Qt::green);
      draw.SetBkMode(BackgroundMode::Transparent);
      // Changes reach the painter at once, not only at the end of the scope.
      QCOMPARE(painter.backgroundMode(), Qt::TransparentMode);
    }
    // The mode, font, pen colour and pen width set before the scope are all back.
    QCOMPARE(painter.backgroundMode(), Qt::OpaqueMode);
    QCOMPARE(painter.font(), font);
    QCOMPARE(painter.pen().color(), QColor(Qt::blue));
    QCOMPARE(painter.pen().width(), 3);

    // With no painter, GetTextExtent fails and sets both outputs to 0; they start at 7 to show
    // this.
    CDrawUtil none(nullptr);
    int w = 7;
    int h = 7;
    QVERIFY(!none.GetTextExtent("x", &w, &h));
    QCOMPARE(w, 0);
    QCOMPARE(h, 0);
  }

  // Lines end before their end point, so a closed outline sets every pixel once.
  void lineToLeavesOutTheEndPoint() {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      CDrawUtil draw(&painter);
      draw.SelectPen(Qt::black);
      draw.MoveTo(2, 5);
      draw.LineTo(6, 5);  // 2..5
      draw.MoveTo(8, 1);
      draw.LineTo(8, 4);  // 1..3
    }
    // Row 5 is black at 2..5 and column 8 at 1..3. Each line stops one pixel short of its end
    // point.
    for (int x = 0; x < 10; ++x) {
      QCOMPARE(image.pixel(x, 5) == qRgb(0, 0, 0), x >= 2 && x <= 5);
    }
    for (int y = 0; y < 10; ++y) {
      QCOMPARE(image.pixel(8, y) == qRgb(0, 0, 0), y >= 1 && y <= 3);
    }
  }

  // Indices 23 and 24 give the same colour. The large index 1000 gives black, like index 22.
  void skinColours() {
    QCOMPARE(SkinColors::At(21), QColor(35, 36, 39));
    QCOMPARE(SkinColors::At(22), QColor(0, 0, 0));
    QCOMPARE(SkinColors::At(23), QColor(187, 242, 67));
    QCOMPARE(SkinColors::At(24), QColor(187, 242, 67));
    QCOMPARE(SkinColors::At(1000), QColor(0, 0, 0));
  }
};

}  // namespace orlaquin

// QTEST_MAIN creates the application object the widgets need and runs every test slot.
QTEST_MAIN(orlaquin::ControlsTest)
#include "controls_test.moc"

// Skin images, rich texts, layout texts and fonts as the pages load them, and a language bundle
// that overrides one of each.

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QtEndian>
#include <QtTest>

#include "res/skin/skin_resources.h"
#include "res/string_table.h"
#include "tests/support/language_bundle.h"
#include "ui/draw_util.h"
#include "ui/qv_rich_text.h"
#include "ui/resource_loading.h"

namespace orlaquin {
namespace {

// PNG header fields: width, height, bit depth, colour type (6 = RGBA).
struct PngHeader {
  quint32 width = 0;
  quint32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
};

PngHeader ReadPngHeader(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(26);
  if (head.size() < 26 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR") {
    return {};
  }
  const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
  return {qFromBigEndian<quint32>(bytes + 16), qFromBigEndian<quint32>(bytes + 20), bytes[24],
          bytes[25]};
}

QByteArray PngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

}  // namespace

class ResourcesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitSkinResources(); }

  void everyImageIsAn8BitRgbaPngOfItsSize_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    for (int id : {203, 205, 206, 207}) QTest::addRow("%d", id) << id << QSize(800, 500);
    for (int id : {199, 200, 210, 211, 214, 215}) QTest::addRow("%d", id) << id << QSize(129, 68);
    for (int id : {208, 209}) QTest::addRow("%d", id) << id << QSize(180, 60);
    for (int id : {212, 213}) QTest::addRow("%d", id) << id << QSize(111, 42);
    for (int id : {251, 252}) QTest::addRow("%d", id) << id << QSize(225, 33);
    for (int id : {216, 217}) QTest::addRow("%d", id) << id << QSize(39, 39);
    QTest::addRow("128") << 128 << QSize(256, 256);
  }
  void everyImageIsAn8BitRgbaPngOfItsSize() {
    QFETCH(int, id);
    QFETCH(QSize, size);
    const PngHeader header = ReadPngHeader(QStringLiteral(":/images/%1.png").arg(id));
    QCOMPARE(QSize(int(header.width), int(header.height)), size);
    QCOMPARE(header.bitDepth, 8);
    QCOMPARE(header.colourType, 6);
    QImage image;
    QVERIFY(LoadPngResource(&image, id));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
  }

  void pressedImagesAreDarkerThanTheirButtons() {
    const QPoint face(20, 50);  // below the symbols, away from the edges
    for (auto [normal, pressed] : {std::pair{211, 210}, std::pair{200, 199}, std::pair{215, 214},
                                   std::pair{209, 208}, std::pair{213, 212}, std::pair{252, 251}}) {
      QImage up;
      QImage down;
      QVERIFY(LoadPngResource(&up, normal));
      QVERIFY(LoadPngResource(&down, pressed));
      const QPoint at(face.x(), std::min(face.y(), up.height() / 2));
      QVERIFY2(qGray(down.pixel(at)) < qGray(up.pixel(at)) - 20,
               qPrintable(QStringLiteral("%1 / %2").arg(normal).arg(pressed)));
    }
  }

  void missingImageLoadsNothing() {
    QImage image(4, 4, QImage::Format_ARGB32);
    QVERIFY(!LoadPngResource(&image, 201));
    QVERIFY(image.isNull());
    QVERIFY(!DecodePremultipliedPng("not a png", &image));
    QVERIFY(image.isNull());
  }

  void premultipliesEachChannelTruncating() {
    QImage straight(2, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(130, 77, 3, 200));
    straight.setPixel(1, 0, qRgba(255, 1, 0, 0));
    QImage decoded;
    QVERIFY(DecodePremultipliedPng(PngOf(straight), &decoded));
    // 130 × 200 / 255 = 101.96 and 77 × 200 / 255 = 60.4: truncated, not rounded.
    QCOMPARE(decoded.pixel(0, 0), qRgba(101, 60, 2, 200));
    QCOMPARE(decoded.pixel(1, 0), qRgba(0, 0, 0, 0));
  }

  void appIconHasEveryDesktopSize() {
    const QIcon icon = LoadAppIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) QVERIFY(sizes.contains(QSize(size, size)));
    QVERIFY(QFile::exists(":/icons/orlaquin.svg"));
  }

  void richTextsAreExact_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    const struct {
      int id;
      const char* text;
    } texts[] = {
        {218,
         "Welcome to Orlaquin!\n\nBegin by connecting your audio device to the computer, then "
         "click next."},
        {219, "step 1: get connected"},
        {221, "step 2: Get the music ready to play"},
        {222,
         "When you are ready to record, press the record button first and then immediately after, "
         "press the Start/Stop button on the audio device."},
        {223, "Split recording into tracks"},
        {224, "step 3: recording"},
        {225, "When you have finished recording, press next."},
        {226, "recording time:"},
        {227, "recording track:"},
        {228, "step 4: tag your track"},
        {229, "Album:"},
        {230, "Artist:"},
        {231, "Enter the artist, album and track title below."},
        {232, "Track:"},
        {233, "Track title:"},
        {234, "step 4: tag your tracks"},
        {235,
         "Enter the artist name and the album title below, then the titles of each track "
         "1\u2060-\u206010."},
        {236, "Please wait as Orlaquin exports your tracks."},
        {237, "step 5: Export"},
        {239, "What would you like to do now?"},
        {240, "recording complete"},
        {241, "Please select the type of audio device you are using below and then click next."},
        {242, "TURNTABLE"},
        {243, "TAPE PLAYER"},
        {244,
         "Please select \"chrome\" if your tape is a CrO2 (Chrome) tape, Metal Tape, or if it was "
         "recorded using Noise Reduction, then press next."},
        {245, "step 4: tag more tracks"},
        {246, "Enter the titles for remaining tracks."},
        {249, ""},
        {250, "Save Location:"},
    };
    for (const auto& t : texts) QTest::addRow("%d", t.id) << t.id << QString::fromUtf8(t.text);
  }
  void richTextsAreExact() {
    QFETCH(int, id);
    QFETCH(QString, text);
    CQvRichText control;
    QVERIFY(LoadHtmlResource(&control, id));
    QCOMPARE(control.toPlainText(), text);
  }

  // The formatting the pages rely on: white bold titles for the dark band, the product name in
  // red, bold key words, red bold labels.
  void richTextsCarryTheirFormatting() {
    CQvRichText control;
    QVERIFY(LoadHtmlResource(&control, 219));
    QTextCharFormat title = FormatAt(control, "step");
    QCOMPARE(title.foreground().color(), QColor(Qt::white));
    QCOMPARE(title.fontWeight(), int(QFont::Bold));
    QCOMPARE(title.font().pixelSize(), 27);  // 20 points at 96 px per inch

    QVERIFY(LoadHtmlResource(&control, 218));
    QCOMPARE(FormatAt(control, "Orlaquin").foreground().color(), QColor(223, 0, 5));
    QCOMPARE(FormatAt(control, "Welcome").fontWeight(), int(QFont::Bold));
    QCOMPARE(FormatAt(control, "next").fontWeight(), int(QFont::Bold));
    QCOMPARE(FormatAt(control, "Begin").fontWeight(), int(QFont::Normal));

    QVERIFY(LoadHtmlResource(&control, 222));
    QCOMPARE(FormatAt(control, "record button").fontWeight(), int(QFont::Bold));
    QCOMPARE(FormatAt(control, "Start/Stop").fontWeight(), int(QFont::Bold));
    QCOMPARE(FormatAt(control, "ready").fontWeight(), int(QFont::Normal));
    QCOMPARE(FormatAt(control, "ready").font().pixelSize(), 17);  // 13 points

    QVERIFY(LoadHtmlResource(&control, 226));
    QCOMPARE(FormatAt(control, "recording").foreground().color(), QColor(223, 0, 5));
    QCOMPARE(FormatAt(control, "recording").fontWeight(), int(QFont::Bold));
  }

  void missingRichTextLeavesTheControlAlone() {
    CQvRichText control;
    control.setPlainText("before");
    QVERIFY(!LoadHtmlResource(&control, 220));
    QCOMPARE(control.toPlainText(), QString("before"));
  }

  void layoutTexts() {
    QCOMPARE(LoadDialogText(130, 1001), QString("next"));
    QCOMPARE(LoadDialogText(175, 1000), QString("back"));
    QCOMPARE(LoadDialogText(132, 1001), QString("record"));
    QCOMPARE(LoadDialogText(138, 1015), QString("Close Orlaquin"));
    QCOMPARE(LoadDialogText(158, 1081), QString("20"));
    QCOMPARE(LoadDialogText(188, kStaticControlId), QString("Please wait..."));
    QCOMPARE(LoadDialogText(130, 1050), QString());
  }

  // The skin's texts are drawn in the families it was designed with, whatever else is installed
  // (Ghostscript's fonts take over the name "Helvetica"), on the offscreen platform too.
  void skinFontsAreTheirOwnFamilies() {
    QCOMPARE(QFontInfo(SkinPointFont(kSkinSansFamily, 100, QFont::Bold)).family(),
             QString("Liberation Sans"));
    QCOMPARE(QFontInfo(SkinPointFont(kMeterFamily, 80)).family(), QString("DejaVu Sans"));
    CQvRichText control;
    for (int id : {218, 219, 222, 229}) {
      QVERIFY(LoadHtmlResource(&control, id));
      QCOMPARE(QFontInfo(FormatAt(control, control.toPlainText().left(3)).font()).family(),
               QString("Liberation Sans"));
    }
  }

  // Japanese has no glyphs in the skin's family: the CJK family draws them, in the controls'
  // fonts and in a bundle's rich texts alike.
  void japaneseFallsBackToTheCjkFamily() {
    const QString japanese = QString::fromUtf8("ステップ 1: 機器の接続");
    QCOMPARE(FamiliesDrawing(japanese, SkinPointFont(kSkinSansFamily, 100)),
             QStringList({"Liberation Sans", "Noto Sans CJK JP"}));

    QFile html(QStringLiteral(ORLAQUIN_SOURCE_DIR "/res/lang/Japanese/rtf/219.html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    QTemporaryDir folder;
    const QString bundle =
        test::BuildResourceBundle(folder.path(), {{"rtf/219.html", html.readAll()}});
    if (bundle.isEmpty()) QSKIP("Qt's resource compiler is not available");
    QVERIFY(RegisterLanguageBundle(bundle));
    CQvRichText control;
    const bool loaded = LoadHtmlResource(&control, 219);
    QVERIFY(UnregisterLanguageBundle(bundle));
    QVERIFY(loaded);
    QCOMPARE(control.toPlainText(), japanese);
    QCOMPARE(FamiliesDrawing(japanese, FormatAt(control, "ステ").font()),
             QStringList({"Liberation Sans", "Noto Sans CJK JP"}));
  }

  void bundleOverridesOneTextAndOneImage() {
    QTemporaryDir folder;
    QImage red(800, 500, QImage::Format_ARGB32);
    red.fill(qRgba(200, 40, 30, 128));
    const QString bundle = test::BuildResourceBundle(
        folder.path(), {{"rtf/219.html", "<p>Schritt 1: verbinden</p>"},
                        {"images/203.png", PngOf(red)},
                        {"strings/dialogs.json", R"({"frame": {"1001": "weiter"}})"}});
    if (bundle.isEmpty()) QSKIP("Qt's resource compiler is not available");
    QVERIFY(RegisterLanguageBundle(bundle));

    CQvRichText control;
    QVERIFY(LoadHtmlResource(&control, 219));
    QCOMPARE(control.toPlainText(), QString("Schritt 1: verbinden"));
    QVERIFY(LoadHtmlResource(&control, 221));
    QCOMPARE(control.toPlainText(), QString("step 2: Get the music ready to play"));

    QImage image;
    QVERIFY(LoadPngResource(&image, 203));
    QCOMPARE(image.pixel(400, 250), qRgba(200 * 128 / 255, 40 * 128 / 255, 30 * 128 / 255, 128));
    QVERIFY(LoadPngResource(&image, 205));
    QCOMPARE(qAlpha(image.pixel(400, 250)), 255);

    QCOMPARE(LoadDialogText(130, 1001), QString("weiter"));
    QCOMPARE(LoadDialogText(132, 1001), QString("record"));  // the page's own entry comes first

    QVERIFY(UnregisterLanguageBundle(bundle));
    QVERIFY(LoadHtmlResource(&control, 219));
    QCOMPARE(control.toPlainText(), QString("step 1: get connected"));
    QVERIFY(LoadPngResource(&image, 203));
    QCOMPARE(qAlpha(image.pixel(400, 250)), 255);
  }

 private:
  // The families whose glyphs draw `text` in `font`, sorted.
  static QStringList FamiliesDrawing(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      if (!families.contains(run.rawFont().familyName())) families << run.rawFont().familyName();
    }
    families.sort();
    return families;
  }

  static QTextCharFormat FormatAt(const QTextEdit& control, const QString& word) {
    const int at = control.toPlainText().indexOf(word);
    if (at < 0) return {};
    QTextCursor cursor(control.document());
    cursor.setPosition(at + 1);
    return cursor.charFormat();
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::ResourcesTest)
#include "resources_test.moc"

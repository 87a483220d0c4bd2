// SPDX-License-Identifier: GPL-3.0-or-later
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

#include "res/resource_ids.h"
#include "res/skin/skin_resources.h"
#include "res/string_table.h"
#include "tests/support/language_bundle.h"
#include "ui/draw_util.h"
#include "ui/qv_rich_text.h"
#include "ui/resource_loading.h"
#include "wizard/please_wait.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wiz_finished_dlg.h"
#include "wizard/wiz_start_record_dlg.h"
#include "wizard/wiz_tag_multiple_more.h"
#include "wizard/wiz_tape_select_dlg.h"

namespace orlaquin {
namespace {

// Numbers that no image and no rich text has.
constexpr int kNoSuchImage = 201;
// The missing-resource tests pass these ids to the loaders, which must report failure and leave
// their target empty or unchanged rather than substitute something.
constexpr int kNoSuchText = 220;

// PNG header fields: width, height, bit depth, colour type (6 = RGBA).
struct PngHeader {
  // Every field starts at zero, so a file that cannot be read or is not a PNG yields an all-zero
  // header, and the size, bit depth and colour type comparisons then fail instead of passing.
  quint32 width = 0;
  quint32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
};

// Reads only the first 26 bytes: the 8-byte signature, the first chunk's 4-byte length and 4-byte
// type at offset 12, then the IHDR data with width at 16, height at 20 (both big-endian 32-bit),
// bit depth at 24 and colour type at 25.
PngHeader ReadPngHeader(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(26);
  // Both the signature and the IHDR chunk type are checked, so the fixed offsets below are read
  // only from a header laid out as expected.
  if (head.size() < 26 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR") {
    return {};
  }
  const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
  return {qFromBigEndian<quint32>(bytes + 16), qFromBigEndian<quint32>(bytes + 20), bytes[24],
          bytes[25]};
}

// Encodes `image` as PNG bytes in memory, which lets tests feed hand-made pixels to the decoder or
// pack them into a language bundle.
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
  // Runs once before any test slot, so the skin resources are set up before the first loader call.
  void initTestCase() { InitSkinResources(); }

  // Rows are named by the id's number and grouped by the pixel size each group of images shares.
  void everyImageIsAn8BitRgbaPngOfItsSize_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    for (int id :
         {ImageId::kPanel, ImageId::kPanelBand, ImageId::kPanelMeterBay, ImageId::kPanelGainBay})
      QTest::addRow("%d", id) << id << QSize(800, 500);
    for (int id : {ImageId::kBackPressed, ImageId::kBack, ImageId::kNextPressed, ImageId::kNext,
                   ImageId::kRecordPressed, ImageId::kRecord})
      QTest::addRow("%d", id) << id << QSize(129, 68);
    for (int id : {ImageId::kTrackPressed, ImageId::kTrack})
      QTest::addRow("%d", id) << id << QSize(180, 60);
    for (int id : {ImageId::kToggleChecked, ImageId::kToggle})
      QTest::addRow("%d", id) << id << QSize(111, 42);
    for (int id : {ImageId::kWidePressed, ImageId::kWide})
      QTest::addRow("%d", id) << id << QSize(225, 33);
    for (int id : {ImageId::kClose, ImageId::kClosePressed})
      QTest::addRow("%d", id) << id << QSize(39, 39);
    QTest::addRow("%d", ImageId::kAppIcon) << ImageId::kAppIcon << QSize(256, 256);
  }
  // Checks the stored file itself (8-bit RGBA by its header) and then what LoadPngResource makes
  // of it: the same size, converted to premultiplied ARGB32.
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

  // The pressed or checked image must be more than 20 grey levels darker than the normal one at
  // the same point.
  void pressedImagesAreDarkerThanTheirButtons() {
    const QPoint face(20, 50);  // below the symbols, away from the edges
    for (auto [normal, pressed] : {std::pair{ImageId::kNext, ImageId::kNextPressed},
                                   std::pair{ImageId::kBack, ImageId::kBackPressed},
                                   std::pair{ImageId::kRecord, ImageId::kRecordPressed},
                                   std::pair{ImageId::kTrack, ImageId::kTrackPressed},
                                   std::pair{ImageId::kToggle, ImageId::kToggleChecked},
                                   std::pair{ImageId::kWide, ImageId::kWidePressed}}) {
      QImage up;
      QImage down;
      QVERIFY(LoadPngResource(&up, normal));
      QVERIFY(LoadPngResource(&down, pressed));
      // The y coordinate is clamped to half the height for the shorter images: 68 high keeps 50,
      // 60 gives 30, 42 gives 21 and 33 gives 16.
      const QPoint at(face.x(), std::min(face.y(), up.height() / 2));
      QVERIFY2(qGray(down.pixel(at)) < qGray(up.pixel(at)) - 20,
               qPrintable(QStringLiteral("%1 / %2").arg(normal).arg(pressed)));
    }
  }

  // The image starts out non-null at 4×4, so isNull afterwards shows that a failed load also
  // clears the target; undecodable bytes behave the same way.
  void missingImageLoadsNothing() {
    QImage image(4, 4, QImage::Format_ARGB32);
    QVERIFY(!LoadPngResource(&image, kNoSuchImage));
    QVERIFY(image.isNull());
    QVERIFY(!DecodePremultipliedPng("not a png", &image));
    QVERIFY(image.isNull());
  }

  // The third channel follows the same rule: 3 × 200 / 255 = 2.35, stored as 2.
  void premultipliesEachChannelTruncating() {
    QImage straight(2, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(130, 77, 3, 200));
    straight.setPixel(1, 0, qRgba(255, 1, 0, 0));
    QImage decoded;
    QVERIFY(DecodePremultipliedPng(PngOf(straight), &decoded));
    // 130 × 200 / 255 = 101.96 and 77 × 200 / 255 = 60.4: truncated, not rounded.
    QCOMPARE(decoded.pixel(0, 0), qRgba(101, 60, 2, 200));
    // With alpha 0 every colour channel is multiplied by zero, whatever it held.
    QCOMPARE(decoded.pixel(1, 0), qRgba(0, 0, 0, 0));
  }

  // The icon must offer each listed square size; the SVG in the resources is checked separately
  // because availableSizes lists only the fixed sizes.
  void appIconHasEveryDesktopSize() {
    const QIcon icon = LoadAppIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) QVERIFY(sizes.contains(QSize(size, size)));
    QVERIFY(QFile::exists(":/icons/orlaquin.svg"));
  }

  // Each id is paired with its exact plain text, so spacing, punctuation and the U+2060 characters
  // around the hyphen must match, and kLinksNote must load as empty text.
  void richTextsAreExact_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    const struct {
      int id;
      const char* text;
    } texts[] = {
        {RichTextId::kConnectIntro,
         "Welcome to Orlaquin!\n\nBegin by connecting your audio device to the computer, then "
         "click next."},
        {RichTextId::kStepConnect, "step 1: get connected"},
        {RichTextId::kStepGetReady, "step 2: Get the music ready to play"},
        {RichTextId::kGetReadyIntro,
         "When you are ready to record, press the record button first and then immediately after, "
         "press the Start/Stop button on the audio device."},
        {RichTextId::kSplitTracks, "Split recording into tracks"},
        {RichTextId::kStepRecording, "step 3: recording"},
        {RichTextId::kRecordingIntro, "When you have finished recording, press next."},
        {RichTextId::kRecordingTime, "recording time:"},
        {RichTextId::kRecordingTrack, "recording track:"},
        {RichTextId::kStepTagTrack, "step 4: tag your track"},
        {RichTextId::kAlbumCaption, "Album:"},
        {RichTextId::kArtistCaption, "Artist:"},
        {RichTextId::kTagTrackIntro, "Enter the artist, album and track title below."},
        {RichTextId::kTrackCaption, "Track:"},
        {RichTextId::kTrackTitleCaption, "Track title:"},
        {RichTextId::kStepTagTracks, "step 4: tag your tracks"},
        {RichTextId::kTagTracksIntro,
         "Enter the artist name and the album title below, then the titles of each track "
         "1\u2060-\u206010."},
        {RichTextId::kExportingIntro, "Please wait as Orlaquin exports your tracks."},
        {RichTextId::kStepExport, "step 5: Export"},
        {RichTextId::kWhatNow, "What would you like to do now?"},
        {RichTextId::kRecordingComplete, "recording complete"},
        {RichTextId::kDeviceTypeIntro,
         "Please select the type of audio device you are using below and then click next."},
        {RichTextId::kTurntable, "TURNTABLE"},
        {RichTextId::kTapePlayer, "TAPE PLAYER"},
        {RichTextId::kTapeTypeIntro,
         "Please select \"chrome\" if your tape is a CrO2 (Chrome) tape, Metal Tape, or if it was "
         "recorded using Noise Reduction, then press next."},
        {RichTextId::kStepTagMoreTracks, "step 4: tag more tracks"},
        {RichTextId::kTagMoreTracksIntro, "Enter the titles for remaining tracks."},
        {RichTextId::kLinksNote, ""},
        {RichTextId::kSaveLocation, "Save Location:"},
    };
    // The texts are decoded as UTF-8 so that non-ASCII characters such as U+2060 compare
    // correctly.
    for (const auto& t : texts) QTest::addRow("%d", t.id) << t.id << QString::fromUtf8(t.text);
  }
  // Only the plain text is compared here; the formatting is checked in
  // richTextsCarryTheirFormatting.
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
    QVERIFY(LoadHtmlResource(&control, RichTextId::kStepConnect));
    // FormatAt reads the format at the first occurrence of the word, so each check depends on that
    // word appearing first in the intended span.
    QTextCharFormat title = FormatAt(control, "step");
    QCOMPARE(title.foreground().color(), QColor(Qt::white));
    QCOMPARE(title.fontWeight(), int(QFont::Bold));
    QCOMPARE(title.font().pixelSize(), 27);  // 20 points at 96 px per inch

    QVERIFY(LoadHtmlResource(&control, RichTextId::kConnectIntro));
    QCOMPARE(FormatAt(control, "Orlaquin").foreground().color(), QColor(223, 0, 5));
    QCOMPARE(FormatAt(control, "Welcome").fontWeight(), int(QFont::Bold));
    QCOMPARE(FormatAt(control, "next").fontWeight(), int(QFont::Bold));
    // "Begin" sits between the bold "Welcome" and "next", so its normal weight shows that the bold
    // does not run across the whole text.
    QCOMPARE(FormatAt(control, "Begin").fontWeight(), int(QFont::Normal));

    QVERIFY(LoadHtmlResource(&control, RichTextId::kGetReadyIntro));
    QCOMPARE(FormatAt(control, "record button").fontWeight(), int(QFont::Bold));
    QCOMPARE(FormatAt(control, "Start/Stop").fontWeight(), int(QFont::Bold));
    QCOMPARE(FormatAt(control, "ready").fontWeight(), int(QFont::Normal));
    QCOMPARE(FormatAt(control, "ready").font().pixelSize(), 17);  // 13 points

    QVERIFY(LoadHtmlResource(&control, RichTextId::kRecordingTime));
    QCOMPARE(FormatAt(control, "recording").foreground().color(), QColor(223, 0, 5));
    QCOMPARE(FormatAt(control, "recording").fontWeight(), int(QFont::Bold));
  }

  // A failed load must keep the control's earlier text rather than clear it.
  void missingRichTextLeavesTheControlAlone() {
    CQvRichText control;
    control.setPlainText("before");
    QVERIFY(!LoadHtmlResource(&control, kNoSuchText));
    QCOMPARE(control.toPlainText(), QString("before"));
  }

  // LoadDialogText looks up the layout text of one control in one page template.
  void layoutTexts() {
    constexpr int kNext = CWizardDlg::kNextButtonId;
    QCOMPARE(LoadDialogText(CWizConnectDlg::kTemplateId, kNext), QString("next"));
    QCOMPARE(LoadDialogText(CWizTapeSelectDlg::kTemplateId, CWizardDlg::kBackButtonId),
             QString("back"));
    QCOMPARE(LoadDialogText(CWizStartRecordDlg::kTemplateId, kNext), QString("record"));
    QCOMPARE(LoadDialogText(CWizFinishedDlg::kTemplateId, CWizFinishedDlg::kCloseProgram),
             QString("Close Orlaquin"));
    // The last row number is kFirstNumber + kRows − 1, which must read "20".
    QCOMPARE(LoadDialogText(CWizTagMultipleMore::kTemplateId,
                            CWizTagMultipleMore::kFirstNumber + CWizTagMultipleMore::kRows - 1),
             QString("20"));
    QCOMPARE(LoadDialogText(CPleaseWait::kTemplateId, kStaticControlId), QString("Please wait..."));
    // The intro control has no layout text, so the lookup returns an empty string.
    QCOMPARE(LoadDialogText(CWizConnectDlg::kTemplateId, CWizConnectDlg::kIntro), QString());
  }

  // The skin's texts are drawn in the families it was designed with, whatever else is installed
  // (Ghostscript's fonts take over the name "Helvetica"), on the offscreen platform too.
  void skinFontsAreTheirOwnFamilies() {
    // QFontInfo reports the family actually resolved, not the one requested, so a substituted font
    // fails the comparison.
    QCOMPARE(QFontInfo(SkinPointFont(kSkinSansFamily, 100, QFont::Bold)).family(),
             QString("Liberation Sans"));
    QCOMPARE(QFontInfo(SkinPointFont(kMeterFamily, 80)).family(), QString("DejaVu Sans"));
    CQvRichText control;
    for (int id : {RichTextId::kConnectIntro, RichTextId::kStepConnect, RichTextId::kGetReadyIntro,
                   RichTextId::kAlbumCaption}) {
      QVERIFY(LoadHtmlResource(&control, id));
      // The first three characters of each text locate its opening run, whose resolved family is
      // checked.
      QCOMPARE(QFontInfo(FormatAt(control, control.toPlainText().left(3)).font()).family(),
               QString("Liberation Sans"));
    }
  }

  // Japanese has no glyphs in the skin's family: the CJK family draws them, in the controls'
  // fonts and in a bundle's rich texts alike.
  void japaneseFallsBackToTheCjkFamily() {
    // The sorted list comes from FamiliesDrawing: the skin family draws the digit, colon and
    // spaces, and the CJK family draws the Japanese characters.
    const QString japanese = QString::fromUtf8("ステップ 1: 機器の接続");
    QCOMPARE(FamiliesDrawing(japanese, SkinPointFont(kSkinSansFamily, 100)),
             QStringList({"Liberation Sans", "Noto Sans CJK JP"}));

    // The Japanese rich text is read from the source tree and packed into a temporary bundle of
    // its own.
    QFile html(QStringLiteral(ORLAQUIN_SOURCE_DIR "/res/lang/Japanese/rtf/219.html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    QTemporaryDir folder;
    const QString bundle =
        test::BuildResourceBundle(folder.path(), {{"rtf/219.html", html.readAll()}});
    // BuildResourceBundle returns an empty path when the resource compiler cannot run, so the test
    // is skipped rather than failed.
    if (bundle.isEmpty()) QSKIP("Qt's resource compiler is not available");
    QVERIFY(RegisterLanguageBundle(bundle));
    CQvRichText control;
    const bool loaded = LoadHtmlResource(&control, RichTextId::kStepConnect);
    // The bundle is unregistered before the load result is verified, because a failing QVERIFY
    // returns at once and would otherwise leave the bundle registered for the later tests.
    QVERIFY(UnregisterLanguageBundle(bundle));
    QVERIFY(loaded);
    QCOMPARE(control.toPlainText(), japanese);
    QCOMPARE(FamiliesDrawing(japanese, FormatAt(control, "ステ").font()),
             QStringList({"Liberation Sans", "Noto Sans CJK JP"}));
  }

  // A bundle that supplies one rich text, one image and one dialog string replaces just those; the
  // other ids still come from the built-in resources.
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
    QVERIFY(LoadHtmlResource(&control, RichTextId::kStepConnect));
    QCOMPARE(control.toPlainText(), QString("Schritt 1: verbinden"));
    QVERIFY(LoadHtmlResource(&control, RichTextId::kStepGetReady));
    QCOMPARE(control.toPlainText(), QString("step 2: Get the music ready to play"));

    QImage image;
    QVERIFY(LoadPngResource(&image, ImageId::kPanel));
    // The expected pixel is premultiplied with integer division: 200 × 128 / 255 = 100, 40 × 128 /
    // 255 = 20, 30 × 128 / 255 = 15.
    QCOMPARE(image.pixel(400, 250), qRgba(200 * 128 / 255, 40 * 128 / 255, 30 * 128 / 255, 128));
    QVERIFY(LoadPngResource(&image, ImageId::kPanelBand));
    // The band image is not in the bundle, so the built-in opaque image is loaded.
    QCOMPARE(qAlpha(image.pixel(400, 250)), 255);

    QCOMPARE(LoadDialogText(CWizConnectDlg::kTemplateId, CWizardDlg::kNextButtonId),
             QString("weiter"));
    // The page's own entry comes first.
    QCOMPARE(LoadDialogText(CWizStartRecordDlg::kTemplateId, CWizardDlg::kNextButtonId),
             QString("record"));

    // Once the bundle is unregistered, the built-in text and the opaque panel image are loaded
    // again.
    QVERIFY(UnregisterLanguageBundle(bundle));
    QVERIFY(LoadHtmlResource(&control, RichTextId::kStepConnect));
    QCOMPARE(control.toPlainText(), QString("step 1: get connected"));
    QVERIFY(LoadPngResource(&image, ImageId::kPanel));
    QCOMPARE(qAlpha(image.pixel(400, 250)), 255);
  }

 private:
  // The families whose glyphs draw `text` in `font`, sorted.
  static QStringList FamiliesDrawing(const QString& text, const QFont& font) {
    // No line width is set, so the whole text lays out on a single line and glyphRuns covers all
    // of it.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    // Each glyph run carries the raw font that draws it; a family is added once however many runs
    // use it.
    for (const QGlyphRun& run : layout.glyphRuns()) {
      if (!families.contains(run.rawFont().familyName())) families << run.rawFont().familyName();
    }
    // Sorting makes the result independent of the order in which the runs appear.
    families.sort();
    return families;
  }

  // Returns a default format when the word is absent, so the comparisons that follow then fail.
  static QTextCharFormat FormatAt(const QTextEdit& control, const QString& word) {
    const int at = static_cast<int>(control.toPlainText().indexOf(word));
    if (at < 0) return {};
    QTextCursor cursor(control.document());
    // charFormat gives the format of the character just before the cursor, so at + 1 yields the
    // format of the word's first character.
    cursor.setPosition(at + 1);
    return cursor.charFormat();
  }
};

}  // namespace orlaquin

// The test class is declared in this .cpp file with Q_OBJECT, so the generated moc file has to be
// included here.
QTEST_MAIN(orlaquin::ResourcesTest)
#include "resources_test.moc"

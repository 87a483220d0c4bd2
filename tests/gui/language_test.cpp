// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard under a German desktop: the bundle that the build put into the program's folder is
// chosen by the locale, and the start-record page then shows the bundle's texts, captions, names
// for the screen reader and images.

#include <QCheckBox>
#include <QMessageBox>
#include <QtTest>
#include <memory>

#include "res/language_table.h"
#include "res/skin/skin_resources.h"
#include "res/string_table.h"
#include "tests/gui/page_driving.h"
#include "tests/support/scripted_wizard.h"
#include "wizard/message_boxes.h"
#include "wizard/wiz_start_record_dlg.h"

namespace orlaquin {
namespace {

// The gain label above the scroll bar on the start page's background (ImageId::kPanelGainBay).
const QRect kGainLabel(654, 146, 42, 18);

bool SamePixels(const QImage& a, const QImage& b, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) return false;
    }
  }
  return true;
}

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    InitSkinResources();
    QVERIFY(QFile::exists(ORLAQUIN_PROGRAM_DIR "/PLOMGermanResources.rcc"));
    QVERIFY(!InstallQtTranslations());  // no bundle yet: Qt stays English with the texts
    QVERIFY(!LoadLanguageBundle(ORLAQUIN_PROGRAM_DIR, QLocale("de_DE")).isEmpty());
    QVERIFY(InstallQtTranslations());
  }

  void pageShowsTheGermanTextsAndImages() {
    test::Log log;
    test::RecordingRecorder recorder(log, {});
    CWizStartRecordDlg page;
    page.SetRecorder(&recorder);
    QImage shown;
    QCOMPARE(test::Run(page,
                       [&page, &shown] {
                         shown = page.grab().toImage();
                         page.done(int(PageOutcome::Close));
                       }),
             PageOutcome::Close);

    QCOMPARE(page.windowTitle(), QString("Orlaquin"));
    QCOMPARE(page.Control<CQvRichText>(CWizStartRecordDlg::kHeading)->toPlainText(),
             QString("Schritt 2: Wiedergabe vorbereiten"));
    QVERIFY(page.Control<CQvRichText>(CWizStartRecordDlg::kIntro)
                ->toPlainText()
                .startsWith("Wenn Sie bereit sind"));
    QCOMPARE(page.Control<CQvRichText>(CWizStartRecordDlg::kSplitCaption)->toPlainText(),
             QString("Aufnahme in Titel aufteilen"));
    QCOMPARE(page.Control<QCheckBox>(CWizStartRecordDlg::kSplitBox)->accessibleName(),
             QString("Aufnahme in Titel aufteilen"));
    QCOMPARE(page.Control<CQvButton>(CWizardDlg::kNextButtonId)->text(), QString("aufnehmen"));
    QCOMPARE(page.Control<CQvButton>(CWizardDlg::kBackButtonId)->text(),
             QString::fromUtf8("zurück"));

    // The background is the bundle's own, whose gain label is not the built-in one.
    const QImage builtIn(":/images/207.png");
    const QImage bundled(":/lang/images/207.png");
    QVERIFY(!builtIn.isNull() && !bundled.isNull());
    QVERIFY(!SamePixels(bundled, builtIn, kGainLabel));
    QVERIFY(!shown.isNull());
    QVERIFY(SamePixels(shown, bundled, kGainLabel));
  }

  // A message box of the flow: the German text and Qt's buttons in German.
  void messageBoxSpeaksGerman() {
    std::unique_ptr<QMessageBox> box(CreateMessageBox(
        nullptr, {LoadString(StringId::kMessageCaption), LoadString(StringId::kQuitRecording),
                  MessageIcon::Question, MessageButtons::YesNo, false}));
    QCOMPARE(box->text(), QString::fromUtf8("Möchten Sie das Programm jetzt beenden und die "
                                            "Aufnahme abbrechen?"));
    QCOMPARE(box->button(QMessageBox::Yes)->text(), QString("&Ja"));
    QCOMPARE(box->button(QMessageBox::No)->text(), QString("&Nein"));
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::LanguageTest)
#include "language_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The tag pages: the single page's fields, order and save location, and the several-track pages
// for every shape of track count, typed into and moved through by real keys and clicks.

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "export/cover_art.h"
#include "res/string_table.h"
#include "settings/export_choices.h"
#include "settings/settings_store.h"
#include "tests/gui/page_driving.h"
#include "tests/support/private_home.h"
#include "ui/qv_button.h"
#include "ui/qv_static.h"
#include "wizard/tag_multiple_flow.h"
#include "wizard/tag_page_parts.h"
#include "wizard/wiz_tag_multiple.h"
#include "wizard/wiz_tag_multiple_more.h"
#include "wizard/wiz_tag_single.h"

namespace orlaquin {
namespace {

using test::Click;
using test::Key;
using test::Run;

// Looks up control `id` on the page as a line edit; every caller uses the result at once, so the
// id must name a line edit that the page shows.
QLineEdit* Field(CWizardDlg& page, int id) { return page.Control<QLineEdit>(id); }

// Types `text` into field `id` as a user would: a click into it, then the keys.
void TypeInto(CWizardDlg& page, int id, const QString& text) {
  QLineEdit* field = Field(page, id);
  // The click gives the field focus before the keys arrive; the keys add to any text already
  // there, which is how " (edited)" and " and more" end up after the earlier words.
  Click(field);
  QTest::keyClicks(field, text);
}

// The title typed for a track and expected back in its slot: track 11 gives "Song 11", stored at
// index 10.
QString TitleOf(int track) { return QStringLiteral("Song %1").arg(track); }

}  // namespace

// Each private slot is a test function; init and cleanup run around every one of them, and `_data`
// slots supply the rows for the slot of the same name.
class TagPagesTest : public QObject {
  Q_OBJECT

 private:
  // Created anew in init and released in cleanup, so each test function gets its own home;
  // saveLocation and fileChoices build their paths under its Root().
  std::unique_ptr<test::PrivateHome> m_home;

 private slots:
  void init() {
    // The global last page rectangle is emptied before every test function, so each one starts
    // from an empty rect whatever an earlier test left in it.
    g_lastPageRect = QRect();
    m_home = std::make_unique<test::PrivateHome>();
  }
  void cleanup() { m_home.reset(); }

  // Shows the same page three times: next reads what was typed, close keeps the earlier values,
  // and after ClearTags the fields start empty and Return ends with Ok.
  void singlePage() {
    CWizTagSingle page;
    QCOMPARE(
        Run(page,
            [&] {
              // The artist field's exact place and size on the page are pinned here.
              QCOMPARE(Field(page, CWizTagSingle::kArtist)->geometry(), QRect(186, 260, 440, 23));
              // The single page always carries track 1, and the field only shows it.
              QCOMPARE(Field(page, CWizTagSingle::kTrackNumber)->text(), QString("1"));
              QVERIFY(Field(page, CWizTagSingle::kTrackNumber)->isReadOnly());
              QCOMPARE(Field(page, CWizTagSingle::kArtist)->accessibleName(), QString("Artist:"));
              QCOMPARE(Field(page, CWizTagSingle::kAlbum)->accessibleName(), QString("Album:"));
              QCOMPARE(Field(page, CWizTagSingle::kTitle)->accessibleName(),
                       QString("Track title:"));
              QCOMPARE(Field(page, CWizTagSingle::kTrackNumber)->accessibleName(),
                       QString("Track:"));
              QCOMPARE(page.Control<QWidget>(CWizTagSingle::kBrowseButton)->accessibleName(),
                       QString("Choose the save location"));
              // The mask keeps only the horizontal bit, so the caption's vertical alignment does
              // not matter.
              QCOMPARE(page.Control<CQvRichText>(CWizTagSingle::kArtistCaption)->alignment() &
                           Qt::AlignRight,
                       Qt::AlignRight);
              // Artist first, then album, title, track number and the buttons.
              QCOMPARE(QApplication::focusWidget(), Field(page, CWizTagSingle::kArtist));
              // Typed while focus is still on artist, before any Tab, so "The Band" lands in the
              // first field.
              QTest::keyClicks(Field(page, CWizTagSingle::kArtist), "The Band");
              // One Tab per id, in the order focus must visit them; the list ends with kArtist, so
              // the last Tab wraps from Close back to the first field.
              for (int id : {CWizTagSingle::kAlbum, CWizTagSingle::kTitle,
                             CWizTagSingle::kTrackNumber, CWizTagSingle::kBrowseButton, kWavButton,
                             kFlacButton, kCoverButton, kNumberFilesBox, kAddToAlbumBox,
                             CWizardDlg::kNextButtonId, CWizardDlg::kBackButtonId,
                             CWizardDlg::kCloseButtonId, CWizTagSingle::kArtist}) {
                Key(Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), page.Control<QWidget>(id));
              }
              // Focus is on artist after the wrap, so this Tab moves it to album for the typing
              // that follows.
              Key(Qt::Key_Tab);
              QTest::keyClicks(Field(page, CWizTagSingle::kAlbum), "Live");
              Key(Qt::Key_Tab);
              QTest::keyClicks(Field(page, CWizTagSingle::kTitle), "Intro");
              Key(Qt::Key_Tab);
              // The keys reach the field but a read-only line edit ignores them, so it still reads
              // "1".
              QTest::keyClicks(Field(page, CWizTagSingle::kTrackNumber), "7");  // read only
              QCOMPARE(Field(page, CWizTagSingle::kTrackNumber)->text(), QString("1"));
              // Next ends Run with PageOutcome::Next, after which the page's getters give what was
              // typed.
              Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
            }),
        PageOutcome::Next);
    QCOMPARE(page.Artist(), QString("The Band"));
    QCOMPARE(page.Album(), QString("Live"));
    QCOMPARE(page.Title(), QString("Intro"));

    // Close reads nothing; the flow empties the tags before the next display.
    QCOMPARE(
        Run(page,
            [&] {
              // A second display shows the values kept from the first.
              QCOMPARE(Field(page, CWizTagSingle::kArtist)->text(), QString("The Band"));
              TypeInto(page, CWizTagSingle::kTitle, " (edited)");
              // The answer is armed before the click, because the confirmation box opens inside
              // the click.
              test::WhenBoxIsUp([](QMessageBox* box) { Click(box->button(QMessageBox::Yes)); });
              Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId));
            }),
        PageOutcome::Close);
    // Close answered with Yes leaves the tags as they were: " (edited)" is not read.
    QCOMPARE(page.Title(), QString("Intro"));
    page.ClearTags();
    QCOMPARE(
        Run(page,
            [&] {
              for (int id : {CWizTagSingle::kArtist, CWizTagSingle::kTitle, CWizTagSingle::kAlbum})
                QVERIFY(Field(page, id)->text().isEmpty());
              // Return on this page ends with Ok, an outcome of its own, not Next.
              Key(Qt::Key_Return);
            }),
        PageOutcome::Ok);
    // With empty fields, Ok reads empty strings back.
    QVERIFY(page.Artist().isEmpty() && page.Title().isEmpty() && page.Album().isEmpty());
  }

  // The folder chooser starts at the shown folder; a choice is shown at once and stored, a path
  // of 131 characters gives the music folder, a cancelled chooser changes nothing.
  void saveLocation() {
    // The fake shell answers each folder chooser with the next entry of `folders` and records
    // where it started, its caption and owner; once the entries run out, the chooser counts as
    // cancelled.
    test::ScopedDesktopShell shell;
    const QString base = m_home->Root() + "/";
    const QString chosen = base + "Vinyl";
    // The path is 131 characters in all, whatever the length of the root: with a 20-character
    // base, 111 x's follow.
    const QString tooLong = base + QString(131 - base.size(), u'x');
    // One character shorter than tooLong, so it is the longest path the page keeps.
    const QString longest = base + QString(130 - base.size(), u'y');
    // Answered in this order by the first three choosers; the fourth finds none and is cancelled.
    shell->folders = {chosen, tooLong, longest};
    CWizTagSingle page;
    const auto folderText = [&page] { return page.Control<CQvStatic>(CWizTagSingle::kFolderText); };
    Run(page, [&] {
      // Before any choice, the page shows and uses the home's music folder.
      QCOMPARE(page.ExportFolder(), m_home->Music());
      QCOMPARE(folderText()->toolTip(), m_home->Music());
      auto* browse = page.Control<QAbstractButton>(CWizTagSingle::kBrowseButton);
      Click(browse);
      // The chooser opens at the folder shown, here still the music folder.
      QCOMPARE(shell->chooserStarts.back(), m_home->Music());
      QCOMPARE(shell->chooserCaptions.back(), QString("Orlaquin"));
      QCOMPARE(shell->chooserOwners.back(), &page);
      QCOMPARE(page.ExportFolder(), chosen);
      QCOMPARE(folderText()->text(), chosen);
      // The choice is stored at once, before the page is left.
      QCOMPARE(LoadExportFolder(), chosen);
      browse->setFocus();
      // Space on the focused button opens the chooser just as a click does; this one answers with
      // tooLong.
      Key(Qt::Key_Space);
      // It started at the folder chosen a moment ago.
      QCOMPARE(shell->chooserStarts.back(), chosen);
      // The 131-character answer is not kept; the page falls back to the music folder.
      QCOMPARE(page.ExportFolder(), m_home->Music());
      QCOMPARE(folderText()->toolTip(), m_home->Music());
      Click(browse);
      QCOMPARE(page.ExportFolder(), longest);
      // Too long to show whole: shortened in the middle, the whole path in the tooltip.
      QVERIFY(folderText()->text().contains(QChar(0x2026)));
      QCOMPARE(folderText()->toolTip(), longest);
      // No answers are left, so this chooser is cancelled and the folder stays.
      Click(browse);  // cancelled
      QCOMPARE(page.ExportFolder(), longest);
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    // Four choosers were opened in all, the cancelled one included.
    QCOMPARE(shell->chooserStarts.size(), std::size_t{4});

    // The several-track page shows and chooses the same folder.
    shell->folders = {chosen};
    CWizTagMultiple multiple;
    Run(multiple, [&] {
      // This page starts from the folder the single page stored last.
      QCOMPARE(multiple.ExportFolder(), longest);
      Click(multiple.Control<QAbstractButton>(CWizTagMultiple::kBrowseButton));
      QCOMPARE(multiple.ExportFolder(), chosen);
      QCOMPARE(multiple.Control<CQvStatic>(CWizTagMultiple::kFolderText)->toolTip(), chosen);
      Click(multiple.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
  }

  // WAV or FLAC, the cover and the two check boxes: shown as stored, changed by clicks, stored
  // when the page is left with next and offered again on the other tag page. An image that cannot
  // be the cover is refused in a box that gives the reason, and the cover stays as it was; a
  // remembered cover that has gone is not offered again.
  void fileChoices() {
    test::ScopedDesktopShell shell;
    const QString folder = m_home->Root() + "/";
    // A real 16 by 16 PNG, the only file that can become the cover.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(folder + "front.png", "PNG"));
    // Text under a .png name, which cannot be loaded as an image.
    QFile text(folder + "notes.png");
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("side A, side B\n") > 0);
    text.close();
    // Never created, so choosing it fails as a missing file.
    const QString gone = folder + "gone.jpg";
    // The file chooser answers in this order: two refusals, then the PNG that is accepted.
    shell->files = {folder + "notes.png", gone, folder + "front.png"};

    // Fetched as CQvButton, which gives IsChecked for the format buttons.
    const auto button = [](CWizardDlg& page, int id) { return page.Control<CQvButton>(id); };
    const auto coverName = [](CWizardDlg& page) {
      return page.Control<CQvStatic>(kCoverName)->text();
    };
    // The text of each refusal box, in the order they came up.
    std::vector<QString> refusals;
    // Arms an answer for the next box only, so it is called again before each click that must be
    // refused.
    const auto refused = [&refusals] {
      test::WhenBoxIsUp([&refusals](QMessageBox* box) {
        refusals.push_back(box->text());
        QCOMPARE(box->windowTitle(), QString("Orlaquin"));
        Click(box->button(QMessageBox::Ok));
      });
    };
    CWizTagSingle single;
    QCOMPARE(Run(single,
                 [&] {
                   QVERIFY(button(single, kWavButton)->IsChecked());
                   QVERIFY(!button(single, kFlacButton)->IsChecked());
                   QVERIFY(coverName(single).isEmpty());
                   QVERIFY(!button(single, kRemoveCoverButton)->isVisible());
                   Click(button(single, kFlacButton));
                   QVERIFY(button(single, kFlacButton)->IsChecked());
                   QVERIFY(!button(single, kWavButton)->IsChecked());
                   // First notes.png, then gone.jpg; after each refusal the cover name is still
                   // empty.
                   for (int i = 0; i < 2; ++i) {
                     refused();
                     Click(button(single, kCoverButton));
                     // QTRY_COMPARE keeps waiting until the box has been answered and its text
                     // recorded.
                     QTRY_COMPARE(refusals.size(), std::size_t(i + 1));
                     QVERIFY(coverName(single).isEmpty());
                   }
                   // The third answer is accepted; only the file's name is shown, without its
                   // folder.
                   Click(button(single, kCoverButton));
                   QCOMPARE(coverName(single), QString("front.png"));
                   QVERIFY(button(single, kRemoveCoverButton)->isVisible());
                   QCOMPARE(shell->fileChooserOwners.back(), &single);
                   QCOMPARE(shell->fileChooserFilters.back(),
                            LoadString(StringId::kCoverFileFilter));
                   // Number the files is switched on; add to album is left off, as checked below.
                   Click(single.Control<QCheckBox>(kNumberFilesBox));
                   Click(single.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
                 }),
             PageOutcome::Next);
    // Each refusal names the cause the image gave.
    for (std::size_t i = 0; i < 2; ++i) {
      CoverArt cover;
      QString cause;
      QVERIFY(!LoadCoverArt(i == 0 ? folder + "notes.png" : gone, &cover, &cause));
      QCOMPARE(refusals[i], "This image cannot be the album's cover: " + cause);
    }
    QVERIFY(refusals[1].contains("No such file or directory"));
    ExportChoices stored = LoadExportChoices();
    QCOMPARE(stored.format, ExportFormat::Flac);
    QCOMPARE(stored.coverPath, folder + "front.png");
    QVERIFY(stored.numberFiles);
    QVERIFY(!stored.addToAlbum);
    // The third chooser opened where the first did, so the two refused picks did not move its
    // start.
    QCOMPARE(shell->fileChooserStarts[2], shell->fileChooserStarts[0]);

    // Offered again on the several-track page; there the cover is removed, WAV chosen and the
    // album joined.
    CWizTagMultiple multiple;
    // Two tracks fit on this page, so no further page is needed.
    multiple.SetTrackCount(2);
    Run(multiple, [&] {
      QVERIFY(button(multiple, kFlacButton)->IsChecked());
      QCOMPARE(coverName(multiple), QString("front.png"));
      QVERIFY(multiple.Control<QCheckBox>(kNumberFilesBox)->isChecked());
      QCOMPARE(multiple.Control<QCheckBox>(kNumberFilesBox)->accessibleName(),
               QString("Number the files"));
      // No answers are left, so the chooser is cancelled; it opened at the current cover's path.
      Click(button(multiple, kCoverButton));  // cancelled: the cover stays
      QCOMPARE(shell->fileChooserStarts.back(), folder + "front.png");
      QCOMPARE(coverName(multiple), QString("front.png"));
      Click(button(multiple, kRemoveCoverButton));
      QVERIFY(coverName(multiple).isEmpty());
      QVERIFY(!button(multiple, kRemoveCoverButton)->isVisible());
      Click(button(multiple, kWavButton));
      Click(multiple.Control<QCheckBox>(kAddToAlbumBox));
      Click(multiple.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    stored = LoadExportChoices();
    QCOMPARE(stored.format, ExportFormat::Wav);
    QVERIFY(stored.coverPath.isEmpty());
    QVERIFY(stored.numberFiles && stored.addToAlbum);

    // A remembered cover that has gone since is not offered.
    stored.coverPath = gone;
    SaveExportChoices(stored);
    // The same single page is shown again and reads the choices anew.
    Run(single, [&] {
      QVERIFY(coverName(single).isEmpty());
      Click(single.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    // Leaving with next stored the empty cover in place of the vanished one.
    QVERIFY(LoadExportChoices().coverPath.isEmpty());
  }

  // For each track count: which pages show, which rows are open, how they are numbered, and
  // that what was typed on every page comes back in track order.
  void severalTracks_data() {
    // Ten rows per page: the first page holds tracks 1 to 10 and each further page ten more, so 11
    // tracks need two pages, 25 need three and 40 need four.
    QTest::addColumn<int>("tracks");
    QTest::addColumn<std::vector<int>>("pages");
    QTest::newRow("2") << 2 << std::vector<int>{CWizTagMultiple::kTemplateId};
    QTest::newRow("10") << 10 << std::vector<int>{CWizTagMultiple::kTemplateId};
    QTest::newRow("11") << 11
                        << std::vector<int>{CWizTagMultiple::kTemplateId,
                                            CWizTagMultipleMore::kTemplateId};
    QTest::newRow("25") << 25
                        << std::vector<int>{CWizTagMultiple::kTemplateId,
                                            CWizTagMultipleMore::kTemplateId,
                                            CWizTagMultipleMore::kTemplateId};
    QTest::newRow("40") << 40
                        << std::vector<int>{
                               CWizTagMultiple::kTemplateId, CWizTagMultipleMore::kTemplateId,
                               CWizTagMultipleMore::kTemplateId, CWizTagMultipleMore::kTemplateId};
  }
  // One handler per page in `pages`, each checking and filling its rows, then pressing next.
  void severalTracks() {
    QFETCH(int, tracks);
    QFETCH(std::vector<int>, pages);
    test::PageDriver driver;
    for (std::size_t index = 0; index < pages.size(); ++index) {
      // The track number before this page's first row: index 2 gives 20, so its rows hold tracks
      // 21 to 30.
      const int first = static_cast<int>(index) * 10;
      driver.On(pages[index], [=](CWizardDlg& page) {
        // Further pages keep the artist caption but hide the artist field and have no browse
        // button.
        const bool more = index > 0;
        QCOMPARE(page.Control<QWidget>(CWizTagTitlesDlg::kArtist)->isVisible(), !more);
        QVERIFY(page.Control<QWidget>(CWizTagTitlesDlg::kArtistCaption)->isVisible());
        QCOMPARE(page.Control<QWidget>(CWizTagMultiple::kBrowseButton) != nullptr, !more);
        if (!more)
          QCOMPARE(QApplication::focusWidget(), page.Control<QWidget>(CWizTagTitlesDlg::kArtist));
        for (int row = 0; row < 10; ++row) {
          const int track = first + row + 1;
          QLineEdit* field = Field(page, CWizTagTitlesDlg::kFirstTitle + row);
          QCOMPARE(page.Control<CQvStatic>(CWizTagTitlesDlg::kFirstNumber + row)->text(),
                   QString::number(track));
          QCOMPARE(field->accessibleName(), QStringLiteral("Title of track %1").arg(track));
          // A row is open when its track is within the count; the first page keeps at least two
          // rows open and a further page at least one. With 25 tracks, the third page opens 21 to
          // 25 and disables 26 to 30.
          const bool open = track <= tracks || (!more && row < 2) || (more && row == 0);
          QCOMPARE(field->isEnabled(), open);
          // Only rows whose track is within the count get a title, so the unused slots must come
          // back empty.
          if (track <= tracks) TypeInto(page, CWizTagTitlesDlg::kFirstTitle + row, TitleOf(track));
        }
        // Title fields are a few pixels wider on further pages than on the first.
        QCOMPARE(Field(page, CWizTagTitlesDlg::kFirstTitle)->width(), more ? 317 : 314);
        if (!more) {
          TypeInto(page, CWizTagTitlesDlg::kArtist, "The Band");
          TypeInto(page, CWizTagTitlesDlg::kAlbum, "Live");
        }
        // Saved only once, for the third page of 25 tracks, where the disabled rows show.
        if (tracks == 25 && index == 2) QVERIFY(test::SaveScreenshot(&page, "tag-more-21-25"));
        Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
      });
    }
    QString artist, album;
    TrackTitles titles;
    // Every slot starts as "stale", so the check below shows that the flow writes all 40 slots,
    // clearing those beyond the count.
    titles.fill("stale");
    CTagMultipleFlow flow;
    QCOMPARE(flow.TagMultipleTracks(tracks, &artist, &album, &titles), PageOutcome::Next);
    // The flow showed exactly these pages, in this order, and every handler ran.
    QCOMPARE(driver.shown, pages);
    QVERIFY(driver.AllDone());
    QCOMPARE(artist, QString("The Band"));
    QCOMPARE(album, QString("Live"));
    // All 40 slots are checked, not only those within the count.
    for (int track = 1; track <= 40; ++track) {
      QCOMPARE(titles[static_cast<std::size_t>(track - 1)],
               track <= tracks ? TitleOf(track) : QString());
    }
  }

  // Escape, the close button, the window's close (Alt+F4) and back throw the recording away
  // and ask first, with No as the default answer: Enter on the box keeps the page with what
  // was typed, also after the letter of Yes typed alone (someone still typing a title). Back on a
  // further page only shows the page before, so it does not ask.
  void leavingAsksFirst_data() {
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("leave");
    // Twelve rows: each of the three pages with each of the four ways of leaving.
    for (int layout : {CWizTagSingle::kTemplateId, CWizTagMultiple::kTemplateId,
                       CWizTagMultipleMore::kTemplateId}) {
      for (test::Leave leave : {test::Leave::Escape, test::Leave::CloseButton,
                                test::Leave::WindowClose, test::Leave::Back}) {
        QTest::addRow("%d, %s", layout, test::NameOf(leave)) << layout << int(leave);
      }
    }
  }
  void leavingAsksFirst() {
    QFETCH(int, layout);
    QFETCH(int, leave);
    std::unique_ptr<CWizardDlg> page;
    if (layout == CWizTagSingle::kTemplateId) {
      page = std::make_unique<CWizTagSingle>();
    } else if (layout == CWizTagMultiple::kTemplateId) {
      auto first = std::make_unique<CWizTagMultiple>();
      // Three tracks open three rows on the first page; the further page below gets 12, so tracks
      // 11 and 12 fall on it.
      first->SetTrackCount(3);
      page = std::move(first);
    } else {
      auto more = std::make_unique<CWizTagMultipleMore>();
      more->SetTrackCount(12);
      page = std::move(more);
    }
    const bool back = test::Leave(leave) == test::Leave::Back;
    // Only back on a further page goes without the question.
    const bool asks = !(back && layout == CWizTagMultipleMore::kTemplateId);
    // The single page has its own title field; both several-track pages use their first title row.
    const int field = layout == CWizTagSingle::kTemplateId ? CWizTagSingle::kTitle
                                                           : CWizTagTitlesDlg::kFirstTitle;
    int asked = 0;
    // Arms an answer for the next box; it checks the box's text, title, owner and default button
    // before answering.
    const auto answer = [&](QMessageBox::StandardButton button) {
      test::WhenBoxIsUp([&, button](QMessageBox* box) {
        ++asked;
        QCOMPARE(box->text(), QString("Discard this recording? It has not been saved."));
        QCOMPARE(box->windowTitle(), QString("Orlaquin"));
        QCOMPARE(box->parentWidget(), page.get());
        // No is the default, so Return on the box keeps the page.
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        if (button == QMessageBox::No) {
          // A lone Y is taken as typing, not as the Yes button; the box stays up and Return then
          // picks No.
          test::LetterLeavesBoxUp(box, Qt::Key_Y);
          test::KeyOnBox(box, Qt::Key_Return);
        } else {
          Click(box->button(button));
        }
      });
    };
    // The first attempt is refused and the page stays with its text; the second is answered Yes
    // and ends the page.
    const PageOutcome outcome = Run(*page, [&] {
      TypeInto(*page, field, "Typed");
      if (asks) {
        answer(QMessageBox::No);
        test::LeavePage(*page, test::Leave(leave));
        QTRY_COMPARE(asked, 1);
        QVERIFY(page->isVisible());
        QCOMPARE(Field(*page, field)->text(), QString("Typed"));
        answer(QMessageBox::Yes);
      }
      test::LeavePage(*page, test::Leave(leave));
    });
    // Back reports Back, even when it asked; every other way reports Close.
    QCOMPARE(outcome, back ? PageOutcome::Back : PageOutcome::Close);
    // Two questions when it asks, none for back on a further page.
    QCOMPARE(asked, asks ? 2 : 0);
  }

  // Back on a further page shows the page before with what was typed there; the Enter key
  // counts as next; back on the first page leaves; close ends without reading; a new step
  // starts empty.
  void backAndForth() {
    // Handlers for the same page are used in the order they are registered, one for each display
    // of that page.
    test::PageDriver driver;
    driver.On(CWizTagMultiple::kTemplateId, [](CWizardDlg& page) {
      TypeInto(page, CWizTagTitlesDlg::kFirstTitle, "One");
      TypeInto(page, CWizTagTitlesDlg::kArtist, "Artist");
      // Return with no box up counts as next and moves on to the further page.
      Key(Qt::Key_Return);
    });
    driver.On(CWizTagMultipleMore::kTemplateId, [](CWizardDlg& page) {
      TypeInto(page, CWizTagTitlesDlg::kFirstTitle, "Eleven");
      // Back on the further page asks nothing and shows the first page again.
      Click(page.Control<QAbstractButton>(CWizardDlg::kBackButtonId));
    });
    driver.On(CWizTagMultiple::kTemplateId, [](CWizardDlg& page) {
      QCOMPARE(Field(page, CWizTagTitlesDlg::kFirstTitle)->text(), QString("One"));
      QCOMPARE(Field(page, CWizTagTitlesDlg::kArtist)->text(), QString("Artist"));
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    driver.On(CWizTagMultipleMore::kTemplateId, [](CWizardDlg& page) {
      QCOMPARE(Field(page, CWizTagTitlesDlg::kFirstTitle)->text(), QString("Eleven"));
      TypeInto(page, CWizTagTitlesDlg::kFirstTitle, " and more");
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    QString artist, album;
    TrackTitles titles;
    CTagMultipleFlow flow;
    // Eleven tracks take two pages, shown four times in all by going back once.
    QCOMPARE(flow.TagMultipleTracks(11, &artist, &album, &titles), PageOutcome::Next);
    QVERIFY(driver.AllDone());
    QCOMPARE(titles[0], QString("One"));
    QCOMPARE(titles[10], QString("Eleven and more"));
    QCOMPARE(artist, QString("Artist"));

    // Back on the first page and close throw the recording away: yes to both questions.
    const auto yes = [] {
      test::WhenBoxIsUp([](QMessageBox* box) { Click(box->button(QMessageBox::Yes)); });
    };
    driver.On(CWizTagMultiple::kTemplateId, [yes](CWizardDlg& page) {
      QVERIFY(
          Field(page, CWizTagTitlesDlg::kFirstTitle)->text().isEmpty());  // a new step starts empty
      yes();
      Click(page.Control<QAbstractButton>(CWizardDlg::kBackButtonId));
    });
    // With 3 tracks there is only the first page, and back there ends the step with Back.
    QCOMPARE(flow.TagMultipleTracks(3, &artist, &album, &titles), PageOutcome::Back);

    driver.On(CWizTagMultiple::kTemplateId, [](CWizardDlg& page) {
      Click(page.Control<QAbstractButton>(CWizardDlg::kNextButtonId));
    });
    // The text typed here is thrown away, because close ends the step without reading it.
    driver.On(CWizTagMultipleMore::kTemplateId, [yes](CWizardDlg& page) {
      TypeInto(page, CWizTagTitlesDlg::kFirstTitle, "never read");
      yes();
      Click(page.Control<QAbstractButton>(CWizardDlg::kCloseButtonId));
    });
    QCOMPARE(flow.TagMultipleTracks(12, &artist, &album, &titles), PageOutcome::Close);
    QVERIFY(driver.AllDone());
  }
};

}  // namespace orlaquin

QTEST_MAIN(orlaquin::TagPagesTest)
#include "tag_pages_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/export_names.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "naming/tag_text.h"
#include "res/string_table.h"
#include "tests/support/language_bundle.h"

namespace orlaquin {
namespace {

// Copies the typed text, runs the given cleaning function on the copy in place and returns the
// copy. Each test can then pass a literal through CleanArtist, CleanAlbum or CleanTitle before
// naming it.
QString Cleaned(void (*clean)(QString&), const QString& typed) {
  QString text = typed;
  clean(text);
  return text;
}

// Missing parts drop out of the folder name, and "Album" is used when the album is missing. A
// hand-typed "<Unknown artist>" is cleaned to "Unknown artist", which is an ordinary name and is
// kept. Lowercase "unknown artist" is never treated as a placeholder.
TEST(AlbumFolderName, FollowsThePlaceholders) {
  const struct {
    const char* artist;
    const char* album;
    const char* folder;
  } cases[] = {
      {"The Band", "Live", "The Band Live"},
      {"", "Live", "Live"},
      {"The Band", "", "The Band Album"},
      {"", "", "Album"},
      {"<Unknown artist>", "", "Unknown artist Album"},
      {"<Unknown artist>", "<Unknown album>", "Unknown artist Unknown album"},
      {"unknown artist", "Live", "unknown artist Live"},
  };
  for (const auto& c : cases) {
    const QString artist = Cleaned(CleanArtist, QString::fromUtf8(c.artist));
    const QString album = Cleaned(CleanAlbum, QString::fromUtf8(c.album));
    EXPECT_EQ(AlbumFolderName(artist, album), QString::fromUtf8(c.folder))
        << c.artist << " / " << c.album;
  }
}

// A title that cleans to nothing becomes the placeholder, and TrackBaseName then numbers it from
// the index plus one: index 0 gives "Track 1" and index 40 gives "Track 41". A real title keeps
// its outer spaces.
TEST(TrackBaseName, PlaceholderTitlesAreNumberedFromOne) {
  EXPECT_EQ(TrackBaseName(Cleaned(CleanTitle, "?!?"), 0), "Track 1");
  EXPECT_EQ(TrackBaseName(Cleaned(CleanTitle, ""), 40), "Track 41");
  EXPECT_EQ(TrackBaseName(Cleaned(CleanTitle, "  Intro  "), 3), "  Intro  ");
  EXPECT_EQ(TrackBaseName(Cleaned(CleanTitle, "<Unknown title>"), 3), "Unknown title");
}

// In the second case the first %d becomes 12 and %% becomes one %. The later %d, %s and %n stay as
// literal text. A lone trailing % is kept.
TEST(FormatNumber, ReplacesOnlyTheFirstDecimal) {
  EXPECT_EQ(FormatNumber("Track %d", 7), "Track 7");
  EXPECT_EQ(FormatNumber("%d%% %d %s %n", 12), "12% %d %s %n");
  EXPECT_EQ(FormatNumber("no number", 3), "no number");
  EXPECT_EQ(FormatNumber("trailing %", 3), "trailing %");
}

// The loaded bundle replaces the built-in texts, so an empty artist cleans to "<Unbekannt>". Both
// placeholders together give the folder name "Sammlung", and the title at index 1 becomes "Titel
// 2".
TEST(ExportNames, CompareAgainstTheTextsLoadedNow) {
  QTemporaryDir folder;
  const QString bundle = test::BuildLanguageBundle(
      folder.path(),
      R"({"149": "Sammlung", "152": "<Unbekannt>", "153": "<Ohne Album>", "154": "<Ohne Titel>",
          "163": "Titel %d"})");
  // An empty path from the builder means no bundle could be built, so the test is skipped rather
  // than failed.
  if (bundle.isEmpty()) GTEST_SKIP() << "Qt's resource compiler is not available";
  ASSERT_TRUE(RegisterLanguageBundle(bundle));
  const QString artist = Cleaned(CleanArtist, "");
  const QString album = Cleaned(CleanAlbum, "");
  const QString title = Cleaned(CleanTitle, "");
  EXPECT_EQ(artist, "<Unbekannt>");
  EXPECT_EQ(AlbumFolderName(artist, album), "Sammlung");
  EXPECT_EQ(TrackBaseName(title, 1), "Titel 2");
  // A built-in placeholder is an ordinary text once another language is loaded.
  EXPECT_EQ(AlbumFolderName("<Unknown artist>", "<Unknown album>"),
            "<Unknown artist> <Unknown album>");
  // Registration outlives this test, so the bundle is removed for later tests to compare against
  // the built-in texts again.
  ASSERT_TRUE(UnregisterLanguageBundle(bundle));
}

}  // namespace
}  // namespace orlaquin

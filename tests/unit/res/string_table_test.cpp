// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/string_table.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/language_bundle.h"

namespace orlaquin {
namespace {

TEST(StringTable, BuiltInTextsAreExact) {
  const struct {
    int id;
    const char16_t* text;
  } cases[] = {
      {StringId::kCannotConnect,
       u"Unable to connect to the audio device\n\nPlease make sure your audio device is connected "
       u"and turned on."},
      {StringId::kProductName, u"Orlaquin"},
      {StringId::kQuitRecording, u"Would you like to quit and abort your recording now?"},
      {StringId::kSeveralDevices,
       u"Orlaquin is unable to initialize your audio recording device.\nPlease disconnect all "
       u"other USB audio devices. Then hit the 'next' button again."},
      {StringId::kAlbumFolder, u"Album"},
      {StringId::kUnknownArtist, u"<Unknown artist>"},
      {StringId::kUnknownAlbum, u"<Unknown album>"},
      {StringId::kUnknownTitle, u"<Unknown title>"},
      {StringId::kMonoWarning,
       u"Your computer is currently set to record in mono mode instead of stereo. Your recordings "
       u"may not sound right if you continue. Please refer to the quick start guide or visit the "
       u"Orlaquin support page for more information.\n\nWould you like to visit the Orlaquin "
       u"support page now?"},
      {StringId::kMeterLeft, u"L"},
      {StringId::kMeterHoldFormat, u"%.1f"},
      {StringId::kMeterRight, u"R"},
      {StringId::kAutomatic, u"Automatic"},
      {StringId::kRecordingFinished, u"Recording Finished"},
      {StringId::kMessageCaption, u"Orlaquin"},
      {StringId::kExportFailed,
       u"Unable to export files.\n\nWould you like to try exporting again?"},
      {StringId::kTrackFileName, u"Track %d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadString(c.id), QString::fromUtf16(c.text)) << c.id;
  }
  // Numbers that name no text, such as 1 or a negative number, give an empty string.
  EXPECT_TRUE(LoadString(1).isEmpty());
  EXPECT_TRUE(LoadString(-142).isEmpty());
}

TEST(StringTable, LanguageBundleIsSearchedFirstAndFallsBackPerEntry) {
  QTemporaryDir folder;
  // In this bundle, 149 is the album folder, 163 the track file name and 143 the product name,
  // translated as empty.
  const QString bundle = test::BuildLanguageBundle(
      folder.path(), R"({"149": "Albumordner", "163": "Titel %d", "143": ""})");
  if (bundle.isEmpty()) GTEST_SKIP() << "Qt's resource compiler is not available";

  EXPECT_EQ(LoadString(StringId::kAlbumFolder), "Album");  // read before the bundle comes
  // Registering switches later lookups to the bundle at once. An entry the bundle lacks, such as
  // the unknown artist, still comes from the built-in table.
  ASSERT_TRUE(RegisterLanguageBundle(bundle));
  EXPECT_EQ(LoadString(StringId::kAlbumFolder), "Albumordner");
  EXPECT_EQ(LoadString(StringId::kTrackFileName), "Titel %d");
  EXPECT_EQ(LoadString(StringId::kProductName), "");  // translated as empty is still translated
  EXPECT_EQ(LoadString(StringId::kUnknownArtist), "<Unknown artist>");
  // After unregistering, every text is built-in again, including the one the bundle had emptied.
  ASSERT_TRUE(UnregisterLanguageBundle(bundle));
  EXPECT_EQ(LoadString(StringId::kAlbumFolder), "Album");
  EXPECT_EQ(LoadString(StringId::kProductName), "Orlaquin");
}

// Entries that are no text, or are not numbered as the program numbers them, are no entries.
TEST(StringTable, OnlyTextEntriesUnderTheirOwnNumberCount) {
  QTemporaryDir folder;
  const QString bundle = test::BuildLanguageBundle(
      folder.path(), R"({"149": 7, "0152": "null", "+153": "plus", "143": null, "154": "ok"})");
  if (bundle.isEmpty()) GTEST_SKIP() << "Qt's resource compiler is not available";
  ASSERT_TRUE(RegisterLanguageBundle(bundle));
  EXPECT_EQ(LoadString(StringId::kAlbumFolder), "Album");
  EXPECT_EQ(LoadString(StringId::kUnknownArtist), "<Unknown artist>");
  EXPECT_EQ(LoadString(StringId::kUnknownAlbum), "<Unknown album>");
  EXPECT_EQ(LoadString(StringId::kProductName), "Orlaquin");
  EXPECT_EQ(LoadString(StringId::kUnknownTitle), "ok");
  ASSERT_TRUE(UnregisterLanguageBundle(bundle));
}

// The export worker and the batch tool look texts up on their own threads while the bundle may
// change: every lookup gets a whole text of before or after, and nothing is read after it has
// gone.
TEST(StringTable, LookupsFromSeveralThreadsWhileTheBundleChanges) {
  QTemporaryDir folder;
  const QString bundle =
      test::BuildLanguageBundle(folder.path(), R"({"149": "Albumordner", "163": "Titel %d"})");
  if (bundle.isEmpty()) GTEST_SKIP() << "Qt's resource compiler is not available";
  // stop ends the readers, and wrong counts every lookup that returned anything but a whole old or
  // new text.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  // Three threads repeatedly look up two texts the bundle translates and one layout text it leaves
  // alone, which must read "next" throughout.
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const QString album = LoadString(StringId::kAlbumFolder);
        const QString track = LoadString(StringId::kTrackFileName);
        const QString frame = LoadDialogText(175, 1001);
        if ((album != "Album" && album != "Albumordner") ||
            (track != "Track %d" && track != "Titel %d") || frame != "next") {
          ++wrong;
        }
      }
    });
  }
  // Fifty rounds of registering and unregistering while the readers run. Each change must be
  // visible at once on this thread.
  for (int round = 0; round < 50; ++round) {
    EXPECT_TRUE(RegisterLanguageBundle(bundle));
    EXPECT_EQ(LoadString(StringId::kTrackFileName), "Titel %d");
    EXPECT_TRUE(UnregisterLanguageBundle(bundle));
    EXPECT_EQ(LoadString(StringId::kTrackFileName), "Track %d");
  }
  stop = true;
  // Every reader is joined before wrong is checked, so all of its counts are in.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Layout texts: a page's own entry before the shared frame's, the bundle's before the built-in
// one at each of the two levels.
TEST(StringTable, LayoutTextsFallBackFromPageToFrameAndFromBundleToBuiltIn) {
  // Without a bundle, page 175 has no 1001 of its own and takes the frame's "next", page 132 has
  // its own "record", page 133 has its own 1013, and page 130 gets an empty text.
  EXPECT_EQ(LoadDialogText(175, 1001), "next");
  EXPECT_EQ(LoadDialogText(132, 1001), "record");
  EXPECT_EQ(LoadDialogText(133, 1013), "0:00:00");
  EXPECT_EQ(LoadDialogText(130, 1013), "");

  QTemporaryDir folder;
  // The bundle holds only a layout file. It changes the frame's 1001 and adds 1002 to page 133.
  const QString bundle = test::BuildResourceBundle(
      folder.path(), {{"strings/dialogs.json",
                       R"({"frame": {"1001": "weiter"}, "133": {"1002": "neuer Titel"}})"}});
  if (bundle.isEmpty()) GTEST_SKIP() << "Qt's resource compiler is not available";
  ASSERT_TRUE(RegisterLanguageBundle(bundle));
  // Page 175 has no own 1001 at either level, so the bundle's frame text replaces "next".
  EXPECT_EQ(LoadDialogText(175, 1001), "weiter");
  // A page's own built-in entry beats the bundle's frame entry, so page 132 keeps "record".
  EXPECT_EQ(LoadDialogText(132, 1001), "record");
  EXPECT_EQ(LoadDialogText(133, 1002), "neuer Titel");
  // Page 133's bundle entry lacks 1000, so that control falls back to the built-in page text
  // "back".
  EXPECT_EQ(LoadDialogText(133, 1000), "back");
  // FindResourceFile gives the bundle's :/lang/ path when the bundle holds the file, the built-in
  // :/ path otherwise, and an empty string when neither has it.
  EXPECT_EQ(FindResourceFile("strings/dialogs.json"), ":/lang/strings/dialogs.json");
  EXPECT_EQ(FindResourceFile("strings/strings.json"), ":/strings/strings.json");
  EXPECT_EQ(FindResourceFile("strings/none.json"), "");
  ASSERT_TRUE(UnregisterLanguageBundle(bundle));
  // Unregistering restores the built-in frame text and the built-in path of the layout file.
  EXPECT_EQ(LoadDialogText(175, 1001), "next");
  EXPECT_EQ(FindResourceFile("strings/dialogs.json"), ":/strings/dialogs.json");
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/album_export.h"

#include <gtest/gtest.h>

#include "res/string_table.h"

namespace orlaquin::cli {
namespace {

// --title is given per track: titles beyond the tracks are dropped, tracks beyond the titles are
// untitled, and each text is cleaned as the wizard cleans it.
TEST(CliAlbumTags, OneCleanedTitlePerTrack) {
  TagOptions given;
  given.artist = QStringLiteral("Miles Davis");
  given.titles = {QStringLiteral("So What?"), QStringLiteral("Blue in Green"),
                  QStringLiteral("Spare")};

  const CleanedTags two = TagsOfTracks(given, 2);
  EXPECT_EQ(two.artist, QStringLiteral("Miles Davis"));
  EXPECT_EQ(two.album, LoadString(StringId::kUnknownAlbum));
  EXPECT_EQ(two.titles, (QStringList{"So What", "Blue in Green"}));

  const CleanedTags four = TagsOfTracks(given, 4);
  EXPECT_EQ(four.titles, (QStringList{"So What", "Blue in Green", "Spare",
                                      LoadString(StringId::kUnknownTitle)}));
}

}  // namespace
}  // namespace orlaquin::cli

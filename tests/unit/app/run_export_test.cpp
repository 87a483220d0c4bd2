// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_export.h"

#include <gtest/gtest.h>

#include "res/string_table.h"

namespace orlaquin {
namespace {

// What a recovery names the tracks after: the notes' texts cleaned again, except the placeholders
// an export noted, which stay as they are so that a continued export names its files as the
// first one did; an untitled track is named after its place in the recording.
TEST(NotedTags, PlaceholdersStayAndEverythingElseIsCleanedAgain) {
  RunRecord record;
  record.tagged = true;
  record.artist = LoadString(StringId::kUnknownArtist);
  record.album = QStringLiteral("Blue/Train: Live");
  record.titles = {QStringLiteral("One?"), LoadString(StringId::kUnknownTitle), QString(),
                   QStringLiteral("Four")};

  // Tracks 1 and 4 landed already: the export goes on with tracks 2 and 3.
  const CleanedTags tags = NotedTags(record, {1, 2});
  EXPECT_EQ(tags.artist, LoadString(StringId::kUnknownArtist));
  EXPECT_EQ(tags.album, QStringLiteral("BlueTrain Live"));
  EXPECT_EQ(tags.titles, (QStringList{"Track 2", "Track 3"}));

  EXPECT_EQ(NotedTags(record, {0, 3}).titles, (QStringList{"One", "Four"}));
  // A position beyond the noted titles is untitled.
  EXPECT_EQ(NotedTags(record, {7}).titles, QStringList{"Track 8"});
}

TEST(NotedTags, ARunWithoutTagsHasOnlyNumberedTracksAndItsTextsUntouched) {
  RunRecord record;
  record.titles = {QStringLiteral("Ignored")};
  const CleanedTags tags = NotedTags(record, {0, 1});
  EXPECT_TRUE(tags.artist.isEmpty());
  EXPECT_TRUE(tags.album.isEmpty());
  EXPECT_EQ(tags.titles, (QStringList{"Track 1", "Track 2"}));
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
// The texts a track's tags are written with: the user's, less what no tag should hold.

#include "export/track_tags.h"

#include <gtest/gtest.h>

namespace orlaquin {
namespace {

TEST(SafeTagText, DropsControlCharactersAndTurnsLineBreaksIntoSpaces) {
  const struct {
    QString typed;
    QString written;
  } cases[] = {
      {"AC/DC? «Live» 東京 😀", "AC/DC? «Live» 東京 😀"},
      {"One\nTwo\r\nThree\rFour\tFive\vSix\fSeven", "One Two Three Four Five Six Seven"},
      {"Two breaks\n\nthere", "Two breaks  there"},
      {"\x1B[31mRed\x1B[0m", "[31mRed[0m"},
      {QString("a") + QChar(0) + "b" + QChar(1) + "c" + QChar(0x7F) + "d" + QChar(0x9B) + "e" +
           QChar(0x85) + "f",
       "abcde f"},
      // Half a surrogate pair cannot be written as UTF-8.
      {QString("x") + QChar(0xD83D) + "y" + QChar(0xDE00), "xy"},
      // Word spaces and line separators that are no control characters stay.
      {QString("a") + QChar(0xA0) + "b" + QChar(0x2028) + "c",
       QString("a") + QChar(0xA0) + "b" + QChar(0x2028) + "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeTagText(c.typed).toStdString(), c.written.toStdString());
  }
}

TEST(MakeTrackTags, ATextOfControlCharactersAloneIsNoText) {
  const AlbumTags album{"\n", "Al\r\nbum", {"\x1B", "Two\nLines"}, "1979\x01", {}, {}};
  const TrackTags first = MakeTrackTags(album, 0, 1, 2, "Track 1");
  EXPECT_EQ(first.title.toStdString(), "Track 1");
  EXPECT_TRUE(first.artist.isEmpty());
  EXPECT_EQ(first.album.toStdString(), "Al bum");
  EXPECT_EQ(first.date.toStdString(), "1979");
  EXPECT_EQ(MakeTrackTags(album, 1, 2, 2, "Track 2").title.toStdString(), "Two Lines");
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/tag_text.h"

#include <gtest/gtest.h>

namespace orlaquin {
namespace {

struct CleanCase {
  const char16_t* input;
  const char16_t* cleaned;
};

TEST(CleanTagText, KeepsLettersDigitsSpaceHyphenUnderscoreOnly) {
  const CleanCase cases[] = {
      {u"AC/DC", u"ACDC"},
      {u"Don't Stop (Live).", u"Dont Stop Live"},
      {u"Motörhead – Ace of Spades", u"Motörhead  Ace of Spades"},  // en dash dropped
      {u"Ελληνικά Ωδή", u"Ελληνικά Ωδή"},
      {u"東京事変 「群青日和」", u"東京事変 群青日和"},
      {u"  Intro  ", u"  Intro  "},  // no trimming
      // Word spaces of other scripts stay; breaks, tabs and other controls go like punctuation.
      {u"Side\u00A0A\u3000B", u"Side\u00A0A\u3000B"},
      {u"Side\tA", u"SideA"},
      {u"One\r\nTwo\nThree\rFour", u"OneTwoThreeFour"},
      {u"Line\u2028Para\u2029Next\u0085Feed\fTab\v", u"LineParaNextFeedTab"},
      {u"a-b_c 1..2", u"a-b_c 12"},
      {u"\\/:*?\"<>|.,[](){}'&!@#$%^+=~`;", u""},  // punctuation only
      {u"", u""},
  };
  for (const auto& c : cases) {
    QString text = QString::fromUtf16(c.input);
    CleanTagText(text);
    EXPECT_EQ(text, QString::fromUtf16(c.cleaned)) << QString::fromUtf16(c.input).toStdString();
  }

  // NUL and the other control characters are dropped, the ones counted as white space too.
  QString control = QStringLiteral("x") + QChar(0) + QChar(0x1B) + QChar(0x1F) + QChar(0x7F) +
                    QChar(0x9F) + QStringLiteral("y\n");
  CleanTagText(control);
  EXPECT_EQ(control, QStringLiteral("xy"));
}

TEST(CleanTagText, LooksAtTheFirstFortyUnitsOnly) {
  QString fifty = QStringLiteral("abcdefghij").repeated(5);
  CleanTagText(fifty);
  EXPECT_EQ(fifty, QStringLiteral("abcdefghij").repeated(4));

  // Dropped characters in the first 40 are not made up for by later ones.
  QString dotted = QStringLiteral(".").repeated(39) + QStringLiteral("abc");
  CleanTagText(dotted);
  EXPECT_EQ(dotted, QStringLiteral("a"));
}

TEST(CleanTagText, SurrogatePairsCountAsOneCharacterOfTwoUnits) {
  const QString mathBold = QString::fromUcs4(U"\U0001D400");  // a letter outside the BMP
  const QString emoji = QString::fromUcs4(U"\U0001F3B5");     // a symbol
  QString text = QStringLiteral("A") + mathBold + emoji + QStringLiteral("B");
  CleanTagText(text);
  EXPECT_EQ(text, QStringLiteral("A") + mathBold + QStringLiteral("B"));

  // A pair that the 40-unit limit cuts in half is dropped whole.
  QString cut = QStringLiteral("x").repeated(39) + mathBold;
  CleanTagText(cut);
  EXPECT_EQ(cut, QStringLiteral("x").repeated(39));

  QString lone = QStringLiteral("a") + QChar(0xD834) + QStringLiteral("b") + QChar(0xDC00);
  CleanTagText(lone);
  EXPECT_EQ(lone, QStringLiteral("ab"));
}

TEST(CleanPlaceholders, EmptyResultsBecomeThePlaceholders) {
  QString artist = QStringLiteral("?!");
  QString album;
  QString title = QStringLiteral("...");
  CleanArtist(artist);
  CleanAlbum(album);
  CleanTitle(title);
  EXPECT_EQ(artist, QStringLiteral("<Unknown artist>"));
  EXPECT_EQ(album, QStringLiteral("<Unknown album>"));
  EXPECT_EQ(title, QStringLiteral("<Unknown title>"));

  // Typed by hand, the placeholder loses its brackets and is an ordinary name.
  QString typed = QStringLiteral("<Unknown artist>");
  CleanArtist(typed);
  EXPECT_EQ(typed, QStringLiteral("Unknown artist"));

  // Nothing but spaces left after cleaning names nothing either; a name with something in it
  // keeps its spaces.
  const struct {
    const char16_t* input;
    const char16_t* title;
  } cases[] = {
      {u"  ", u"<Unknown title>"},
      {u" . . ", u"<Unknown title>"},
      {u"\t\r\n\u2028", u"<Unknown title>"},
      {u"\u3000\u00A0 ", u"<Unknown title>"},
      {u"  a  ", u"  a  "},
      {u" -", u" -"},
  };
  for (const auto& c : cases) {
    QString cleaned = QString::fromUtf16(c.input);
    CleanTitle(cleaned);
    EXPECT_EQ(cleaned, QString::fromUtf16(c.title)) << QString::fromUtf16(c.input).toStdString();
  }
  QString spacedArtist = QStringLiteral("   ");
  QString spacedAlbum = QStringLiteral(" .. ");
  CleanArtist(spacedArtist);
  CleanAlbum(spacedAlbum);
  EXPECT_EQ(spacedArtist, QStringLiteral("<Unknown artist>"));
  EXPECT_EQ(spacedAlbum, QStringLiteral("<Unknown album>"));
}

}  // namespace
}  // namespace orlaquin

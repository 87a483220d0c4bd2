// SPDX-License-Identifier: GPL-3.0-or-later
// The sources of every shipped language bundle (res/lang/<Language>/) against the built-in texts:
// each string, layout text, rich text and worded skin layer is translated, nothing is left over
// that the program no longer has, and what the program fills in or relies on survives the
// translation (placeholders, line breaks, formatting, file-name rules).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <ostream>

#include "res/language_table.h"
#include "res/string_table.h"

namespace orlaquin {
namespace {

const QString kRes = QStringLiteral(ORLAQUIN_SOURCE_DIR "/res");

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A JSON object file; a failure names the file when it is missing or not an object.
QJsonObject ReadObject(const QString& path) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(ReadFile(path), &error);
  EXPECT_TRUE(document.isObject()) << qPrintable(path) << ": " << qPrintable(error.errorString());
  return document.object();
}

QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

QStringList Matches(const QString& text, const QRegularExpression& pattern) {
  QStringList found;
  for (const auto& match : pattern.globalMatch(text)) found << match.captured();
  return found;
}

// What the program fills into a text: printf conversions in their order ("%d", "%.1f", "%%"),
// numbered arguments in any order ("%1", "%2"), and the number of line breaks.
struct Placeholders {
  QStringList printf;
  QStringList numbered;
  qsizetype lineBreaks = 0;
  bool operator==(const Placeholders&) const = default;
};

Placeholders PlaceholdersOf(const QString& text) {
  static const QRegularExpression printf(R"(%[-+ #0]*\d*(?:\.\d+)?[diouxXeEfFgGcs%])");
  static const QRegularExpression numbered(R"(%\d+(?![\d.]*[diouxXeEfFgGcs]))");
  return {Matches(text, printf), Sorted(Matches(text, numbered)), text.count(u'\n')};
}

void PrintTo(const Placeholders& p, std::ostream* out) {
  *out << qPrintable(QStringLiteral("[%1] {%2} %3 line breaks")
                         .arg(p.printf.join(' '), p.numbered.join(' '))
                         .arg(p.lineBreaks));
}

// The elements of a rich text with their attributes (paragraph styles, bold, coloured spans),
// without the words: a translation keeps every one of them, in any order. It may set a line
// height of its own, since the line box of a CJK face is taller than a Latin one.
QStringList MarkupOf(const QString& html) {
  static const QRegularExpression element(R"(<[a-zA-Z][^>]*>)");
  static const QRegularExpression lineHeight(R"( ?(-qt-)?line-height(-type)?:[^;"]*;?)");
  QStringList elements = Matches(html, element);
  for (QString& e : elements) e.remove(lineHeight);
  return Sorted(elements);
}

QStringList Languages() {
  return QDir(kRes + "/lang").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

void ExpectSameKeys(const QJsonObject& english, const QJsonObject& translated,
                    const QString& where) {
  for (const QString& key : english.keys()) {
    EXPECT_TRUE(translated.contains(key))
        << qPrintable(where) << " has no translation of " << qPrintable(key) << " ("
        << qPrintable(english.value(key).toString()) << ")";
  }
  for (const QString& key : translated.keys()) {
    EXPECT_TRUE(english.contains(key))
        << qPrintable(where) << " translates " << qPrintable(key) << ", which is not a text";
  }
}

void ExpectFaithfulText(const QJsonValue& english, const QJsonValue& translated,
                        const QString& where) {
  if (!translated.isString()) {
    EXPECT_TRUE(translated.isUndefined()) << qPrintable(where) << " is not a text";
    return;
  }
  EXPECT_EQ(PlaceholdersOf(translated.toString()), PlaceholdersOf(english.toString()))
      << qPrintable(where) << " does not keep the placeholders and line breaks of the English";
}

TEST(LanguageBundles, EveryFolderIsALanguageOfTheTable) {
  ASSERT_FALSE(Languages().isEmpty());
  for (const QString& language : Languages()) {
    const QString bundle = "PLOM" + language + "Resources.rcc";
    bool listed = false;
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage && !listed; ++l) {
      listed = LanguageBundleFileName(QLocale(QLocale::Language(l))) == bundle;
    }
    EXPECT_TRUE(listed) << "res/lang/" << qPrintable(language)
                        << " is no language of the table in res/language_table.cpp";
  }
}

TEST(LanguageBundles, TranslateEveryString) {
  const QJsonObject english = ReadObject(kRes + "/strings/en.json");
  for (const QString& language : Languages()) {
    const QString where = language + "/strings.json";
    const QJsonObject translated = ReadObject(kRes + "/lang/" + where);
    ExpectSameKeys(english, translated, where);
    for (const QString& key : english.keys()) {
      ExpectFaithfulText(english.value(key), translated.value(key), where + " " + key);
    }
    // Names of files and folders.
    for (int id : {StringId::kAlbumFolder, StringId::kTrackFileName, StringId::kRecoveredAlbum}) {
      const QString name = translated.value(QString::number(id)).toString();
      EXPECT_FALSE(name.contains(u'/') || name.startsWith(u'.') || name.trimmed().isEmpty())
          << qPrintable(where) << " " << id << " cannot name a file: " << qPrintable(name);
    }
    // The placeholders for empty tags keep characters that tag cleaning removes, so that no
    // typed tag can ever equal one.
    for (int id : {StringId::kUnknownArtist, StringId::kUnknownAlbum, StringId::kUnknownTitle}) {
      const QString text = translated.value(QString::number(id)).toString();
      EXPECT_TRUE(text.startsWith(u'<') && text.endsWith(u'>'))
          << qPrintable(where) << " " << id << " must stay in <...>: " << qPrintable(text);
    }
  }
}

TEST(LanguageBundles, TranslateEveryLayoutText) {
  const QJsonObject english = ReadObject(kRes + "/strings/dialogs.json");
  for (const QString& language : Languages()) {
    const QString where = language + "/dialogs.json";
    const QJsonObject translated = ReadObject(kRes + "/lang/" + where);
    ExpectSameKeys(english, translated, where);
    for (const QString& layout : english.keys()) {
      const QJsonObject englishTexts = english.value(layout).toObject();
      const QJsonObject translatedTexts = translated.value(layout).toObject();
      const QString group = where + " " + layout;
      if (translated.contains(layout)) ExpectSameKeys(englishTexts, translatedTexts, group);
      for (const QString& control : englishTexts.keys()) {
        ExpectFaithfulText(englishTexts.value(control), translatedTexts.value(control),
                           group + "/" + control);
      }
    }
  }
}

TEST(LanguageBundles, TranslateEveryRichTextKeepingItsFormatting) {
  const QStringList english = QDir(kRes + "/rtf").entryList({"*.html"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(english.isEmpty());
  for (const QString& language : Languages()) {
    const QString folder = kRes + "/lang/" + language + "/rtf/";
    for (const QString& name : english) {
      const QString where = language + "/rtf/" + name;
      ASSERT_TRUE(QFile::exists(folder + name)) << qPrintable(where) << " is missing";
      const QString original = QString::fromUtf8(ReadFile(kRes + "/rtf/" + name));
      const QString translated = QString::fromUtf8(ReadFile(folder + name));
      EXPECT_TRUE(MarkupOf(translated) == MarkupOf(original))
          << qPrintable(where) << " does not keep the markup of the built-in text:\n  "
          << qPrintable(MarkupOf(translated).join(' ')) << "\ninstead of\n  "
          << qPrintable(MarkupOf(original).join(' '));
    }
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
      EXPECT_TRUE(english.contains(name))
          << qPrintable(language) << "/rtf/" << qPrintable(name) << " is not a rich text";
    }
  }
}

// A skin layer that draws words (an SVG <text>) is drawn again by every language.
TEST(LanguageBundles, TranslateEveryWordedSkinLayer) {
  const QDir skin(kRes + "/skin");
  QStringList worded;
  for (const QString& name : skin.entryList({"*.svg"}, QDir::Files)) {
    if (ReadFile(skin.filePath(name)).contains("<text")) worded << name;
  }
  ASSERT_TRUE(worded.contains("gain_bay.svg"));
  for (const QString& language : Languages()) {
    const QDir own(kRes + "/lang/" + language + "/skin");
    for (const QString& name : worded) {
      EXPECT_TRUE(own.exists(name))
          << qPrintable(language) << "/skin lacks " << qPrintable(name) << ", which has words";
    }
    for (const QString& name : own.entryList(QDir::Files)) {
      EXPECT_TRUE(skin.exists(name))
          << qPrintable(language) << "/skin/" << qPrintable(name) << " replaces no skin layer";
    }
  }
}

}  // namespace
}  // namespace orlaquin

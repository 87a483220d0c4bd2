// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/tag_text.h"

#include <algorithm>

#include "res/string_table.h"

namespace orlaquin {
namespace {

// White space that stays in a name is the kind that separates words on one line (space,
// no-break space, ideographic space and the like). Tabs, line and paragraph breaks and every
// other control character would make file names that break lines and listings, and are dropped.
bool IsWordSpace(QChar c) { return c.category() == QChar::Separator_Space; }

bool IsAllowed(QChar c) { return c.isLetterOrNumber() || IsWordSpace(c) || c == u'-' || c == u'_'; }

// A name of white space alone names nothing: it takes the placeholder as an empty one does.
void CleanOrReplace(QString& text, int placeholderId) {
  CleanTagText(text);
  if (text.trimmed().isEmpty()) text = LoadString(placeholderId);
}

}  // namespace

void CleanTagText(QString& text) {
  const qsizetype limit = std::min(text.size(), kMaxTagLength);
  QString kept;
  kept.reserve(limit);
  for (qsizetype i = 0; i < limit; ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate()) {
      if (i + 1 < limit && text.at(i + 1).isLowSurrogate()) {
        const QChar low = text.at(i + 1);
        if (QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, low))) {
          kept.append(c);
          kept.append(low);
        }
        ++i;
      }
      continue;
    }
    if (c.isLowSurrogate()) continue;
    if (IsAllowed(c)) kept.append(c);
  }
  text = kept;
}

void CleanArtist(QString& text) { CleanOrReplace(text, StringId::kUnknownArtist); }
void CleanAlbum(QString& text) { CleanOrReplace(text, StringId::kUnknownAlbum); }
void CleanTitle(QString& text) { CleanOrReplace(text, StringId::kUnknownTitle); }

}  // namespace orlaquin

#include "naming/tag_text.h"

#include <algorithm>

#include "res/string_table.h"

namespace orlaquin {
namespace {

bool IsAllowed(QChar c) { return c.isLetterOrNumber() || c.isSpace() || c == u'-' || c == u'_'; }

void CleanOrReplace(QString& text, int placeholderId) {
  CleanTagText(text);
  if (text.isEmpty()) text = LoadString(placeholderId);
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

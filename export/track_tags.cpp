// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/track_tags.h"

#include <FLAC/format.h>

namespace orlaquin {

QString SafeTagText(const QString& text) {
  QString safe;
  safe.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate()) {
      // A high surrogate survives only with the low one after it: both are copied and the index
      // steps past the pair; otherwise it is dropped.
      if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        safe.append(c);
        safe.append(text.at(++i));
      }
      continue;
    }
    if (c.isLowSurrogate()) continue;
    if (c.category() == QChar::Other_Control) {
      if (!c.isSpace()) continue;
      // CR LF counts as one break: "a\r\nb" becomes "a b", while a tab or a lone LF is also one
      // space and NUL vanishes.
      if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
      safe.append(u' ');
      continue;
    }
    safe.append(c);
  }
  return safe;
}

TrackTags MakeTrackTags(const AlbumTags& album, std::size_t position, int number, int total,
                        const QString& fallbackTitle) {
  const auto given = [](const QString& text) {
    const QString safe = SafeTagText(text);
    // The cleaned text keeps its own spaces; only a text that is blank after trimming counts as
    // not given.
    return safe.trimmed().isEmpty() ? QString() : safe;
  };
  TrackTags tags;
  const auto index = static_cast<qsizetype>(position);
  tags.title = index < album.titles.size() ? given(album.titles[index]) : QString();
  // Reached when the position is past the titles or the typed title was blank.
  if (tags.title.isEmpty()) tags.title = SafeTagText(fallbackTitle);
  tags.artist = given(album.artist);
  tags.albumArtist = tags.artist;
  tags.album = given(album.album);
  tags.date = given(album.date);
  tags.media = given(album.media);
  tags.encoder = EncoderName();
  tags.number = number;
  tags.total = total;
  return tags;
}

QString EncoderName() {
  return QStringLiteral("Orlaquin (libFLAC %1)").arg(QString::fromLatin1(FLAC__VERSION_STRING));
}

}  // namespace orlaquin

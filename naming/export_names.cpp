// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/export_names.h"

#include "res/string_table.h"

namespace orlaquin {

// The album placeholder is swapped for the folder string before the artist is looked at, so an
// artist "Ana" with the placeholder album gives "Ana " followed by that folder string, and the
// placeholder artist gives the album, or folder string, alone.
QString AlbumFolderName(const QString& artist, const QString& album) {
  const QString name =
      album == LoadString(StringId::kUnknownAlbum) ? LoadString(StringId::kAlbumFolder) : album;
  if (artist != LoadString(StringId::kUnknownArtist)) return artist + u' ' + name;
  return name;
}

QString TrackBaseName(const QString& title, int position) {
  if (title == LoadString(StringId::kUnknownTitle)) {
    // Adding 1LL makes the sum long long, so position INT_MAX still gives a correct number instead
    // of overflowing int.
    return FormatNumber(LoadString(StringId::kTrackFileName), position + 1LL);
  }
  return title;
}

QString FormatNumber(const QString& format, long long number) {
  QString result;
  result.reserve(format.size() + 20);
  bool numberUsed = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    // A '%' at the very end, or before anything but '%' or an unused 'd', falls through and is
    // copied as is; with "%d of %d" and 3 the result is "3 of %d".
    if (c == u'%' && i + 1 < format.size()) {
      const QChar next = format.at(i + 1);
      if (next == u'%') {
        result.append(u'%');
        ++i;
        continue;
      }
      if (next == u'd' && !numberUsed) {
        result.append(QString::number(number));
        numberUsed = true;
        ++i;
        continue;
      }
    }
    result.append(c);
  }
  return result;
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace orlaquin {

// Name of the album folder for a cleaned artist and album: "artist album", the album alone
// when the artist is the placeholder, and string 149 in place of the album placeholder.
// Compares against the strings as loaded now. Not real-time safe.
QString AlbumFolderName(const QString& artist, const QString& album);

// Base name (without ".wav") of the track at `position` (counted from 0) with a cleaned title:
// the title, or string 163 ("Track %d") with position + 1 when the title is the placeholder.
QString TrackBaseName(const QString& title, int position);

// `format` with its first "%d" replaced by `number` and "%%" by "%"; any other '%' stays as it
// is. Translated formats are data, so they never reach a printf-style formatter.
QString FormatNumber(const QString& format, long long number);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace orlaquin {

// Cleaning looks at this many UTF-16 units of a tag text and keeps at most this many.
inline constexpr qsizetype kMaxTagLength = 40;

// Keeps, in order, the allowed characters among the first 40 UTF-16 units of `text`: letters
// and digits of any script, word spaces (Unicode space separators: not tabs, line or paragraph
// breaks, nor any other control character), '-' and '_'. No trimming; the result may be empty.
// A character outside the Basic Multilingual Plane (a surrogate pair) counts as one character
// judged by its code point: a letter or digit is kept whole and takes two of the 40 units; a
// pair cut in half by the limit, and any unpaired surrogate, is dropped.
void CleanTagText(QString& text);

// CleanTagText, then the placeholder (strings 152, 153, 154 as loaded now) if nothing but
// spaces is left. A name with something else in it keeps its spaces.
void CleanArtist(QString& text);
void CleanAlbum(QString& text);
void CleanTitle(QString& text);

}  // namespace orlaquin

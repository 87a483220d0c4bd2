// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>

namespace orlaquin {

// The media names written into the tags.
inline constexpr char kMediaVinyl[] = "Vinyl";
inline constexpr char kMediaCassette[] = "Cassette";

// What the finished files say about the album, in the user's own words: the texts as typed,
// not the cleaned ones that name the files (a title "AC/DC?" is tagged "AC/DC?" and saved as
// "ACDC.flac").
struct AlbumTags {
  QString artist;
  QString album;
  QStringList titles;  // by track position
  QString date;        // empty: no date is written
  QString media;       // kMediaVinyl, kMediaCassette or empty
  QString coverPath;   // an image for the album (JPEG or PNG), empty for none
};

// One file's tags, every text safe to write (SafeTagText). Empty texts are left out.
struct TrackTags {
  QString title;
  QString artist;
  QString album;
  QString albumArtist;
  QString date;
  QString media;
  QString encoder;
  int number = 0;  // counted from 1
  int total = 0;
};

// `text` as a tag may hold it: no control characters (NUL ends C strings and RIFF texts, a line
// break splits a tag over lines where readers list them, others reach terminals as commands) and
// no surrogate without its partner (not encodable as UTF-8). A control character that is white
// space (a line break, CR LF counted as one, or a tab) becomes a space, the others are dropped;
// everything else is the user's and stays. Every tag text passes through here on its way into a
// file. Not real-time safe.
QString SafeTagText(const QString& text);

// The tags of the track at `position` (counted from 0) numbered `number` of `total`. A title the
// user left empty (or made of white space) becomes `fallbackTitle`, the file's base name; an empty
// artist or album is left out.
TrackTags MakeTrackTags(const AlbumTags& album, std::size_t position, int number, int total,
                        const QString& fallbackTitle);

// The program and codec that wrote the file, for ENCODER.
QString EncoderName();

}  // namespace orlaquin

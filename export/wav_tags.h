// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "export/track_tags.h"

namespace orlaquin {

// The tag chunks of a WAV file: a LIST chunk of form INFO (INAM title, IART artist, IPRD album,
// ITRK and IPRT track number, ICRD date, ICMT the source medium; UTF-8 texts ending in NUL) and an
// "id3 " chunk holding an ID3v2.3 tag (TIT2, TPE1, TPE2, TALB, TRCK "n/total", TYER, TMED; UTF-16
// texts). Between them they cover the players that read either. Each chunk is padded to an even
// length. Empty texts are left out.
QByteArray WavTagChunks(const TrackTags& tags);

// Appends WavTagChunks after the data chunk of the WAV file `path` (which must end with its data
// chunk, as the writer leaves it) and then updates the RIFF size. The RIFF size is written only
// once the chunks are on the storage; a failure cuts the file back to its old length, so the file
// is left either tagged or as it was, and its samples are never touched. False with `error` (the
// system's cause included) on failure. Not real-time safe.
bool AppendWavTags(const std::string& path, const TrackTags& tags, QString* error);

}  // namespace orlaquin

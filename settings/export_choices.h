// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace orlaquin {

// The user's choices for finished files, kept beside the export folder (organisation "Quenby",
// application "Tellisor", group "Settings"). Every choice is off by default, so that a user who
// never chooses gets one plain WAV file per track in a new album folder. Same rules as the
// settings store: failed reads give the defaults, write failures are silent, thread-safe, not
// real-time safe.

enum class ExportFormat { Wav, Flac };

// "wav" and "flac", as stored and as the batch tool's --format takes them.
QString ExportFormatName(ExportFormat format);
// False for any other text.
bool ParseExportFormat(const QString& text, ExportFormat* format);

struct ExportChoices {
  ExportFormat format = ExportFormat::Wav;  // "Export Format"
  bool wavTags = false;                     // "WAV Tags": LIST/INFO and ID3 chunks in WAV files
  bool numberFiles = false;                 // "Number Files": "01 Title.wav"
  bool addToAlbum = false;                  // "Add To Album": an existing album folder is joined
  // "Cover Image": the image the tag pages chose for the album (JPEG or PNG), empty for none.
  // It holds for one recording: the next is offered none, unless "Add To Album" continues the
  // same album, where the user sees it and may clear it.
  QString coverPath;
};

ExportChoices LoadExportChoices();
void SaveExportChoices(const ExportChoices& choices);

}  // namespace orlaquin

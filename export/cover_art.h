// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace orlaquin {

// The largest cover image taken. A FLAC metadata block holds less than 16 MiB, and the picture
// block needs room for its fields beside the image, so the limit is 16 MB.
inline constexpr std::int64_t kMaxCoverBytes = 16'000'000;

// An album cover, read whole and checked: a JPEG or PNG file that decodes.
struct CoverArt {
  QByteArray data;    // the file's bytes, unchanged
  QString mimeType;   // "image/jpeg" or "image/png"
  QString extension;  // "jpg" or "png": the album folder's copy is cover.jpg or cover.png
  int width = 0;
  int height = 0;
  int depth = 0;  // bits per pixel
  bool IsEmpty() const { return data.isEmpty(); }
};

// Reads and checks the image file `path`. False with `error` set ("cannot read ...: <the
// system's cause>", "... is neither a JPEG nor a PNG image", "... is larger than 16 MB", "...
// does not decode") otherwise. Not real-time safe.
bool LoadCoverArt(const QString& path, CoverArt* cover, QString* error);

}  // namespace orlaquin

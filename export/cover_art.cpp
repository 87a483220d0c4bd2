// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/cover_art.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include "platform/file.h"

namespace orlaquin {
namespace {

// Whether the JPEG `data` runs to its end-of-image marker, walking its segments: those with a
// length are skipped whole (an embedded thumbnail with markers of its own is inside one), the
// coded data after a start of scan up to the next marker that is neither a stuffed 0xFF nor a
// restart. Bytes after the marker are let be. Empty when it does, else what is missing.
QString JpegIncomplete(const QByteArray& data) {
  const auto at = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
  const qsizetype size = data.size();
  qsizetype pos = 2;  // after the start-of-image marker
  while (pos < size) {
    // Like the decoder, bytes before a marker are skipped over, and so is fill (0xFF repeated).
    while (pos < size && at(pos) != 0xFF) ++pos;
    while (pos < size && at(pos) == 0xFF) ++pos;
    if (pos >= size) break;
    const unsigned marker = at(pos++);
    if (marker == 0xD9) return {};                                       // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (pos + 2 > size) break;
    const qsizetype length = at(pos) << 8 | at(pos + 1);
    if (length < 2) return QStringLiteral("a segment of its data has a length of %1").arg(length);
    if (pos + length > size) break;
    pos += length;
    if (marker != 0xDA) continue;
    // Coded data of a scan: 0xFF 0x00 is a stuffed byte, 0xFF 0xD0..0xD7 a restart.
    for (;; ++pos) {
      if (pos + 1 >= size) return QStringLiteral("the data ends inside the image");
      if (at(pos) != 0xFF) continue;
      const unsigned next = at(pos + 1);
      if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) break;
    }
  }
  return QStringLiteral("the data ends before the image's end marker");
}

// Whether the PNG `data` runs to its IEND chunk, walking the chunks by their lengths. Bytes after
// it are let be. Empty when it does, else what is missing.
QString PngIncomplete(const QByteArray& data) {
  const auto at = [&](qsizetype i) { return static_cast<std::uint32_t>(data[i]) & 0xFFu; };
  const qsizetype size = data.size();
  qsizetype pos = 8;  // after the signature
  while (pos + 8 <= size) {
    const std::uint32_t length = at(pos) << 24 | at(pos + 1) << 16 | at(pos + 2) << 8 | at(pos + 3);
    if (length > 0x7FFFFFFFu)
      return QStringLiteral("a chunk of its data has a length of %1").arg(length);
    const QByteArray type = data.mid(pos + 4, 4);
    if (pos + 12 + static_cast<qsizetype>(length) > size) break;
    if (type == "IEND") return {};
    pos += 12 + static_cast<qsizetype>(length);
  }
  return QStringLiteral("the data ends before the image's IEND chunk");
}

}  // namespace

bool LoadCoverArt(const QString& path, CoverArt* cover, QString* error) {
  const std::string native = QFile::encodeName(path).toStdString();
  QByteArray data;
  try {
    CFile file = CFile::OpenRegularForReading(native);
    const std::uint64_t length = file.Length();
    if (length > static_cast<std::uint64_t>(kMaxCoverBytes)) {
      *error = QStringLiteral("the cover %1 is larger than 16 MB").arg(path);
      return false;
    }
    data.resize(static_cast<qsizetype>(length));
    if (file.Read(data.data(), data.size()) != static_cast<std::size_t>(data.size())) {
      *error = QStringLiteral("the cover %1 changed while it was read").arg(path);
      return false;
    }
  } catch (const CFileError& failure) {
    *error =
        QStringLiteral("cannot read the cover: %1").arg(QString::fromLocal8Bit(failure.what()));
    return false;
  }

  QByteArray format;
  if (data.startsWith("\xFF\xD8\xFF")) {
    format = "jpeg";
    cover->mimeType = QStringLiteral("image/jpeg");
    cover->extension = QStringLiteral("jpg");
  } else if (data.startsWith("\x89PNG\r\n\x1A\n")) {
    format = "png";
    cover->mimeType = QStringLiteral("image/png");
    cover->extension = QStringLiteral("png");
  } else {
    *error = QStringLiteral("the cover %1 is neither a JPEG nor a PNG image").arg(path);
    return false;
  }

  // The decoders make a picture of a file cut short with only a warning (the rest grey, or
  // missing): such a file is refused as well, before it is decoded (and warned about).
  const QString incomplete = format == "jpeg" ? JpegIncomplete(data) : PngIncomplete(data);
  if (!incomplete.isEmpty()) {
    *error = QStringLiteral(
                 "the cover %1 does not decode completely: %2 (the file is cut short "
                 "or damaged)")
                 .arg(path, incomplete);
    return false;
  }
  QImage image;
  {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    image = reader.read();
    if (image.isNull()) {
      *error = QStringLiteral("the cover %1 does not decode: %2").arg(path, reader.errorString());
      return false;
    }
  }
  cover->width = image.width();
  cover->height = image.height();
  cover->depth = image.depth();
  cover->data = std::move(data);
  return true;
}

}  // namespace orlaquin

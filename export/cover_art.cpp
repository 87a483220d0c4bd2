#include "export/cover_art.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include "platform/file.h"

namespace orlaquin {

bool LoadCoverArt(const QString& path, CoverArt* cover, QString* error) {
  const std::string native = QFile::encodeName(path).toStdString();
  QByteArray data;
  try {
    CFile file = CFile::OpenForReading(native);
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

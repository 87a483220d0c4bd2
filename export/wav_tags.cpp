// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/wav_tags.h"

#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/file.h"

namespace orlaquin {
namespace {

void PutLe32(QByteArray& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutBe32(QByteArray& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t GetLe32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void PutChunk(QByteArray& out, const char* id, const QByteArray& body) {
  out.append(id, 4);
  PutLe32(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  if (body.size() % 2 != 0) out.append('\0');
}

void PutInfo(QByteArray& list, const char* id, const QString& text) {
  if (text.isEmpty()) return;
  PutChunk(list, id, text.toUtf8() + '\0');
}

// A text frame: encoding 1 (UTF-16 with byte-order mark), little-endian units.
void PutId3Frame(QByteArray& frames, const char* id, const QString& text) {
  if (text.isEmpty()) return;
  QByteArray body;
  body.append('\x01');
  body.append("\xFF\xFE", 2);
  for (const QChar c : text) {
    body.append(static_cast<char>(c.unicode() & 0xFF));
    body.append(static_cast<char>(c.unicode() >> 8));
  }
  frames.append(id, 4);
  PutBe32(frames, static_cast<std::uint32_t>(body.size()));
  frames.append("\0\0", 2);
  frames.append(body);
}

QByteArray Id3Tag(const TrackTags& tags) {
  QByteArray frames;
  PutId3Frame(frames, "TIT2", tags.title);
  PutId3Frame(frames, "TPE1", tags.artist);
  PutId3Frame(frames, "TPE2", tags.albumArtist);
  PutId3Frame(frames, "TALB", tags.album);
  if (tags.number > 0) {
    PutId3Frame(frames, "TRCK",
                tags.total > 0 ? QStringLiteral("%1/%2").arg(tags.number).arg(tags.total)
                               : QString::number(tags.number));
  }
  // ID3v2.3 keeps the year alone; a date that starts with one gives it.
  const QString year = tags.date.left(4);
  if (year.size() == 4 &&
      std::all_of(year.begin(), year.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
    PutId3Frame(frames, "TYER", year);
  }
  PutId3Frame(frames, "TMED", tags.media);

  QByteArray tag("ID3\x03\x00\x00", 6);
  const auto size = static_cast<std::uint32_t>(frames.size());
  for (int shift = 21; shift >= 0; shift -= 7) {  // synchsafe: 7 bits a byte
    tag.append(static_cast<char>((size >> shift) & 0x7F));
  }
  return tag + frames;
}

}  // namespace

QByteArray WavTagChunks(const TrackTags& tags) {
  QByteArray info("INFO");
  PutInfo(info, "INAM", tags.title);
  PutInfo(info, "IART", tags.artist);
  PutInfo(info, "IPRD", tags.album);
  if (tags.number > 0) {
    // Readers disagree on the track number's id: both are written.
    PutInfo(info, "ITRK", QString::number(tags.number));
    PutInfo(info, "IPRT", QString::number(tags.number));
  }
  PutInfo(info, "ICRD", tags.date);
  PutInfo(info, "ICMT", tags.media);
  QByteArray chunks;
  PutChunk(chunks, "LIST", info);
  PutChunk(chunks, "id3 ", Id3Tag(tags));
  return chunks;
}

bool AppendWavTags(const std::string& path, const TrackTags& tags, QString* error) {
  const QString shown = QFile::decodeName(path.c_str());
  CFile file;
  std::uint64_t oldLength = 0;
  try {
    file = CFile::OpenExistingForWriting(path, true);
    oldLength = file.Length();
    // The data chunk: the writer puts it right after a 16-byte format chunk, but any chunks
    // before it are walked.
    unsigned char head[12];
    if (file.ReadAt(0, head, sizeof head) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
      *error = QStringLiteral("cannot tag %1: not a RIFF/WAVE file").arg(shown);
      return false;
    }
    std::uint64_t offset = 12;
    std::uint64_t dataEnd = 0;  // with the pad byte of an odd size
    std::uint64_t samplesEnd = 0;
    for (;;) {
      unsigned char chunk[8];
      if (file.ReadAt(offset, chunk, sizeof chunk) != sizeof chunk) {
        *error = QStringLiteral("cannot tag %1: it has no data chunk").arg(shown);
        return false;
      }
      const std::uint64_t size = GetLe32(chunk + 4);
      const std::uint64_t end = offset + 8 + size + (size % 2);
      if (std::memcmp(chunk, "data", 4) == 0) {
        dataEnd = end;
        samplesEnd = offset + 8 + size;
        break;
      }
      offset = end;
    }
    if (oldLength != dataEnd && oldLength != samplesEnd) {
      // Only a file that ends where its samples end is tagged: anything else is not ours to
      // extend.
      const bool tooShort = oldLength < samplesEnd;
      *error = QStringLiteral("cannot tag %1: %2")
                   .arg(shown, tooShort ? QStringLiteral("its data chunk is cut short")
                                        : QStringLiteral("it holds more after its samples"));
      return false;
    }
  } catch (const CFileError& failure) {
    *error = QStringLiteral("cannot tag %1: %2").arg(shown, QString::fromLocal8Bit(failure.what()));
    return false;
  }

  // A data chunk of odd size is followed by its pad byte before the next chunk.
  QByteArray appended;
  if (oldLength % 2 != 0) appended.append('\0');
  appended += WavTagChunks(tags);
  const std::uint64_t newLength = oldLength + static_cast<std::uint64_t>(appended.size());
  if (newLength - 8 > 0xFFFFFFFFull) {
    *error = QStringLiteral("cannot tag %1: the tags would take it beyond 4 GiB").arg(shown);
    return false;
  }
  try {
    file.WriteAt(oldLength, appended.constData(), static_cast<std::size_t>(appended.size()));
    file.DataSync();
    QByteArray riffSize;
    PutLe32(riffSize, static_cast<std::uint32_t>(newLength - 8));
    file.WriteAt(4, riffSize.constData(), 4);
    file.DataSync();
    file.Close();
  } catch (const CFileError& failure) {
    *error = QStringLiteral("cannot write the tags of %1: %2")
                 .arg(shown, QString::fromLocal8Bit(failure.what()));
    try {
      if (file.IsOpen()) {
        QByteArray riffSize;
        PutLe32(riffSize, static_cast<std::uint32_t>(oldLength - 8));
        file.WriteAt(4, riffSize.constData(), 4);
        file.Truncate(oldLength);
        file.Close();
      }
    } catch (const CFileError&) {
      // The RIFF size still ends the file at its samples for every reader that honours it.
    }
    return false;
  }
  return true;
}

}  // namespace orlaquin

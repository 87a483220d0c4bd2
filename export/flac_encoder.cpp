// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/flac_encoder.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/wave_format.h"
#include "audio/wave_reader.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace orlaquin {
namespace {

// Output gathers the encoder's small writes into one buffer of this many bytes (1 MiB) before it
// writes to the file; a single write at least this large goes to the file directly.
constexpr std::size_t kWriteBuffer = 1u << 20;
// Frames read from the WAV file in each round; the buffers below hold this times the channel
// count, so 131072 samples each for stereo.
constexpr std::uint32_t kReadFrames = 1u << 16;
// Seek points are spaced by this many seconds of frames: at 44100 Hz, one every 441000 frames.
constexpr unsigned kSeekPointSeconds = 10;

QString Shown(const std::string& path) { return QFile::decodeName(path.c_str()); }

// The encoder's output: a file of our own behind a buffer, remembering the first failure.
class Output {
 public:
  // Takes over the file. The reserve keeps every later insert within capacity, because Write never
  // lets the buffer exceed kWriteBuffer.
  explicit Output(CFile file) : m_file(std::move(file)) { m_buffer.reserve(kWriteBuffer); }

  // The first recorded error makes every later write fail. The flush happens before any append or
  // direct write, so bytes reach the file in order. Example: with 1,000,000 bytes buffered and
  // 100,000 more coming, 1,100,000 exceeds 1,048,576, so the buffer is flushed first and then the
  // new bytes are appended.
  bool Write(const FLAC__byte* data, std::size_t count) {
    if (!m_error.isEmpty()) return false;
    if (m_buffer.size() + count > kWriteBuffer && !Flush()) return false;
    if (count >= kWriteBuffer) return Guard([&] { m_file.Write(data, count); });
    m_buffer.insert(m_buffer.end(), data, data + count);
    return true;
  }
  // Buffered bytes are written before the position moves, so they land where the encoder wrote
  // them.
  bool Seek(std::uint64_t offset) {
    return Flush() && Guard([&] { m_file.Seek(static_cast<std::int64_t>(offset)); });
  }
  // Reports where the next byte will land: the file position plus what is still buffered. Example:
  // a file at 8192 with 300 bytes buffered gives 8492.
  bool Tell(std::uint64_t* offset) {
    return Guard([&] { *offset = m_file.Position() + m_buffer.size(); });
  }
  // Flushes, puts the file on the storage and closes it.
  bool Finish() {
    // The data is synced before the close. A failed flush skips both, because && stops at the
    // first false.
    return Flush() && Guard([&] {
             m_file.DataSync();
             m_file.Close();
           });
  }
  const QString& Error() const { return m_error; }

 private:
  bool Flush() {
    // With nothing buffered, the result reflects only an earlier error. The buffer is cleared even
    // after a failed write, and the recorded error makes every later step fail.
    if (m_buffer.empty()) return m_error.isEmpty();
    const bool written = Guard([&] { m_file.Write(m_buffer.data(), m_buffer.size()); });
    m_buffer.clear();
    return written;
  }
  template <class Step>
  bool Guard(Step step) {
    // Turns a CFileError into the recorded message. Only the first failure is kept, because steps
    // are no longer run after it.
    if (!m_error.isEmpty()) return false;
    try {
      step();
      return true;
    } catch (const CFileError& failure) {
      m_error = QString::fromLocal8Bit(failure.what());
      return false;
    }
  }

  CFile m_file;
  std::vector<FLAC__byte> m_buffer;
  QString m_error;
};

// libFLAC's write callback. out is the Output given to FLAC__stream_encoder_init_stream, and a
// false from Write becomes a fatal status, which stops the encoder.
FLAC__StreamEncoderWriteStatus WriteOut(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        std::size_t bytes, std::uint32_t, std::uint32_t,
                                        void* out) {
  return static_cast<Output*>(out)->Write(buffer, bytes)
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus SeekOut(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* out) {
  return static_cast<Output*>(out)->Seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                 : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus TellOut(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* out) {
  std::uint64_t position = 0;
  if (!static_cast<Output*>(out)->Tell(&position)) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = position;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct MetadataDeleter {
  void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
using Metadata = std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter>;

// An empty value adds no comment and still counts as success. The entry is built as NAME=value in
// UTF-8, and append is called with copy false, so the block takes over the entry's memory.
bool AddComment(FLAC__StreamMetadata* block, const char* name, const QString& value) {
  if (value.isEmpty()) return true;
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  const QByteArray utf8 = value.toUtf8();
  if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name,
                                                                      utf8.constData())) {
    return false;
  }
  return FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false);
}

Metadata Comments(const TrackTags& tags) {
  Metadata block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  if (!block) return nullptr;
  // A number or total of zero or less becomes empty, so no such tag is written.
  const QString number = tags.number > 0 ? QString::number(tags.number) : QString();
  const QString total = tags.total > 0 ? QString::number(tags.total) : QString();
  if (!AddComment(block.get(), "TITLE", tags.title) ||
      !AddComment(block.get(), "ARTIST", tags.artist) ||
      !AddComment(block.get(), "ALBUM", tags.album) ||
      !AddComment(block.get(), "ALBUMARTIST", tags.albumArtist) ||
      !AddComment(block.get(), "TRACKNUMBER", number) ||
      !AddComment(block.get(), "TRACKTOTAL", total) ||
      !AddComment(block.get(), "MEDIA", tags.media) ||
      !AddComment(block.get(), "DATE", tags.date) ||
      !AddComment(block.get(), "ENCODER", tags.encoder)) {
    // Any failed append gives null, which EncodeFlac reports as out of memory.
    return nullptr;
  }
  return block;
}

Metadata Picture(const CoverArt& cover) {
  Metadata block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
  if (!block) return nullptr;
  FLAC__StreamMetadata_Picture& picture = block->data.picture;
  picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
  QByteArray mime = cover.mimeType.toLatin1();
  FLAC__byte noDescription[] = "";
  // Each setter is called with copy true, so the block holds its own copies of the MIME type, the
  // empty description and the image bytes.
  if (!FLAC__metadata_object_picture_set_mime_type(block.get(), mime.data(), true) ||
      !FLAC__metadata_object_picture_set_description(block.get(), noDescription, true) ||
      !FLAC__metadata_object_picture_set_data(
          block.get(), reinterpret_cast<FLAC__byte*>(const_cast<char*>(cover.data.constData())),
          static_cast<FLAC__uint32>(cover.data.size()), true)) {
    return nullptr;
  }
  picture.width = static_cast<FLAC__uint32>(cover.width);
  picture.height = static_cast<FLAC__uint32>(cover.height);
  picture.depth = static_cast<FLAC__uint32>(cover.depth);
  picture.colors = 0;
  const char* violation = nullptr;
  // A picture that libFLAC finds illegal also gives null, and EncodeFlac reports it as out of
  // memory.
  if (!FLAC__format_picture_is_legal(&picture, &violation)) return nullptr;
  return block;
}

}  // namespace

bool EncodeFlac(const FlacEncodeRequest& request, FlacSignature* signature, QString* error) {
  const QString source = Shown(request.source);
  const QString target = Shown(request.target);

  CWaveReader reader;
  WAVEFORMATEX format{};
  std::uint64_t dataBytes = 0;
  if (Failed(reader.Open(request.source)) || Failed(reader.GetFormat(&format)) ||
      Failed(reader.GetDataLength(&dataBytes))) {
    const char* why = reader.OpenFailure();
    *error =
        QStringLiteral("cannot read the track %1%2")
            .arg(source, why && *why ? QStringLiteral(": ") + QString::fromLatin1(why) : QString());
    return false;
  }
  // Only 16-bit PCM with 1 to 8 channels is accepted, with exactly 2 bytes per sample per channel.
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.wBitsPerSample != 16 ||
      format.nChannels == 0 || format.nChannels > 8 || format.nBlockAlign != 2 * format.nChannels) {
    *error = QStringLiteral("cannot encode the track %1: FLAC export takes 16-bit PCM").arg(source);
    return false;
  }
  const unsigned channels = format.nChannels;
  // A trailing partial frame is ignored. Example: 10 bytes of stereo data (block align 4) make 2
  // frames, and 2 bytes are dropped.
  const std::uint64_t frames = dataBytes / format.nBlockAlign;

  std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
  Metadata comments = Comments(request.tags);
  Metadata picture = request.cover && !request.cover->IsEmpty() ? Picture(*request.cover) : nullptr;
  Metadata seekTable(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
  Metadata padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
  // A null picture counts as a failure only when a non-empty cover was given.
  if (!encoder || !comments || !seekTable || !padding ||
      (request.cover && !request.cover->IsEmpty() && !picture)) {
    *error = QStringLiteral("cannot encode the track %1: out of memory").arg(source);
    return false;
  }
  padding->length = 4096;
  // Seek points are only planned when there are frames. The sort with true then compacts duplicate
  // points.
  if (frames > 0 && !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                        seekTable.get(), kSeekPointSeconds * format.nSamplesPerSec, frames)) {
    *error = QStringLiteral("cannot encode the track %1: out of memory").arg(source);
    return false;
  }
  FLAC__metadata_object_seektable_template_sort(seekTable.get(), true);
  // The metadata goes out in this order: seek table, comments, the picture if any, then padding.
  std::vector<FLAC__StreamMetadata*> blocks{seekTable.get(), comments.get()};
  if (picture) blocks.push_back(picture.get());
  blocks.push_back(padding.get());

  FLAC__StreamEncoder* e = encoder.get();
  bool set = FLAC__stream_encoder_set_channels(e, channels) &&
             FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
             FLAC__stream_encoder_set_sample_rate(e, format.nSamplesPerSec) &&
             FLAC__stream_encoder_set_compression_level(e, request.level) &&
             FLAC__stream_encoder_set_total_samples_estimate(e, frames) &&
             FLAC__stream_encoder_set_metadata(e, blocks.data(),
                                               static_cast<std::uint32_t>(blocks.size()));
  if (!set) {
    *error = QStringLiteral("cannot set up the FLAC encoder for %1").arg(source);
    return false;
  }

  FileCreateOptions create;
  // A target the caller has already claimed may exist, so it is only created exclusively when
  // unclaimed. Links are never followed.
  create.exclusive = !request.targetClaimed;
  create.noFollow = true;
  std::unique_ptr<Output> out;
  try {
    out = std::make_unique<Output>(CFile::CreateForWriting(request.target, create));
  } catch (const CFileError& failure) {
    // A claimed target is removed even when it cannot be opened.
    if (request.targetClaimed) RemoveFile(request.target);
    *error = QString::fromLocal8Bit(failure.what());
    return false;
  }
  // From here on every failure removes the unfinished file.
  const auto fail = [&](const QString& why) {
    // out is reset first, so the file is closed before it is removed.
    out.reset();
    RemoveFile(request.target);
    *error = why;
    return false;
  };

  if (FLAC__stream_encoder_init_stream(e, WriteOut, SeekOut, TellOut, nullptr, out.get()) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return fail(out->Error().isEmpty()
                    ? QStringLiteral("cannot start the FLAC encoder for %1").arg(target)
                    : out->Error());
  }

  // The WAV gives int16 samples, and the encoder takes FLAC__int32. Each round reads into pcm and
  // widens into samples one value at a time.
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(kReadFrames) * channels);
  std::vector<FLAC__int32> samples(pcm.size());
  std::uint64_t done = 0;
  const auto encoderFailure = [&] {
    if (!out->Error().isEmpty()) return out->Error();
    return QStringLiteral("cannot encode %1: %2")
        .arg(target, QString::fromLatin1(FLAC__stream_encoder_get_resolved_state_string(e)));
  };
  while (done < frames) {
    // The stop flag is checked once per round, so a stop takes effect within at most 65536 frames.
    // The encoder is finished before the file is removed.
    if (request.stop && request.stop->load(std::memory_order_acquire)) {
      FLAC__stream_encoder_finish(e);
      return fail(QStringLiteral("interrupted"));
    }
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadFrames, frames - done));
    // At most 65536 frames of 16 bytes (8 channels) is 1 MiB, which fits in int32.
    const auto bytes = static_cast<std::int32_t>(count * format.nBlockAlign);
    if (Failed(reader.ReadAt(pcm.data(), static_cast<std::int64_t>(done * format.nBlockAlign),
                             bytes))) {
      FLAC__stream_encoder_finish(e);
      return fail(QStringLiteral("cannot read the track %1").arg(source));
    }
    const std::size_t n = static_cast<std::size_t>(count) * channels;
    for (std::size_t i = 0; i < n; ++i) samples[i] = pcm[i];
    if (!FLAC__stream_encoder_process_interleaved(e, samples.data(), count)) {
      // The reason is taken before finish, which would change the encoder's state.
      const QString why = encoderFailure();
      FLAC__stream_encoder_finish(e);
      return fail(why);
    }
    done += count;
    if (request.progress) request.progress(static_cast<float>(done) / static_cast<float>(frames));
  }
  // The encoder finishes first, and its last writes may go through the seek callback. Only then
  // does Finish sync and close the file.
  if (!FLAC__stream_encoder_finish(e)) return fail(encoderFailure());
  if (!out->Finish()) return fail(out->Error());
  out.reset();

  // The signature is read back from the finished file. If that read fails, the file is removed as
  // well.
  if (signature && !ReadFlacSignature(request.target, signature)) {
    return fail(QStringLiteral("cannot read %1 back").arg(target));
  }
  // Progress reaches 1 only after the file is complete and checked.
  if (request.progress) request.progress(1.0f);
  return true;
}

bool ReadFlacSignature(const std::string& path, FlacSignature* signature) {
  FLAC__StreamMetadata info;
  // Reads the STREAMINFO block and copies out its MD5 and total sample count (frames per channel).
  if (!FLAC__metadata_get_streaminfo(path.c_str(), &info)) return false;
  std::memcpy(signature->md5.data(), info.data.stream_info.md5sum, signature->md5.size());
  signature->frames = info.data.stream_info.total_samples;
  return true;
}

}  // namespace orlaquin

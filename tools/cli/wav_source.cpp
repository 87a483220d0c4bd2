// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/wav_source.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/wave_format.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "tools/cli/console.h"

namespace orlaquin::cli {
namespace {

// Any tag other than float is named PCM here; the text is only for messages.
QString FormatText(const WAVEFORMATEX& f) {
  const QString kind =
      f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? QStringLiteral("float") : QStringLiteral("PCM");
  return QStringLiteral("%1-bit %2, %3 channel(s), %4 Hz")
      .arg(f.wBitsPerSample)
      .arg(kind)
      .arg(f.nChannels)
      .arg(f.nSamplesPerSec);
}

// Float must be 32-bit; any tag other than float or PCM, extensible included, is refused.
bool SupportedSampleType(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return f.wBitsPerSample == 32;
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  return f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24 ||
         f.wBitsPerSample == 32;
}

}  // namespace

WavSource::WavSource(const std::string& path) : m_path(path) {
  const QString name = PathText(path);
  int error = 0;
  // A path that does not exist or cannot be looked at is reported with the system's error text.
  const EntryKind kind = KindOfEntry(path, true, &error);
  if (kind == EntryKind::None) {
    throw CliError(QStringLiteral("cannot read %1: %2")
                       .arg(name, QString::fromLocal8Bit(std::strerror(error))));
  }
  if (kind != EntryKind::File) throw CliError(QStringLiteral("%1 is not a file").arg(name));
  // A file that cannot be opened says why (no permission, say) rather than "not a WAV file".
  try {
    // The file is opened here only to learn whether opening fails and why.
    CFile::OpenForReading(path);
  } catch (const CFileError& failure) {
    throw CliError(QStringLiteral("cannot read %1: %2")
                       .arg(name, QString::fromLocal8Bit(std::strerror(failure.ErrorNumber()))));
  }
  if (Failed(m_reader.Open(path))) {
    // An empty failure text from the reader gets a general reason instead.
    const char* why = m_reader.OpenFailure();
    throw CliError(QStringLiteral("%1 is not a readable WAV file: %2")
                       .arg(name, *why != '\0' ? QString::fromUtf8(why)
                                               : QStringLiteral("it cannot be read")));
  }
  m_format.cbSize = 0;  // the plain record: extensible PCM and float read as tags 1 and 3
  std::uint64_t dataBytes = 0;
  if (Failed(m_reader.GetFormat(&m_format)) || Failed(m_reader.GetDataLength(&dataBytes))) {
    throw CliError(QStringLiteral("%1 is not a readable WAV file").arg(name));
  }
  if (m_format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // Extensible PCM and float read as tags 1 and 3; what is left says nothing readable about its
    // samples: an extension too short to hold the sample type, or a type of another kind.
    WAVEFORMATEXTENSIBLE whole{};
    // Asking for 22 bytes of extension makes the reader fill it in and set cbSize to what the file
    // holds; a file that passes keeps its extensible tag in m_format and is refused by the sample
    // type check below.
    whole.Format.cbSize = 22;
    m_reader.GetFormat(&whole.Format);
    if (whole.Format.cbSize < 22) {
      throw CliError(QStringLiteral("%1 is damaged: its format chunk says \"extensible\" but its "
                                    "extension is %2 bytes long (cbSize %2), too short to say "
                                    "what its samples are")
                         .arg(name)
                         .arg(whole.Format.cbSize));
    }
  }

  if (!SupportedSampleType(m_format)) {
    throw CliError(QStringLiteral("%1 holds %2 (format tag %3): only 8-, 16-, 24- or 32-bit PCM "
                                  "and 32-bit float can be read")
                       .arg(name, FormatText(m_format))
                       .arg(m_format.wFormatTag));
  }
  if (m_format.nSamplesPerSec != kCaptureFrameRate) {
    throw CliError(QStringLiteral("%1 is recorded at %2 Hz: only 44100 Hz recordings can be "
                                  "processed (resample it first)")
                       .arg(name)
                       .arg(m_format.nSamplesPerSec));
  }
  if (m_format.nChannels != 1 && m_format.nChannels != 2) {
    throw CliError(QStringLiteral("%1 has %2 channels: only mono and stereo recordings can be "
                                  "processed")
                       .arg(name)
                       .arg(m_format.nChannels));
  }
  // The frame size the format implies, e.g. stereo 24-bit is 2 × 3 = 6 bytes; nBlockAlign must
  // equal it exactly.
  const std::uint32_t block = m_format.nChannels * (m_format.wBitsPerSample / 8u);
  if (m_format.nBlockAlign != block) {
    throw CliError(QStringLiteral("%1 is damaged: its frame size %2 does not fit %3")
                       .arg(name)
                       .arg(m_format.nBlockAlign)
                       .arg(FormatText(m_format)));
  }
  // Partial frames are dropped: 1000 data bytes at 6 bytes a frame give 166 frames and 4 trailing
  // bytes.
  m_frameCount = dataBytes / block;
  m_trailingBytes = static_cast<std::uint32_t>(dataBytes % block);

  const WAVEFORMATEX capture = CaptureFormat();
  // The whole record is compared byte by byte, cbSize included (set to 0 above), so only a file
  // whose format matches the capture format exactly skips conversion.
  m_passThrough = std::memcmp(&m_format, &capture, sizeof capture) == 0;
  if (!m_passThrough) {
    // Conversion goes in two steps: the file's format to float in the working format, then float
    // to the capture format.
    const WAVEFORMATEX working = FloatFormatFor(capture);
    m_toFloat.SetInputFormat(&m_format);
    m_toFloat.SetOutputFormat(&working);
    m_toPcm.SetInputFormat(&working);
    m_toPcm.SetOutputFormat(&capture);
  }
}

std::uint32_t WavSource::Read(std::int16_t* out, std::uint32_t frameCount) {
  // Frames are limited to those left, so a read at the end returns 0 without touching the file.
  const std::uint64_t left = m_frameCount - m_framesRead;
  const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frameCount, left));
  if (frames == 0) return 0;

  const std::uint32_t block = m_format.nBlockAlign;
  const std::uint32_t bytes = frames * block;
  // The offset into the data is the frames already read times the file's frame size; ReadAt takes
  // the length as a 32-bit count.
  const auto position = static_cast<std::int64_t>(m_framesRead * block);
  void* target = out;
  // A pass-through file is read straight into `out`; any other is read into m_raw for conversion.
  if (!m_passThrough) {
    m_raw.resize(bytes);
    target = m_raw.data();
  }
  if (Failed(m_reader.ReadAt(target, position, static_cast<std::int32_t>(bytes)))) {
    throw CliError(QStringLiteral("cannot read %1 at byte %2 of its data")
                       .arg(PathText(m_path))
                       .arg(position));
  }
  // A float file never matches the 16-bit capture format, so its samples are in m_raw here; each
  // NaN is zeroed and counted before the converters see it.
  if (m_format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    for (std::size_t i = 0; i + sizeof(float) <= m_raw.size(); i += sizeof(float)) {
      float sample = 0.0f;
      std::memcpy(&sample, m_raw.data() + i, sizeof sample);
      if (!std::isnan(sample)) continue;
      std::memset(m_raw.data() + i, 0, sizeof sample);
      ++m_notANumber;
    }
  }
  if (!m_passThrough) {
    // The float buffer holds the capture channels, so a mono file is spread to stereo; each
    // converter must report every frame, or the read fails.
    m_float.resize(std::size_t{frames} * kCaptureChannels);
    const auto floatBytes = static_cast<std::uint32_t>(m_float.size() * sizeof(float));
    if (m_toFloat.Convert(m_raw.data(), bytes, m_float.data(), floatBytes) != frames ||
        m_toPcm.Convert(m_float.data(), floatBytes, out, frames * kCaptureFrameBytes) != frames) {
      throw CliError(QStringLiteral("cannot convert %1 (%2) to 16-bit stereo")
                         .arg(PathText(m_path), FormatText(m_format)));
    }
  }
  // The position advances only after the read and conversion succeeded.
  m_framesRead += frames;
  return frames;
}

}  // namespace orlaquin::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/wave_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace orlaquin {
namespace {

// Offsets the reader's positions may reach, as with a 32-bit file offset.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 32;

}  // namespace

HRESULT CPcmReader::GetDataLength(std::uint64_t* bytes) {
  *bytes = m_dataLength;
  return S_OK;
}

HRESULT CPcmReader::GetFrameCount(std::uint64_t* frames) {
  const std::uint16_t block = m_format.Format.nBlockAlign;
  *frames = block == 0 ? 0 : m_dataLength / block;
  return S_OK;
}

HRESULT CPcmReader::GetSampleRate(std::uint32_t* framesPerSecond) {
  const std::uint32_t rate = m_format.Format.nSamplesPerSec;
  *framesPerSecond = rate == 0 ? 1 : rate;
  return rate == 0 ? E_FAIL : S_OK;
}

HRESULT CWaveReader::Open(const std::string& path, const void*) {
  // Cleared here as well, because OpenForReading may raise before OpenSource runs.
  m_open = false;
  try {
    return OpenSource(std::make_unique<CFileByteSource>(CFile::OpenForReading(path)));
  } catch (const CFileError&) {
    return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CWaveReader::OpenSource(std::unique_ptr<IByteSource> source) {
  m_open = false;
  m_dataLength = 0;
  m_dataOffset = 0;
  m_format = {};
  m_failure = "";
  try {
    m_riff = std::make_unique<CRiffReader>(std::move(source));
    RiffChunk riff;
    if (!m_riff->FindForm(MakeFourCC("WAVE"), riff)) return Refuse("no RIFF/WAVE header");
    const std::uint64_t riffEnd = riff.ContentEnd();

    RiffChunk fmt;
    if (!m_riff->FindChunk(MakeFourCC("fmt "), riffEnd, fmt)) return Refuse("no format chunk");
    // The area is zeroed and at most 40 bytes are read. A 16-byte chunk leaves cbSize and the
    // extension zero, and any longer tail stays unread until Ascend skips it.
    unsigned char area[sizeof(WAVEFORMATEXTENSIBLE)] = {};
    const std::size_t want = std::min<std::size_t>(fmt.size, sizeof area);
    if (m_riff->Read(area, want) != want) return Refuse("its format chunk is cut short");
    std::memcpy(&m_format, area, sizeof area);
    m_eightBit = m_format.Format.wBitsPerSample == 8;
    if (m_format.Format.nBlockAlign == 0) {
      return Refuse("its format chunk gives a block align (bytes per frame) of 0");
    }

    // The data search begins after "fmt ", so a data chunk placed before it is not found.
    m_riff->Ascend(fmt);
    RiffChunk data;
    if (!m_riff->FindChunk(MakeFourCC("data"), riffEnd, data)) return Refuse("no data chunk");
    // ReadChunkHeader keeps the header inside the source, so this subtraction cannot wrap. A size
    // field of 1000 with 600 bytes following gives a data length of 600.
    const std::uint64_t present = m_riff->Length() - data.dataOffset;
    m_dataLength = std::min<std::uint64_t>(data.size, present);
    m_dataOffset = data.dataOffset;
    m_open = true;
    return S_OK;
  } catch (const CFileError&) {
    return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CWaveReader::GetFormat(WAVEFORMATEX* format, std::uint32_t* bitsPerSecond) {
  if (!m_open || m_format.Format.nBlockAlign == 0) return E_FAIL;
  // A cbSize of 22 on entry means the caller's buffer holds all 40 bytes.
  if (format->cbSize == 22) {
    std::memcpy(static_cast<void*>(format), &m_format, sizeof(WAVEFORMATEXTENSIBLE));
  } else {
    *format = m_format.Format;
    format->cbSize = 0;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
      if (m_format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
        format->wFormatTag = WAVE_FORMAT_PCM;
      } else if (m_format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
        format->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
      }
    }
  }
  if (bitsPerSecond) *bitsPerSecond = m_format.Format.nAvgBytesPerSec * 8u;
  return S_OK;
}

HRESULT CWaveReader::ReadAt(void* buffer, std::int64_t position, std::int32_t count) {
  if (!m_open) return E_FAIL;
  std::int64_t skip = 0;
  std::int64_t n = count;
  // Leading bytes before the data are silence. A position of -4 with a count of 10 skips 4 bytes
  // and reads 6 bytes from data offset 0 into out + 4.
  if (position < 0) {
    // Also keeps -position from overflowing: such a range has no byte inside the buffer.
    if (position < -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max())) {
      return E_FAIL;
    }
    skip = -position;
    position = 0;
    n = count - skip;
  }
  if (n < 0) return E_FAIL;
  const auto start = static_cast<std::uint64_t>(position);
  // Keeps both the data position and the file offset below 2^32.
  if (start >= kOffsetLimit || m_dataOffset + start >= kOffsetLimit) return E_FAIL;
  if (start + static_cast<std::uint64_t>(n) >= kOffsetLimit) return E_FAIL;
  bool pastEnd = false;
  // A range running past the data is clipped. With a data length of 100, position 96 and count 8,
  // 4 bytes are read and the last 4 are silence.
  if (start + static_cast<std::uint64_t>(n) > m_dataLength) {
    n = static_cast<std::int64_t>(m_dataLength) - position;
    pastEnd = true;
  }
  // A start beyond the data length makes n negative and is refused here.
  if (n < 0 || n > count) return E_FAIL;

  auto* out = static_cast<unsigned char*>(buffer);
  const unsigned char silence = m_eightBit ? 128 : 0;
  // The whole buffer is prefilled only when part of it lies outside the data; the read then
  // overwrites the data part.
  if (pastEnd || skip > 0) std::memset(out, silence, static_cast<std::size_t>(count));
  const auto want = static_cast<std::size_t>(n);
  std::size_t got = 0;
  bool failed = false;
  try {
    m_riff->Seek(m_dataOffset + start);
    got = m_riff->Read(out + skip, want);
  } catch (const CFileError&) {
    failed = true;
  }
  if (failed || got < want) {
    // Never leave the caller's old bytes in the range (the file may have lost bytes since Open).
    std::memset(out + skip + got, silence, want - got);
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/riff_reader.h"
#include "audio/wave_format.h"
#include "base/status.h"
#include "base/unknown.h"

namespace orlaquin {

// Reads PCM sample data by byte position, with silence for the parts of a range that lie
// outside the data. Positions are the byte counts the WAV writer reported while writing.
// Thread contract: one thread at a time; only the reference count may be touched from others.
class IPcmReader : public IUnknown {
 public:
  // The second argument is accepted for callers that pass one and is ignored.
  virtual HRESULT Open(const std::string& path, const void* reserved = nullptr) = 0;
  // Copies the format out: all 40 bytes when `format->cbSize` is 22 on entry (the caller passes a
  // WAVEFORMATEXTENSIBLE), else the plain 18 bytes with cbSize 0 and an extensible PCM or float
  // sub-format reported as tag 1 or 3. `bitsPerSecond` may be null.
  virtual HRESULT GetFormat(WAVEFORMATEX* format, std::uint32_t* bitsPerSecond = nullptr) = 0;
  virtual HRESULT IsOpen() = 0;  // S_OK or S_FALSE
  virtual HRESULT GetDataLength(std::uint64_t* bytes) = 0;
  virtual HRESULT GetFrameCount(std::uint64_t* frames) = 0;
  virtual HRESULT GetSampleRate(std::uint32_t* framesPerSecond) = 0;
  // Fills `count` bytes of `buffer` with the data bytes from `position` on; silence before the
  // first and after the last data byte. Writes nothing outside those `count` bytes.
  virtual HRESULT ReadAt(void* buffer, std::int64_t position, std::int32_t count) = 0;
  virtual ~IPcmReader() = default;
};

// State and format queries shared by every reader. Starts with a reference count of 1;
// Release destroys it at 0. May also live as a plain local object.
class CPcmReader : public IPcmReader, public CUnknownStandAlone {
 public:
  ORLAQUIN_FORWARD_IUNKNOWN

  HRESULT IsOpen() override { return m_open ? S_OK : S_FALSE; }
  HRESULT GetDataLength(std::uint64_t* bytes) override;
  HRESULT GetFrameCount(std::uint64_t* frames) override;
  HRESULT GetSampleRate(std::uint32_t* framesPerSecond) override;

 protected:
  bool m_open = false;
  std::uint64_t m_dataLength = 0;
  // A plain format fills the first 18 bytes and leaves the rest zero.
  WAVEFORMATEXTENSIBLE m_format{};
};

// Reads RIFF/WAVE files: the first RIFF form "WAVE", in it the chunk "fmt ", then the chunk
// "data" after it; chunks in between are skipped. The data length is what the data chunk's size
// field says, or the bytes actually present after its header when the file holds fewer (an
// unfinished header, a cut copy), so every byte handed out comes from the file.
class CWaveReader final : public CPcmReader {
 public:
  HRESULT Open(const std::string& path, const void* reserved = nullptr) override;
  // Opens any byte source the same way (memory, for tests and fuzzing).
  HRESULT OpenSource(std::unique_ptr<IByteSource> source);

  HRESULT GetFormat(WAVEFORMATEX* format, std::uint32_t* bitsPerSecond = nullptr) override;
  HRESULT ReadAt(void* buffer, std::int64_t position, std::int32_t count) override;
  // The file offset of the first sample byte (0 until opened).
  std::uint64_t DataOffset() const { return m_dataOffset; }
  // Why the last Open or OpenSource failed ("no data chunk", "a block align of 0 in its format
  // chunk", ...); empty after a success or when the file could not be read at all.
  const char* OpenFailure() const { return m_failure; }

 private:
  HRESULT Refuse(const char* why) {
    m_failure = why;
    return E_FAIL;
  }
  const char* m_failure = "";
  std::unique_ptr<CRiffReader> m_riff;
  std::uint64_t m_dataOffset = 0;
  bool m_eightBit = false;  // 8-bit samples are unsigned: silence is 128
};

}  // namespace orlaquin

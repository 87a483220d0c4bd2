#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "audio/wave_format.h"
#include "base/status.h"
#include "platform/file.h"

namespace orlaquin {

// Writes one RIFF/WAVE file in the canonical 44-byte-header form: "RIFF", "WAVE", a 16-byte
// "fmt " chunk, then "data" with the sample bytes exactly as given to Write. Open writes a
// provisional header (sizes for an empty file), Close the final one.
//
// File-layer failures of Write and Close (write, seek, length, close) are raised as CFileError;
// Open reports them as E_FAIL. A Write that would take the data past what the 32-bit size fields
// can describe is refused with CFileError(EFBIG) before anything of it is written.
//
// Thread contract: one thread writes and closes; any thread may call GetBytesWritten,
// GetSeconds and RemainingDataCapacity at any time.
class CWaveWriter {
 public:
  // The most data bytes a file can hold: its RIFF size (file length - 8) must fit in 32 bits.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull + 8 - 44;
  static constexpr int kReleaseAttempts = 10;
  static constexpr std::chrono::milliseconds kReleaseRetryDelay{1000};

  using ReleaseWait = std::function<void(std::chrono::milliseconds)>;

  // `dataCapacity` lowers the size limit (for tests); it never raises it above kMaxDataBytes.
  explicit CWaveWriter(std::uint64_t dataCapacity = kMaxDataBytes);
  virtual ~CWaveWriter();  // closes an open file without completing its header
  CWaveWriter(const CWaveWriter&) = delete;
  CWaveWriter& operator=(const CWaveWriter&) = delete;

  // Creates (truncating) `path` with no sharing and writes the provisional header. The options
  // choose O_NOFOLLOW and O_EXCL. S_OK, or E_FAIL when the file cannot be created.
  HRESULT Open(const std::string& path, const WAVEFORMATEX& format,
               const FileCreateOptions& options = {});

  // Appends `count` bytes at the end of the data and returns the new bytes-written total. After
  // a failure the file is cut back to the bytes written before the call.
  // Not real-time safe: blocking file I/O. Allocates nothing unless it raises.
  std::uint64_t Write(const void* data, std::uint32_t count);

  // Real-time safe: one atomic load.
  HRESULT GetBytesWritten(std::uint64_t* bytes) const;
  // Whole seconds written; E_FAIL (and 0) when the format's byte rate is 0.
  // Real-time safe: one atomic load.
  HRESULT GetSeconds(std::uint32_t* seconds) const;
  // Bytes that Write still accepts before the size fields would overflow.
  // Real-time safe: one atomic load.
  std::uint64_t RemainingDataCapacity() const;

  // Writes the final header, runs PostProcess, closes the file, then waits until the file can be
  // opened with no sharing: up to kReleaseAttempts tries, kReleaseRetryDelay apart. S_OK when a
  // try succeeded, E_FAIL after the last one (the file is complete either way) or when no file
  // is open.
  HRESULT Close();

  // Replaces the wait between release tries (for tests); the default sleeps.
  void SetReleaseWait(ReleaseWait wait) { m_releaseWait = std::move(wait); }

 protected:
  // Called by Close after the final header is written, while the file is still open.
  virtual void PostProcess() {}

  CFile& File() { return m_file; }
  const WAVEFORMATEX& Format() const { return m_format; }
  std::uint64_t DataStart() const { return m_dataStart; }

 private:
  CFile m_file;
  WAVEFORMATEX m_format{};
  std::atomic<std::uint64_t> m_bytesWritten{0};
  std::uint64_t m_dataStart = 0;
  std::uint64_t m_fileEnd = 0;  // where the next Write lands
  std::uint64_t m_dataCapacity;
  std::string m_path;
  bool m_noFollow = false;
  ReleaseWait m_releaseWait;

  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

// A writer that can rewrite the finished data through the float working format, optionally
// normalising it, before the file is released.
class CWaveProcessWriter : public CWaveWriter {
 public:
  static constexpr std::uint32_t kStepBytes = 1048576;
  static constexpr std::uint32_t kBufferBytes = 2097152;

  using CWaveWriter::CWaveWriter;

  // `normalise`: apply 0.97 x 10^(-peakLevel/20). `rewrite`: run the pass without a gain.
  // `floorLevel` is kept but not used.
  void SetProcessing(int normalise, int rewrite, float peakLevel, float floorLevel);

 protected:
  void PostProcess() override;

 private:
  int m_normalise = 0;
  int m_rewrite = 0;
  float m_peakLevel = 0.0f;
  float m_floorLevel = 0.0f;
};

}  // namespace orlaquin

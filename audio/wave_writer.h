// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
// With write-behind (StartWriteBehind, used for the temporary recording) Write only copies the
// bytes into a ring of the writer's own; a disk thread of the writer takes whole stretches from
// it and writes them with one call each, brings the size fields up to date (so that the file is
// a valid WAV file of everything written so far whatever happens to the process) and flushes the
// file to the storage at regular intervals. A failure of the disk thread (a full disk, say) is
// raised by the next Write as the CFileError the system gave; the file keeps every whole frame
// that reached it.
//
// Thread contract: one thread writes and closes; any thread may call GetBytesWritten,
// GetSeconds and RemainingDataCapacity at any time. The ring between the writing thread and the
// disk thread is thread-safe provided only one thread writes and only the disk thread reads.
class CWaveWriter {
 public:
  // The most data bytes a file can hold: its RIFF size (file length - 8) must fit in 32 bits.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull + 8 - 44;
  static constexpr int kReleaseAttempts = 10;
  static constexpr std::chrono::milliseconds kReleaseRetryDelay{1000};

  using ReleaseWait = std::function<void(std::chrono::milliseconds)>;

  // How the disk thread of a write-behind writer works.
  struct WriteBehind {
    // The ring between Write and the disk thread: about 47 s of the capture format, so that a
    // disk that stalls for that long costs nothing.
    std::uint32_t bufferBytes = 8u << 20;
    // The disk thread writes whatever has gathered this often...
    std::chrono::milliseconds writeInterval{250};
    // ...brings the size fields up to date at least this often while data comes in...
    std::chrono::milliseconds headerInterval{500};
    // ...and flushes data and sizes to the storage this often (0: only at Close).
    std::chrono::milliseconds syncInterval{5000};
    // A Write that finds the ring full: waits for room (batch runs, which have no deadline), or
    // fails at once with ENOBUFS (capture, which must never wait on the disk).
    bool waitWhenFull = false;
  };

  // `dataCapacity` lowers the size limit (for tests); it never raises it above kMaxDataBytes.
  explicit CWaveWriter(std::uint64_t dataCapacity = kMaxDataBytes);
  virtual ~CWaveWriter();  // closes an open file without completing its header
  CWaveWriter(const CWaveWriter&) = delete;
  CWaveWriter& operator=(const CWaveWriter&) = delete;

  // Creates (truncating) `path` with no sharing and writes the provisional header. The options
  // choose O_NOFOLLOW and O_EXCL. S_OK, or E_FAIL when the file cannot be created.
  HRESULT Open(const std::string& path, const WAVEFORMATEX& format,
               const FileCreateOptions& options = {});

  // Allocates the ring and starts the disk thread; call after Open, before the first Write.
  // E_FAIL when no file is open, write-behind runs already, or the ring or thread cannot be had.
  // Not real-time safe.
  HRESULT StartWriteBehind(const WriteBehind& options);

  // Appends `count` bytes at the end of the data and returns the new bytes-written total. After
  // a failure the file is cut back to the bytes written before the call.
  // Without write-behind: not real-time safe (blocking file I/O); allocates nothing unless it
  // raises. With write-behind: real-time safe unless it raises (a copy into the ring and atomic
  // stores), or, with waitWhenFull, waits for room.
  std::uint64_t Write(const void* data, std::uint32_t count);

  // Appends `count` bytes of `source` from its offset `offset`, copied inside the kernel where it
  // can (CopyFileRange); fewer when the source ends first. Without write-behind only. Raises
  // CFileError as Write does. Not real-time safe.
  std::uint64_t CopyFrom(CFile& source, std::uint64_t offset, std::uint64_t count);

  // Close flushes the file to the storage (write-behind writers always do).
  void SetSyncOnClose(bool sync) { m_syncOnClose = sync; }

  // Writes the canonical header for a file of `fileLength` bytes at the start of `file`.
  static void WriteCanonicalHeader(CFile& file, std::uint64_t fileLength,
                                   const WAVEFORMATEX& format);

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
  // is open. With write-behind the disk thread first writes what the ring holds and ends, and
  // the file is flushed to the storage; when the disk thread had failed, bytes written is set
  // back to the data the file really holds and, unless a Write raised it already, the failure is
  // raised after the file is complete and closed.
  HRESULT Close();

  // Replaces the wait between release tries (for tests); the default sleeps.
  void SetReleaseWait(ReleaseWait wait) { m_releaseWait = std::move(wait); }

 protected:
  // Called by Close after the final header is written, while the file is still open.
  virtual void PostProcess() {}

  CFile& File() { return m_file; }
  const std::string& Path() const { return m_path; }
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
  bool m_syncOnClose = false;
  ReleaseWait m_releaseWait;

  // Write-behind. The writing thread stores m_ringIn, the disk thread m_ringOut (totals since
  // StartWriteBehind); the disk thread alone touches the file until it has ended.
  void WriteThrough(const void* data, std::uint32_t count);
  void PutInRing(const void* data, std::uint32_t count);
  void DiskThread();
  void DrainRing();
  void UpdateHeader();
  void RecordDiskError(const CFileError& error);
  void StopWriteBehind();
  WriteBehind m_behind;
  std::unique_ptr<unsigned char[]> m_ring;
  std::atomic<std::uint64_t> m_ringIn{0};
  std::atomic<std::uint64_t> m_ringOut{0};
  std::atomic<int> m_diskError{0};   // errno of the disk thread's first failure
  std::string m_diskErrorOperation;  // written before m_diskError is published
  bool m_diskErrorRaised = false;    // a Write has raised it (writing thread only)
  std::uint64_t m_headerEnd = 0;     // the file length the size fields describe
  std::thread m_disk;
  std::mutex m_wakeLock;           // only for waits: never taken on a real-time path
  std::condition_variable m_wake;  // wakes the disk thread
  std::condition_variable m_room;  // wakes a batch writer waiting for room
  std::atomic<bool> m_kicked{false};
  bool m_stopDisk = false;    // guarded by m_wakeLock
  bool m_roomWanted = false;  // guarded by m_wakeLock

  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

// Brings the size fields of a canonical 44-byte-header WAV file (the form CWaveWriter writes) in
// line with the data it holds, whole frames only: a torn last frame is cut off. For a recording
// whose writer ended without Close (a crash, a kill, a power cut). Takes the file's lock, so a
// file that a running writer holds is left alone (E_ACCESSDENIED). S_OK with the data bytes in
// `dataBytes`; E_FAIL when the file is not of that form or cannot be changed. Not real-time safe.
HRESULT CompleteWaveHeader(const std::string& path, std::uint64_t* dataBytes = nullptr);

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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/wave_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "audio/pcm_convert.h"
#include "audio/pcm_primitives.h"

namespace orlaquin {
namespace {

constexpr std::uint64_t kHeaderBytes = 44;

void StoreLe16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void StoreLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The canonical header for a file of `fileLength` bytes (at least 44). The size fields hold the
// low 32 bits; Write keeps the real values below 2^32.
std::array<unsigned char, kHeaderBytes> BuildHeader(std::uint64_t fileLength,
                                                    const WAVEFORMATEX& f) {
  std::array<unsigned char, kHeaderBytes> h{};
  unsigned char* p = h.data();
  std::copy_n("RIFF", 4, p);
  StoreLe32(p + 4, static_cast<std::uint32_t>(fileLength - 8));
  std::copy_n("WAVEfmt ", 8, p + 8);
  StoreLe32(p + 16, 16);
  StoreLe16(p + 20, f.wFormatTag);
  StoreLe16(p + 22, f.nChannels);
  StoreLe32(p + 24, f.nSamplesPerSec);
  StoreLe32(p + 28, f.nAvgBytesPerSec);
  StoreLe16(p + 32, f.nBlockAlign);
  StoreLe16(p + 34, f.wBitsPerSample);
  std::copy_n("data", 4, p + 36);
  StoreLe32(p + 40, static_cast<std::uint32_t>(fileLength - kHeaderBytes));
  return h;
}

}  // namespace

CWaveWriter::CWaveWriter(std::uint64_t dataCapacity)
    : m_dataCapacity(std::min(dataCapacity, kMaxDataBytes)),
      m_releaseWait([](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }) {}

CWaveWriter::~CWaveWriter() { StopWriteBehind(); }

HRESULT CWaveWriter::Open(const std::string& path, const WAVEFORMATEX& format,
                          const FileCreateOptions& options) {
  m_format = format;
  try {
    CFile file = CFile::CreateForWriting(path, options);
    const auto header = BuildHeader(kHeaderBytes, m_format);
    file.Write(header.data(), header.size());
    m_dataStart = file.Position();
    m_file = std::move(file);
  } catch (const CFileError&) {
    return E_FAIL;
  }
  m_path = path;
  m_noFollow = options.noFollow || options.exclusive;
  m_fileEnd = m_dataStart;
  return S_OK;
}

std::uint64_t CWaveWriter::Write(const void* data, std::uint32_t count) {
  if (m_ring) {
    // Raising allocates; it happens once, when recording ends because of it.
    if (const int error = m_diskError.load(std::memory_order_acquire); error != 0) {
      m_diskErrorRaised = true;
      throw CFileError(error, m_diskErrorOperation, m_path);
    }
  }
  if (count > RemainingDataCapacity()) throw CFileError(EFBIG, "write", m_path);
  if (m_ring) {
    PutInRing(data, count);
  } else {
    WriteThrough(data, count);
  }
  // Only this thread adds to the count; readers on other threads load it whole.
  const std::uint64_t total = m_bytesWritten.load(std::memory_order_relaxed) + count;
  m_bytesWritten.store(total, std::memory_order_release);
  return total;
}

void CWaveWriter::WriteThrough(const void* data, std::uint32_t count) {
  try {
    m_file.Write(data, count);
  } catch (const CFileError&) {
    // Part of the bytes may have reached the file: cut them off so that the file, its final
    // header and the bytes-written count agree.
    if (m_file.IsOpen()) {
      try {
        m_file.Truncate(m_fileEnd);
        m_file.Seek(static_cast<std::int64_t>(m_fileEnd));
      } catch (const CFileError&) {
      }
    }
    throw;
  }
  m_fileEnd += count;
}

void CWaveWriter::PutInRing(const void* data, std::uint32_t count) {
  const std::uint64_t size = m_behind.bufferBytes;
  const std::uint64_t in = m_ringIn.load(std::memory_order_relaxed);
  std::uint64_t used = in - m_ringOut.load(std::memory_order_acquire);
  while (size - used < count) {
    if (!m_behind.waitWhenFull || count > size) {
      throw CFileError(ENOBUFS, "write (the disk did not keep up)", m_path);
    }
    {
      std::unique_lock lock(m_wakeLock);
      m_roomWanted = true;
      m_wake.notify_all();
      m_room.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (const int error = m_diskError.load(std::memory_order_acquire); error != 0) {
      m_diskErrorRaised = true;
      throw CFileError(error, m_diskErrorOperation, m_path);
    }
    used = in - m_ringOut.load(std::memory_order_acquire);
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::uint64_t offset = in % size;
  const std::uint64_t first = std::min<std::uint64_t>(count, size - offset);
  std::memcpy(m_ring.get() + offset, bytes, first);
  std::memcpy(m_ring.get(), bytes + first, count - first);
  m_ringIn.store(in + count, std::memory_order_release);

  // Audio that comes in far faster than real time (a batch run, a capture catching up) fills the
  // ring within the disk thread's interval: wake it once the ring is half full rather than
  // waiting for its timer. Once per drain. Capture never takes the lock: its wake-up may be
  // missed, and then the timer comes round as usual.
  if (used + count >= size / 2 && !m_kicked.exchange(true, std::memory_order_acq_rel)) {
    if (m_behind.waitWhenFull) {
      std::lock_guard lock(m_wakeLock);
      m_roomWanted = true;
      m_wake.notify_all();
    } else {
      m_wake.notify_all();
    }
  }
}

std::uint64_t CWaveWriter::CopyFrom(CFile& source, std::uint64_t offset, std::uint64_t count) {
  if (m_ring) throw CFileError(EINVAL, "copy", m_path);
  if (count > RemainingDataCapacity()) throw CFileError(EFBIG, "copy", m_path);
  std::uint64_t done = 0;
  try {
    CopyFileRange(source, offset, m_file, m_fileEnd, count, &done);
  } catch (const CFileError&) {
    // As Write: the file, its final header and the count agree on what completed.
    try {
      m_file.Truncate(m_fileEnd);
    } catch (const CFileError&) {
    }
    throw;
  }
  m_fileEnd += done;
  m_file.Seek(static_cast<std::int64_t>(m_fileEnd));
  const std::uint64_t total = m_bytesWritten.load(std::memory_order_relaxed) + done;
  m_bytesWritten.store(total, std::memory_order_release);
  return total;
}

void CWaveWriter::WriteCanonicalHeader(CFile& file, std::uint64_t fileLength,
                                       const WAVEFORMATEX& format) {
  const auto header = BuildHeader(fileLength, format);
  file.WriteAt(0, header.data(), header.size());
}

HRESULT CWaveWriter::GetBytesWritten(std::uint64_t* bytes) const {
  *bytes = m_bytesWritten.load(std::memory_order_acquire);
  return S_OK;
}

HRESULT CWaveWriter::GetSeconds(std::uint32_t* seconds) const {
  const std::uint32_t rate = m_format.nAvgBytesPerSec;
  if (rate == 0) {
    *seconds = 0;
    return E_FAIL;
  }
  *seconds = static_cast<std::uint32_t>(m_bytesWritten.load(std::memory_order_acquire) / rate);
  return S_OK;
}

std::uint64_t CWaveWriter::RemainingDataCapacity() const {
  const std::uint64_t written = m_bytesWritten.load(std::memory_order_acquire);
  return written >= m_dataCapacity ? 0 : m_dataCapacity - written;
}

HRESULT CWaveWriter::Close() {
  if (!m_file.IsOpen()) return E_FAIL;
  const bool writeBehind = static_cast<bool>(m_ring);
  StopWriteBehind();
  const int diskError = m_diskError.load(std::memory_order_acquire);
  if (diskError != 0) {
    // What the file really holds is what the recording has.
    m_bytesWritten.store(m_fileEnd - m_dataStart, std::memory_order_release);
  }
  const std::uint64_t length = m_file.Length();
  if (length >= kHeaderBytes) {
    const auto header = BuildHeader(length, m_format);
    m_file.Seek(0);
    m_file.Write(header.data(), header.size());
  }
  PostProcess();
  // A finished recording is on the storage before anyone cuts, moves or deletes it.
  if ((writeBehind || m_syncOnClose) && diskError == 0) m_file.DataSync();
  m_file.Close();
  // A failure that a Write raised has been told; one that came after the last Write has not.
  if (diskError != 0 && !m_diskErrorRaised) {
    throw CFileError(diskError, m_diskErrorOperation, m_path);
  }

  // Someone else may still hold the file (a copy of the descriptor in another process, say):
  // callers move or read it next, so wait a while for it to be free.
  for (int attempt = 0; attempt < kReleaseAttempts; ++attempt) {
    try {
      CFile probe = CFile::OpenExistingForWriting(m_path, m_noFollow);
      probe.Close();
      return S_OK;
    } catch (const CFileError&) {
      m_releaseWait(kReleaseRetryDelay);
    }
  }
  return E_FAIL;
}

HRESULT CWaveWriter::StartWriteBehind(const WriteBehind& options) {
  if (!m_file.IsOpen() || m_ring || options.bufferBytes == 0) return E_FAIL;
  m_behind = options;
  m_ring.reset(new (std::nothrow) unsigned char[options.bufferBytes]);
  if (!m_ring) return E_FAIL;
  m_headerEnd = m_fileEnd;
  m_stopDisk = false;
  try {
    m_disk = std::thread(&CWaveWriter::DiskThread, this);
  } catch (const std::system_error&) {
    m_ring.reset();
    return E_FAIL;
  }
  return S_OK;
}

void CWaveWriter::StopWriteBehind() {
  if (!m_disk.joinable()) return;
  {
    std::lock_guard lock(m_wakeLock);
    m_stopDisk = true;
  }
  m_wake.notify_all();
  m_disk.join();
}

void CWaveWriter::DiskThread() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastHeader = Clock::now();
  Clock::time_point lastSync = lastHeader;
  std::uint64_t syncedEnd = m_fileEnd;
  const std::uint64_t secondBytes = std::max<std::uint32_t>(m_format.nAvgBytesPerSec, 1);
  std::unique_lock lock(m_wakeLock);
  for (;;) {
    m_wake.wait_for(lock, m_behind.writeInterval, [this] {
      return m_stopDisk || m_roomWanted || m_kicked.load(std::memory_order_acquire);
    });
    const bool stopping = m_stopDisk;
    m_roomWanted = false;
    lock.unlock();

    DrainRing();
    m_kicked.store(false, std::memory_order_release);
    m_room.notify_all();
    const Clock::time_point now = Clock::now();
    if (m_diskError.load(std::memory_order_relaxed) == 0) {
      try {
        if (m_fileEnd != m_headerEnd && (stopping || now - lastHeader >= m_behind.headerInterval ||
                                         m_fileEnd - m_headerEnd >= secondBytes)) {
          UpdateHeader();
          lastHeader = now;
        }
        if (m_behind.syncInterval.count() > 0 && m_headerEnd != syncedEnd &&
            now - lastSync >= m_behind.syncInterval) {
          m_file.DataSync();
          syncedEnd = m_headerEnd;
          lastSync = now;
        }
      } catch (const CFileError& error) {
        RecordDiskError(error);
      }
    }
    lock.lock();
    if (stopping) break;
  }
}

void CWaveWriter::DrainRing() {
  const std::uint64_t size = m_behind.bufferBytes;
  const std::uint64_t in = m_ringIn.load(std::memory_order_acquire);
  std::uint64_t out = m_ringOut.load(std::memory_order_relaxed);
  while (out < in) {
    const std::uint64_t offset = out % size;
    const auto n = static_cast<std::size_t>(std::min(in - out, size - offset));
    // After a failure the rest is dropped: the recording has ended with what the file holds.
    if (m_diskError.load(std::memory_order_relaxed) == 0) {
      std::size_t done = 0;
      try {
        m_file.WriteAt(m_fileEnd, m_ring.get() + offset, n, &done);
        m_fileEnd += n;
      } catch (const CFileError& error) {
        // Keep every whole frame that reached the file; cut off a torn one.
        const std::uint64_t block = std::max<std::uint16_t>(m_format.nBlockAlign, 1);
        std::uint64_t data = m_fileEnd - m_dataStart + done;
        data -= data % block;
        m_fileEnd = m_dataStart + data;
        try {
          m_file.Truncate(m_fileEnd);
          UpdateHeader();
        } catch (const CFileError&) {
        }
        RecordDiskError(error);
      }
    }
    out += n;
    m_ringOut.store(out, std::memory_order_release);
  }
}

void CWaveWriter::UpdateHeader() {
  const auto header = BuildHeader(m_fileEnd, m_format);
  m_file.WriteAt(0, header.data(), header.size());
  m_headerEnd = m_fileEnd;
}

void CWaveWriter::RecordDiskError(const CFileError& error) {
  if (m_diskError.load(std::memory_order_relaxed) != 0) return;
  m_diskErrorOperation = error.Operation();
  m_diskError.store(error.ErrorNumber() != 0 ? error.ErrorNumber() : EIO,
                    std::memory_order_release);
}

HRESULT CompleteWaveHeader(const std::string& path, std::uint64_t* dataBytes) {
  try {
    CFile file = CFile::OpenExistingForWriting(path, true);
    unsigned char header[kHeaderBytes];
    if (file.ReadAt(0, header, kHeaderBytes) != kHeaderBytes) return E_FAIL;
    const auto le16 = [&](int at) {
      return static_cast<std::uint16_t>(header[at] | header[at + 1] << 8);
    };
    const auto le32 = [&](int at) {
      return static_cast<std::uint32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                        static_cast<std::uint32_t>(header[at + 3]) << 24);
    };
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVEfmt ", 8) != 0 ||
        le32(16) != 16 || std::memcmp(header + 36, "data", 4) != 0 || le16(32) == 0) {
      return E_FAIL;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = le16(20);
    format.nChannels = le16(22);
    format.nSamplesPerSec = le32(24);
    format.nAvgBytesPerSec = le32(28);
    format.nBlockAlign = le16(32);
    format.wBitsPerSample = le16(34);
    std::uint64_t data = file.Length() - kHeaderBytes;
    data = std::min(data - data % format.nBlockAlign, CWaveWriter::kMaxDataBytes);
    if (file.Length() != kHeaderBytes + data) file.Truncate(kHeaderBytes + data);
    if (le32(40) != data || le32(4) != data + kHeaderBytes - 8) {
      const auto fresh = BuildHeader(kHeaderBytes + data, format);
      file.WriteAt(0, fresh.data(), fresh.size());
    }
    file.DataSync();
    file.Close();
    if (dataBytes) *dataBytes = data;
    return S_OK;
  } catch (const CFileError& error) {
    return error.ErrorNumber() == EWOULDBLOCK ? E_ACCESSDENIED : E_FAIL;
  }
}

void CWaveProcessWriter::SetProcessing(int normalise, int rewrite, float peakLevel,
                                       float floorLevel) {
  m_normalise = normalise;
  m_rewrite = rewrite;
  m_peakLevel = peakLevel;
  m_floorLevel = floorLevel;
}

void CWaveProcessWriter::PostProcess() {
  if (!m_normalise && !m_rewrite) return;
  const auto gain =
      static_cast<float>(0.97 * std::pow(10.0, -static_cast<double>(m_peakLevel) / 20.0));

  const WAVEFORMATEX fileFormat = Format();
  if (fileFormat.nChannels == 0) return;
  const WAVEFORMATEX floatFormat = FloatFormatFor(fileFormat);
  CPcmFmtConverter toFloat;
  toFloat.SetInputFormat(&fileFormat);
  toFloat.SetOutputFormat(&floatFormat);
  CPcmFmtConvertLite toFile;
  toFile.SetInputFormat(&floatFormat);
  toFile.SetOutputFormat(&fileFormat);

  // Floats, so that both buffers are aligned for the float samples they hold in turn.
  constexpr std::size_t kBufferFloats = kBufferBytes / sizeof(float);
  const std::unique_ptr<float[]> fileBytes(new (std::nothrow) float[kBufferFloats]);
  const std::unique_ptr<float[]> floats(new (std::nothrow) float[kBufferFloats]);
  if (!fileBytes || !floats) return;

  std::uint64_t written = 0;
  GetBytesWritten(&written);
  const std::uint64_t end = DataStart() + written;
  CFile& file = File();
  try {
    if (file.Seek(static_cast<std::int64_t>(DataStart())) != DataStart()) return;
  } catch (const CFileError&) {
    return;
  }

  // Whole frames per step: with a block that does not divide 1 MiB (24-bit stereo, say), a step
  // of exactly 1 MiB would convert fewer bytes than it read and shift the rest of the data.
  const std::uint32_t block = std::max<std::uint32_t>(fileFormat.nBlockAlign, 1);
  const std::uint32_t step = std::max(kStepBytes / block * block, block);
  const std::uint32_t channels = fileFormat.nChannels;
  std::uint64_t readPos = DataStart();
  std::uint64_t writePos = DataStart();
  while (writePos < end) {
    const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - readPos, step));
    if (chunk == 0) break;
    file.Seek(static_cast<std::int64_t>(readPos));
    const auto got = static_cast<std::uint32_t>(file.Read(fileBytes.get(), chunk));
    const std::uint32_t frames = toFloat.Convert(fileBytes.get(), got, floats.get(), kBufferBytes);
    if (m_normalise) PcmFloatGain(floats.get(), floats.get(), std::size_t{frames} * channels, gain);
    const std::uint32_t outFrames = toFile.Convert(floats.get(), frames * floatFormat.nBlockAlign,
                                                   fileBytes.get(), kBufferBytes);
    const std::uint32_t outBytes = outFrames * block;
    file.Seek(static_cast<std::int64_t>(writePos));
    file.Write(fileBytes.get(), outBytes);
    readPos += chunk;
    writePos += outBytes;
    // No output (8-bit samples, an unknown tag), or the file ended early: leave the rest as is.
    if (outBytes == 0 || got < chunk) break;
  }
}

}  // namespace orlaquin

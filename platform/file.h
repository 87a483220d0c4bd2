// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace orlaquin {

// A failed file operation: the errno value, what was being done ("open", "write", ...) and the
// path. what() is one line such as
//   write failed for "/tmp/rec/temp0.wav": No space left on device (errno 28)
class CFileError : public std::runtime_error {
 public:
  CFileError(int errorNumber, std::string operation, std::string path);

  int ErrorNumber() const noexcept { return m_errorNumber; }
  const std::string& Operation() const noexcept { return m_operation; }
  const std::string& Path() const noexcept { return m_path; }

 private:
  int m_errorNumber;
  std::string m_operation;
  std::string m_path;
};

struct FileCreateOptions {
  // Refuse when the last path component is a symbolic link (O_NOFOLLOW).
  bool noFollow = false;
  // Refuse when the file exists already (O_EXCL); implies that no link is followed.
  bool exclusive = false;
  // Permission bits of a new file, before the umask.
  mode_t mode = 0666;
};

enum class SeekOrigin { Begin, Current, End };

// An open file descriptor with POSIX semantics that raises CFileError on every failure.
//
// "No sharing" is an exclusive flock() on the open file description, taken without waiting and
// held until the file is closed. It is advisory: it keeps out other users of this file layer (and
// anyone else who takes flock), not plain readers.
//
// Thread contract: one thread at a time per object; different objects are independent.
class CFile {
 public:
  CFile() = default;
  ~CFile();  // closes quietly; an error on close is lost here, call Close() to see it
  CFile(CFile&& other) noexcept;
  CFile& operator=(CFile&& other) noexcept;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens or creates `path` for reading and writing with no sharing, then truncates it. The lock
  // is taken before truncating, so a file that someone else holds locked is left intact and the
  // call fails with EWOULDBLOCK. Only regular files are truncated.
  static CFile CreateForWriting(const std::string& path, const FileCreateOptions& options = {});

  // Opens an existing file for reading, shared.
  static CFile OpenForReading(const std::string& path);

  // Opens an existing regular file for reading, shared, following links, and never waits: a
  // FIFO, device, socket or folder there is refused with EINVAL (the operation names what it
  // is) and a FIFO is not held open. For files the user names as input (a cover image).
  static CFile OpenRegularForReading(const std::string& path);

  // Opens an existing file for reading and writing with no sharing; fails with EWOULDBLOCK while
  // another open file description holds the lock. Nothing is truncated.
  static CFile OpenExistingForWriting(const std::string& path, bool noFollow = false);

  bool IsOpen() const noexcept { return m_fd >= 0; }
  int Descriptor() const noexcept { return m_fd; }
  const std::string& Path() const noexcept { return m_path; }

  // Reads at the current position until `count` bytes or the end of the file; returns the bytes
  // read (fewer only at the end).
  std::size_t Read(void* buffer, std::size_t count);

  // Reads at `offset` without moving the current position; returns the bytes read (fewer only at
  // the end).
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);

  // Writes all `count` bytes at the current position, continuing after short writes. When it
  // raises, some of the bytes may have reached the file.
  // Not real-time safe: blocking I/O. Allocates nothing unless it raises.
  void Write(const void* data, std::size_t count);

  // Writes all `count` bytes at `offset` without moving the current position. `done` (when
  // given) holds the bytes that reached the file, also when this raises (a disk that filled up
  // part way, say). Not real-time safe. Allocates nothing unless it raises.
  void WriteAt(std::uint64_t offset, const void* data, std::size_t count,
               std::size_t* done = nullptr);

  // Returns the new position.
  std::uint64_t Seek(std::int64_t offset, SeekOrigin origin = SeekOrigin::Begin);
  std::uint64_t Position();
  std::uint64_t Length();
  void Truncate(std::uint64_t length);
  // fsync: the data and the metadata needed to read it back are on the storage.
  void Sync();
  // fdatasync: the data and the file length are on the storage (times may lag).
  void DataSync();
  // Releases the lock and the descriptor. A closed file stays closed even when this raises.
  void Close();

 private:
  CFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  [[noreturn]] void Raise(const char* operation) const;

  int m_fd = -1;
  std::string m_path;
};

// The contents of the regular file `path` of this process's user, at most `limit` bytes. The
// last part of the path is not followed when it is a link (ELOOP), and opening never waits (a
// FIFO or device there is refused with EINVAL, someone else's file with EPERM, a longer file
// with EFBIG). Raises CFileError. For small state files; not real-time safe.
std::string ReadOwnSmallFile(const std::string& path, std::size_t limit);

// Takes `path` as the lock of a program that runs once per user: an exclusive flock() on a
// regular file of that name, held for as long as the returned file stays open (and so never
// past the life of the process), with `contents` written into it. What no running program can
// hold is taken over: an unlocked file whatever it holds (nothing, garbage, an old process's
// number), and an entry of another kind (a symbolic link, which is not followed, a FIFO, a
// socket, an empty folder), which is replaced by a new file. Raises CFileError: EWOULDBLOCK while
// another open file holds the lock, else the cause that kept it from being taken (ENOTEMPTY for a
// folder with something in it, say). Not real-time safe.
CFile TakeLockFile(const std::string& path, const std::string& contents);

// Copies `count` bytes from `in` at `inOffset` to `out` at `outOffset` inside the kernel
// (copy_file_range, which lets file systems that can share blocks do so), falling back to reading
// and writing through a buffer of its own where the kernel refuses for these two files. Returns
// the bytes copied: fewer than `count` only when `in` ends first. Raises CFileError (with the
// bytes that were copied before in `done`, when given) on a read or write failure.
// Not real-time safe: blocking I/O; the fallback allocates a 1 MiB buffer.
std::uint64_t CopyFileRange(CFile& in, std::uint64_t inOffset, CFile& out, std::uint64_t outOffset,
                            std::uint64_t count, std::uint64_t* done = nullptr);

namespace file_detail {
// CopyFileRange on plain descriptors; `path` names the target in errors.
std::uint64_t CopyDescriptorRange(int in, std::uint64_t inOffset, int out, std::uint64_t outOffset,
                                  std::uint64_t count, const std::string& path,
                                  std::uint64_t* done = nullptr);
}  // namespace file_detail

}  // namespace orlaquin

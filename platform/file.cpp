// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/posix_io.h"

namespace orlaquin {
namespace {

// Quotes the path and escapes control bytes so that the message stays on one line.
std::string QuotedPath(const std::string& path) {
  // Bytes below 0x20, DEL, '"' and '\' become \xHH, a newline giving \x0a; bytes from 0x80 up pass
  // unchanged, so UTF-8 names stay readable.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// Gives text such as: create failed for "path": message (errno N), with the message taken from
// std::generic_category.
std::string Describe(int errorNumber, const std::string& operation, const std::string& path) {
  return operation + " failed for " + QuotedPath(path) + ": " +
         std::error_code(errorNumber, std::generic_category()).message() + " (errno " +
         std::to_string(errorNumber) + ")";
}

// errno is read at the throw, so this must come straight after the failing call, before anything
// else can change errno.
[[noreturn]] void RaiseErrno(const char* operation, const std::string& path) {
  throw CFileError(errno, operation, path);
}

// Raises EINVAL for anything but a regular file, naming what it is.
void RequireRegular(const struct stat& st, const std::string& path) {
  if (S_ISREG(st.st_mode)) return;
  // Each kind gets its own operation text; the error number is always EINVAL.
  const char* operation = S_ISFIFO(st.st_mode)   ? "open (not a regular file but a FIFO)"
                          : S_ISDIR(st.st_mode)  ? "open (not a regular file but a folder)"
                          : S_ISSOCK(st.st_mode) ? "open (not a regular file but a socket)"
                          : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)
                              ? "open (not a regular file but a device)"
                              : "open (not a regular file)";
  throw CFileError(EINVAL, operation, path);
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  return posix_io::RetryInterrupted([&] { return ::open(path.c_str(), flags, mode); });
}

// Takes the exclusive lock without waiting; closes the descriptor and raises when it cannot.
void LockOrRaise(int fd, const std::string& path) {
  for (;;) {
    // LOCK_NB makes a file locked through another open description fail at once instead of
    // waiting; an interrupted call is retried.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    ::close(fd);
    throw CFileError(err, "lock", path);
  }
}

}  // namespace

CFileError::CFileError(int errorNumber, std::string operation, std::string path)
    : std::runtime_error(Describe(errorNumber, operation, path)),
      m_errorNumber(errorNumber),
      m_operation(std::move(operation)),
      m_path(std::move(path)) {}

CFile::~CFile() {
  if (m_fd >= 0) ::close(m_fd);
}

// The moved-from object is left with -1, so its destructor closes nothing.
CFile::CFile(CFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
  if (this != &other) {
    // The self-move test keeps a descriptor from being closed and then taken over.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

CFile CFile::CreateForWriting(const std::string& path, const FileCreateOptions& options) {
  // There is no O_TRUNC: emptying waits until the lock is held, so a file another writer has
  // locked is never cut.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC;
  if (options.noFollow) flags |= O_NOFOLLOW;
  if (options.exclusive) flags |= O_EXCL;
  const int fd = OpenRetrying(path, flags, options.mode);
  // LockOrRaise closes the descriptor itself on failure; after `file` exists, its destructor
  // closes it on any later throw.
  if (fd < 0) RaiseErrno("create", path);
  LockOrRaise(fd, path);
  CFile file(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) file.Raise("stat");
  // Only a non-empty regular file is truncated; a FIFO or device opened here is left as it is.
  if (S_ISREG(st.st_mode) && st.st_size != 0) file.Truncate(0);
  return file;
}

CFile CFile::OpenForReading(const std::string& path) {
  const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) RaiseErrno("open", path);
  return CFile(fd, path);
}

CFile CFile::OpenRegularForReading(const std::string& path) {
  // Looked at first, so that a device is not even opened (opening some has effects of its own).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) RaiseErrno("open", path);
  RequireRegular(st, path);
  // O_NONBLOCK: a FIFO put in the file's place since is answered at once instead of waited on.
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) RaiseErrno("open", path);
  CFile file(fd, path);
  // The second check catches an entry replaced between the stat and the open.
  if (::fstat(fd, &st) != 0) file.Raise("stat");
  RequireRegular(st, path);
  const int flags = ::fcntl(fd, F_GETFL);
  // Clearing O_NONBLOCK makes later reads wait normally; on failure `file` closes the descriptor
  // as the exception leaves.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) file.Raise("fcntl");
  return file;
}

CFile CFile::OpenExistingForWriting(const std::string& path, bool noFollow) {
  const int fd = OpenRetrying(path, O_RDWR | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0), 0);
  if (fd < 0) RaiseErrno("open", path);
  LockOrRaise(fd, path);
  return CFile(fd, path);
}

void CFile::Raise(const char* operation) const {
  // With no descriptor, errno would describe some unrelated call, so EBADF is reported instead.
  throw CFileError(m_fd < 0 ? EBADF : errno, operation, m_path);
}

std::size_t CFile::Read(void* buffer, std::size_t count) {
  if (m_fd < 0) Raise("read");
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  // Fewer than `count` bytes come back only at end of file; interrupted reads are repeated.
  while (done < count) {
    const ssize_t n = ::read(m_fd, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise("read");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t CFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (m_fd < 0) Raise("read");
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t at = offset + done;
    // Offsets beyond off_t's range end the read without an error, returning what was read so far.
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise("read");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void CFile::Write(const void* data, std::size_t count) {
  if (m_fd < 0) Raise("write");
  // WriteAll's result is used as an error number, zero meaning success.
  if (const int error = posix_io::WriteAll(m_fd, data, count); error != 0) {
    throw CFileError(error, "write", m_path);
  }
}

void CFile::WriteAt(std::uint64_t offset, const void* data, std::size_t count, std::size_t* done) {
  std::size_t written = 0;
  // `done` is reset before the first check and follows each piece, so after a throw it tells how
  // much was written.
  if (done) *done = 0;
  if (m_fd < 0) Raise("write");
  const auto* in = static_cast<const unsigned char*>(data);
  while (written < count) {
    const std::uint64_t at = offset + written;
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      throw CFileError(EFBIG, "write", m_path);
    }
    const ssize_t n = ::pwrite(m_fd, in + written, count - written, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise("write");
    }
    // A write that stores nothing is taken as EIO rather than retried forever.
    if (n == 0) throw CFileError(EIO, "write", m_path);
    written += static_cast<std::size_t>(n);
    if (done) *done = written;
  }
}

std::uint64_t CFile::Seek(std::int64_t offset, SeekOrigin origin) {
  if (m_fd < 0) Raise("seek");
  const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  if (at < 0) Raise("seek");
  return static_cast<std::uint64_t>(at);
}

// A zero-length seek from the current position returns the offset without moving it.
std::uint64_t CFile::Position() { return Seek(0, SeekOrigin::Current); }

std::uint64_t CFile::Length() {
  if (m_fd < 0) Raise("stat");
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) Raise("stat");
  return static_cast<std::uint64_t>(st.st_size);
}

void CFile::Truncate(std::uint64_t length) {
  if (m_fd < 0) Raise("truncate");
  // A length above off_t's range is refused with EFBIG rather than cast into a negative value.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    throw CFileError(EFBIG, "truncate", m_path);
  }
  for (;;) {
    if (::ftruncate(m_fd, static_cast<off_t>(length)) == 0) return;
    if (errno != EINTR) Raise("truncate");
  }
}

void CFile::Sync() {
  if (m_fd < 0) Raise("sync");
  for (;;) {
    // fsync flushes the data and all metadata; DataSync's fdatasync flushes only the metadata
    // needed to read the data back.
    if (::fsync(m_fd) == 0) return;
    if (errno != EINTR) Raise("sync");
  }
}

void CFile::DataSync() {
  if (m_fd < 0) Raise("sync");
  for (;;) {
    if (::fdatasync(m_fd) == 0) return;
    if (errno != EINTR) Raise("sync");
  }
}

void CFile::Close() {
  if (m_fd < 0) return;
  // The descriptor is cleared before closing, so a throw here leaves nothing for the destructor to
  // close twice; m_path stays for the message.
  const int fd = std::exchange(m_fd, -1);
  // Linux releases the descriptor even when close reports EINTR; retrying could close another.
  if (::close(fd) != 0 && errno != EINTR) RaiseErrno("close", m_path);
}

CFile TakeLockFile(const std::string& path, const std::string& contents) {
  struct stat st {};
  // lstat sees a link itself; a folder goes through rmdir, so only an empty one is removed,
  // anything else not regular is unlinked, and ENOENT means it has gone already.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Opening a FIFO would wait for a writer, and a link may lead anywhere: no lock is either.
    const int removed = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    if (removed != 0 && errno != ENOENT) RaiseErrno("replace", path);
  }
  FileCreateOptions options;
  // With noFollow, a link made after the check makes the open fail instead of writing through it;
  // 0600 gives a new file to its owner alone.
  options.noFollow = true;
  options.mode = 0600;
  CFile file = CFile::CreateForWriting(path, options);  // locked before it is truncated
  // CreateForWriting accepts entries that are not regular files, so the kind is checked again on
  // the open descriptor.
  if (::fstat(file.Descriptor(), &st) != 0) RaiseErrno("stat", path);
  if (!S_ISREG(st.st_mode)) throw CFileError(EINVAL, "lock", path);
  file.Write(contents.data(), contents.size());
  return file;
}

std::string ReadOwnSmallFile(const std::string& path, std::size_t limit) {
  // O_NOFOLLOW refuses a link as the last component, O_NONBLOCK keeps a FIFO from holding up the
  // open, and `closer` closes the descriptor on every way out.
  const int fd = OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) RaiseErrno("open", path);
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseErrno("stat", path);
  if (!S_ISREG(st.st_mode)) throw CFileError(EINVAL, "open (not a regular file)", path);
  if (st.st_uid != ::geteuid()) throw CFileError(EPERM, "open (another user's file)", path);
  // The limit is checked against the size at fstat; reading stops at that size, and a file that
  // shrank since yields a shorter string through the resize.
  if (static_cast<std::uint64_t>(st.st_size) > limit) throw CFileError(EFBIG, "read", path);
  std::string contents(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::read(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseErrno("read", path);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  contents.resize(done);
  return contents;
}

namespace file_detail {

std::uint64_t CopyDescriptorRange(int in, std::uint64_t inOffset, int out, std::uint64_t outOffset,
                                  std::uint64_t count, const std::string& path,
                                  std::uint64_t* done) {
  // copy_file_range runs first in pieces of at most 1 GiB; if the kernel reports the files
  // unsupported, 1 MiB pread/pwrite steps carry on from where it stopped; file positions of both
  // descriptors are not moved.
  std::uint64_t copied = 0;
  if (done) *done = 0;
  // Kernels and file systems that cannot copy between these two files say so before anything
  // is copied (EXDEV before 5.3 across file systems, EINVAL, EOPNOTSUPP, ENOSYS).
  while (copied < count) {
    // Local offsets are recomputed from `copied` each pass, so the kernel's updates to them are
    // not relied on.
    auto inAt = static_cast<off_t>(inOffset + copied);
    auto outAt = static_cast<off_t>(outOffset + copied);
    const std::uint64_t want = std::min<std::uint64_t>(count - copied, std::uint64_t{1} << 30);
    const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, static_cast<std::size_t>(want), 0);
    // Zero means the source has ended; the count so far is returned without trying the fallback.
    if (n == 0) return copied;  // the source ended
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      if (done) *done = copied;
      continue;
    }
    if (errno == EINTR) continue;
    const bool unsupported =
        errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    if (!unsupported) throw CFileError(errno, "copy", path);
    break;
  }
  if (copied == count) return copied;

  constexpr std::size_t kStep = std::size_t{1} << 20;
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kStep]);
  while (copied < count) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, kStep));
    const ssize_t got = ::pread(in, buffer.get(), want, static_cast<off_t>(inOffset + copied));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CFileError(errno, "read", path);
    }
    // The source ended; fewer bytes than asked are returned.
    if (got == 0) break;
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(got)) {
      const ssize_t n =
          ::pwrite(out, buffer.get() + written, static_cast<std::size_t>(got) - written,
                   static_cast<off_t>(outOffset + copied + written));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw CFileError(errno, "write", path);
      }
      // A write that stores nothing is taken as EIO rather than retried forever.
      if (n == 0) throw CFileError(EIO, "write", path);
      written += static_cast<std::size_t>(n);
    }
    copied += written;
    if (done) *done = copied;
  }
  return copied;
}

}  // namespace file_detail

std::uint64_t CopyFileRange(CFile& in, std::uint64_t inOffset, CFile& out, std::uint64_t outOffset,
                            std::uint64_t count, std::uint64_t* done) {
  // A closed source is also reported under the destination's path.
  if (!in.IsOpen() || !out.IsOpen()) throw CFileError(EBADF, "copy", out.Path());
  return file_detail::CopyDescriptorRange(in.Descriptor(), inOffset, out.Descriptor(), outOffset,
                                          count, out.Path(), done);
}

}  // namespace orlaquin

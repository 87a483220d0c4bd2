#include "platform/move_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix_io.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace orlaquin {
namespace {

MoveResult Fail(int code, int* error) {
  if (error) *error = code;
  return code == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
}

MoveResult Done(int* error) {
  if (error) *error = 0;
  return MoveResult::Moved;
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  // The result of close(2), which may report a write error that was deferred.
  int Close() {
    if (m_fd < 0) return 0;
    const int result = ::close(m_fd);
    m_fd = -1;
    return result;
  }

 private:
  int m_fd;
};

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Copies everything from `in` (at its start) to `out`; false with errno set on failure.
bool CopyContents(int in, int out) {
  bool kernelCopy = true;
  std::uint64_t copied = 0;
  while (kernelCopy) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) return true;
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // Kernels and file systems that cannot copy between these two files say so before
    // anything is copied; fall back to reading and writing.
    const bool unsupported =
        errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    if (!unsupported || copied != 0) return false;
    kernelCopy = false;
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (const int error = posix_io::WriteAll(out, buffer.data(), static_cast<std::size_t>(n));
        error != 0) {
      errno = error;
      return false;
    }
  }
}

// Copies `in` into `out`, with the source's permissions and times, and flushes it to the disk.
bool CopyAndFlush(int in, const struct stat& sourceInfo, int out) {
  if (!CopyContents(in, out)) return false;
  // Permissions and times are kept as a rename would keep them; failing to do so loses nothing.
  (void)::fchmod(out, sourceInfo.st_mode & 07777);
  const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
  (void)::futimens(out, times);
  return ::fsync(out) == 0;
}

// Makes the new directory entry durable. Some file systems refuse fsync on a directory; the file
// itself is already flushed then, which is all they offer.
void FlushFolder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) (void)::fsync(dir.Get());
}

// Copies into an unnamed file in the target's folder and gives it the target's name only when
// complete, so that not even a crash can leave a partial file under that name. Returns false
// without touching anything when the file system has no unnamed files (`fallBack` set then).
bool CopyViaUnnamedFile(int in, const struct stat& sourceInfo, const std::string& target,
                        const std::string& folder, bool& fallBack, int& failure) {
  fallBack = false;
  Fd out(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!out.Valid()) {
    failure = errno;
    fallBack = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return false;
  }
  if (!CopyAndFlush(in, sourceInfo, out.Get())) {
    failure = errno;
    return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(out.Get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    failure = errno;
    fallBack = errno == ENOENT;  // no /proc to name the file through
    return false;
  }
  if (out.Close() != 0) {
    failure = errno;
    ::unlink(target.c_str());
    return false;
  }
  return true;
}

// Copies into a file created exclusively under the target's name; removes it again on failure.
bool CopyViaExclusiveFile(int in, const struct stat& sourceInfo, const std::string& target,
                          int& failure) {
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.Valid()) {
    failure = errno;
    return false;
  }
  if (!CopyAndFlush(in, sourceInfo, out.Get()) || out.Close() != 0) {
    failure = errno;
    out.Close();
    ::unlink(target.c_str());
    return false;
  }
  return true;
}

}  // namespace

namespace move_file_detail {

MoveResult MoveByCopy(const std::string& source, const std::string& target, int* error,
                      CopyRoute route) {
  // A target that exists already is answered before any byte is copied.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) return Fail(EEXIST, error);

  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.Valid()) return Fail(errno, error);
  struct stat sourceInfo {};
  if (::fstat(in.Get(), &sourceInfo) != 0) return Fail(errno, error);
  if (!S_ISREG(sourceInfo.st_mode))
    return Fail(S_ISDIR(sourceInfo.st_mode) ? EISDIR : EINVAL, error);

  const std::string folder = ParentFolder(target);
  int failure = 0;
  bool fallBack = true;
  if (route == CopyRoute::ExclusiveFile ||
      !CopyViaUnnamedFile(in.Get(), sourceInfo, target, folder, fallBack, failure)) {
    if (!fallBack) return Fail(failure, error);
    if (::lseek(in.Get(), 0, SEEK_SET) != 0) return Fail(errno, error);
    if (!CopyViaExclusiveFile(in.Get(), sourceInfo, target, failure)) return Fail(failure, error);
  }
  FlushFolder(folder);

  // Only a complete, flushed copy lets the source go. If the source cannot be deleted the move
  // has not happened: the copy goes again, so that the file exists exactly once.
  if (::unlink(source.c_str()) != 0) {
    const int code = errno;
    ::unlink(target.c_str());
    return Fail(code == EEXIST ? EPERM : code, error);
  }
  return Done(error);
}

MoveResult MoveByLink(const std::string& source, const std::string& target, int* error) {
  if (::link(source.c_str(), target.c_str()) != 0) {
    const int code = errno;
    if (code == EXDEV || code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EMLINK) {
      return MoveByCopy(source, target, error);  // no hard links here
    }
    return Fail(code, error);
  }
  if (::unlink(source.c_str()) != 0) {
    const int code = errno;
    ::unlink(target.c_str());
    return Fail(code == EEXIST ? EPERM : code, error);
  }
  return Done(error);
}

}  // namespace move_file_detail

MoveResult MoveFileNoReplace(const std::string& source, const std::string& target, int* error) {
  // Called through syscall(2) because older C libraries have no renameat2 wrapper.
  if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                RENAME_NOREPLACE) == 0) {
    return Done(error);
  }
  const int code = errno;
  if (code == EXDEV) return move_file_detail::MoveByCopy(source, target, error);
  if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP) {
    return move_file_detail::MoveByLink(source, target, error);
  }
  return Fail(code, error);
}

}  // namespace orlaquin

#include "platform/move_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/process.h"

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

// Where a moved file goes: `name` relative to the folder descriptor `dir` (AT_FDCWD for a plain
// path), and `folder`, the same folder as seen from `dir` (for unnamed files and flushing).
struct Target {
  int dir;
  std::string name;
  std::string folder;
};

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Copies everything from `in` (at its start) to `out`; false with errno set on failure.
bool CopyContents(int in, int out) {
  try {
    file_detail::CopyDescriptorRange(in, 0, out, 0, std::numeric_limits<std::int64_t>::max(), "");
    return true;
  } catch (const CFileError& error) {
    errno = error.ErrorNumber();
    return false;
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
void FlushFolder(const Target& target) {
  Fd dir(::openat(target.dir, target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) (void)::fsync(dir.Get());
}

// Copies into an unnamed file in the target's folder and gives it the target's name only when
// complete, so that not even a crash can leave a partial file under that name. Returns false
// without touching anything when the file system has no unnamed files (`fallBack` set then).
bool CopyViaUnnamedFile(int in, const struct stat& sourceInfo, const Target& target, bool& fallBack,
                        int& failure) {
  fallBack = false;
  Fd out(::openat(target.dir, target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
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
  if (::linkat(AT_FDCWD, self.c_str(), target.dir, target.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    failure = errno;
    fallBack = errno == ENOENT;  // no /proc to name the file through
    return false;
  }
  if (out.Close() != 0) {
    failure = errno;
    ::unlinkat(target.dir, target.name.c_str(), 0);
    return false;
  }
  return true;
}

// Copies into a file created exclusively under the target's name; removes it again on failure.
bool CopyViaExclusiveFile(int in, const struct stat& sourceInfo, const Target& target,
                          int& failure) {
  Fd out(::openat(target.dir, target.name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.Valid()) {
    failure = errno;
    return false;
  }
  if (!CopyAndFlush(in, sourceInfo, out.Get()) || out.Close() != 0) {
    failure = errno;
    out.Close();
    ::unlinkat(target.dir, target.name.c_str(), 0);
    return false;
  }
  return true;
}

MoveResult MoveByCopyTo(const std::string& source, const Target& target, int* error,
                        move_file_detail::CopyRoute route) {
  // A target that exists already is answered before any byte is copied.
  struct stat existing {};
  if (::fstatat(target.dir, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return Fail(EEXIST, error);
  }

  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.Valid()) return Fail(errno, error);
  struct stat sourceInfo {};
  if (::fstat(in.Get(), &sourceInfo) != 0) return Fail(errno, error);
  if (!S_ISREG(sourceInfo.st_mode))
    return Fail(S_ISDIR(sourceInfo.st_mode) ? EISDIR : EINVAL, error);

  int failure = 0;
  bool fallBack = true;
  if (route == move_file_detail::CopyRoute::ExclusiveFile ||
      !CopyViaUnnamedFile(in.Get(), sourceInfo, target, fallBack, failure)) {
    if (!fallBack) return Fail(failure, error);
    if (::lseek(in.Get(), 0, SEEK_SET) != 0) return Fail(errno, error);
    if (!CopyViaExclusiveFile(in.Get(), sourceInfo, target, failure)) return Fail(failure, error);
  }
  FlushFolder(target);
  TestPausePoint("move-copied");

  // Only a complete, flushed copy lets the source go. If the source cannot be deleted the move
  // has not happened: the copy goes again, so that the file exists exactly once.
  if (::unlink(source.c_str()) != 0) {
    const int code = errno;
    ::unlinkat(target.dir, target.name.c_str(), 0);
    return Fail(code == EEXIST ? EPERM : code, error);
  }
  return Done(error);
}

MoveResult MoveByLinkTo(const std::string& source, const Target& target, int* error) {
  if (::linkat(AT_FDCWD, source.c_str(), target.dir, target.name.c_str(), 0) != 0) {
    const int code = errno;
    if (code == EXDEV || code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EMLINK) {
      return MoveByCopyTo(source, target, error, move_file_detail::CopyRoute::Best);
    }
    return Fail(code, error);
  }
  if (::unlink(source.c_str()) != 0) {
    const int code = errno;
    ::unlinkat(target.dir, target.name.c_str(), 0);
    return Fail(code == EEXIST ? EPERM : code, error);
  }
  return Done(error);
}

MoveResult MoveTo(const std::string& source, const Target& target, int* error) {
  // Called through syscall(2) because older C libraries have no renameat2 wrapper.
  if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), target.dir, target.name.c_str(),
                RENAME_NOREPLACE) == 0) {
    return Done(error);
  }
  const int code = errno;
  if (code == EXDEV) {
    return MoveByCopyTo(source, target, error, move_file_detail::CopyRoute::Best);
  }
  if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP) {
    return MoveByLinkTo(source, target, error);
  }
  return Fail(code, error);
}

Target PathTarget(const std::string& path) { return {AT_FDCWD, path, ParentFolder(path)}; }

}  // namespace

namespace move_file_detail {

MoveResult MoveByCopy(const std::string& source, const std::string& target, int* error,
                      CopyRoute route) {
  return MoveByCopyTo(source, PathTarget(target), error, route);
}

MoveResult MoveByLink(const std::string& source, const std::string& target, int* error) {
  return MoveByLinkTo(source, PathTarget(target), error);
}

}  // namespace move_file_detail

MoveResult MoveFileNoReplace(const std::string& source, const std::string& target, int* error) {
  return MoveTo(source, PathTarget(target), error);
}

MoveResult MoveFileNoReplaceInto(const std::string& source, const CFolder& folder,
                                 const std::string& name, int* error) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return Fail(EINVAL, error);
  }
  // Only a regular file is moved: a link would be moved as a link, and the mode set on the file
  // it points to afterwards.
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return Fail(errno, error);
  if (!S_ISREG(info.st_mode)) return Fail(S_ISLNK(info.st_mode) ? ELOOP : EINVAL, error);
  return MoveTo(source, Target{folder.Descriptor(), name, "."}, error);
}

}  // namespace orlaquin

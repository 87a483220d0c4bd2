// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/move_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
  Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }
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

// Copies everything from `in` (at its start) to `out`; false with errno set on failure. Half way
// the test hook "move-copying" may hold it, a partial copy written.
bool CopyContents(int in, int out) {
  try {
    struct stat info {};
    const std::uint64_t half = ::fstat(in, &info) == 0 && info.st_size > 0
                                   ? static_cast<std::uint64_t>(info.st_size) / 2
                                   : 0;
    const std::uint64_t first = file_detail::CopyDescriptorRange(in, 0, out, 0, half, "");
    if (half > 0) TestPausePoint("move-copying");
    file_detail::CopyDescriptorRange(in, first, out, first,
                                     std::numeric_limits<std::int64_t>::max(), "");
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

// FOR TESTS ONLY: with ORLAQUIN_TEST_NO_UNNAMED_FILES set, the target's file system is taken to
// have no unnamed files, as many USB sticks and network shares have none.
bool UnnamedFilesRefused() { return std::getenv("ORLAQUIN_TEST_NO_UNNAMED_FILES") != nullptr; }

// Copies into an unnamed file in the target's folder and gives it the target's name only when
// complete, so that not even a crash can leave a partial file under that name. Returns false
// without touching anything when the file system has no unnamed files (`fallBack` set then).
bool CopyViaUnnamedFile(int in, const struct stat& sourceInfo, const Target& target, bool& fallBack,
                        int& failure) {
  fallBack = false;
  if (UnnamedFilesRefused()) {
    failure = EOPNOTSUPP;
    fallBack = true;
    return false;
  }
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

// The hidden name a copy to `name` is written under, `counter` (from 0) telling apart copies to
// the same name that run at the same time.
std::string HiddenCopyName(const std::string& name, int counter) {
  // `name` may be a path (relative to the current folder): the hidden file goes beside it.
  const auto slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  return folder + "." + base + (counter == 0 ? std::string() : " " + std::to_string(counter)) +
         move_file_detail::kCopySuffix;
}

// Claims a hidden file in the target's folder to copy into: a new one, or one that a copy which
// died left behind (a regular file of this user that no copy holds locked), emptied. The claim is
// the file's lock, held for as long as the descriptor is open. Sets `name`; false with `failure`
// when none can be had.
bool ClaimHiddenFile(const Target& target, Fd& out, std::string& name, int& failure) {
  constexpr int kTries = 100;
  for (int counter = 0; counter < kTries; ++counter) {
    name = HiddenCopyName(target.name, counter);
    Fd fd(::openat(target.dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                   0600));
    const bool created = fd.Valid();
    if (!created && errno != EEXIST) {
      failure = errno;
      return false;
    }
    if (!created) {
      fd = Fd(::openat(target.dir, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      struct stat info {};
      if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
          info.st_uid != ::geteuid() || info.st_nlink != 1) {
        continue;  // not a copy's file of ours: left alone
      }
    }
    // Locked by another copy: in use (even one created here a moment ago, which another copy
    // found and locked first). Where the file system has no locks, a file that was there
    // already cannot be told from one in use.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || !created)) continue;
    if (!created && ::ftruncate(fd.Get(), 0) != 0) {
      failure = errno;
      return false;
    }
    out = std::move(fd);
    return true;
  }
  failure = EEXIST;
  return false;
}

// Gives the complete file `hidden` the target's name without replacing anything there: renameat2
// with RENAME_NOREPLACE, else a link and the hidden name's removal, else (a file system with
// neither) a rename over an empty file created exclusively under the target's name a moment
// before. Returns 0 or the errno of the failure (EEXIST: the target name is taken).
int RenameIntoPlace(const Target& target, const std::string& hidden) {
  if (::syscall(SYS_renameat2, target.dir, hidden.c_str(), target.dir, target.name.c_str(),
                RENAME_NOREPLACE) == 0) {
    return 0;
  }
  int code = errno;
  if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP) return code;
  if (::linkat(target.dir, hidden.c_str(), target.dir, target.name.c_str(), 0) == 0) {
    ::unlinkat(target.dir, hidden.c_str(), 0);
    return 0;
  }
  code = errno;
  if (code != EPERM && code != EOPNOTSUPP && code != ENOSYS && code != EMLINK) return code;
  Fd placeholder(::openat(target.dir, target.name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!placeholder.Valid()) return errno;
  placeholder.Close();
  if (::renameat(target.dir, hidden.c_str(), target.dir, target.name.c_str()) != 0) {
    code = errno;
    ::unlinkat(target.dir, target.name.c_str(), 0);
    return code;
  }
  return 0;
}

// Copies into a hidden file in the target's folder and renames it into place when complete, so
// that a kill part way leaves a partial file only under the hidden name (which the next copy to
// the same name takes over); on failure the hidden file goes again.
bool CopyViaHiddenFile(int in, const struct stat& sourceInfo, const Target& target, int& failure) {
  Fd out;
  std::string hidden;
  if (!ClaimHiddenFile(target, out, hidden, failure)) return false;
  if (!CopyAndFlush(in, sourceInfo, out.Get())) {
    failure = errno;
    ::unlinkat(target.dir, hidden.c_str(), 0);
    return false;
  }
  // Renamed while still locked, so that no other copy takes the finished file over.
  if (const int code = RenameIntoPlace(target, hidden); code != 0) {
    failure = code;
    ::unlinkat(target.dir, hidden.c_str(), 0);
    return false;
  }
  if (out.Close() != 0) {
    failure = errno;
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
  if (route == move_file_detail::CopyRoute::HiddenFile ||
      !CopyViaUnnamedFile(in.Get(), sourceInfo, target, fallBack, failure)) {
    if (!fallBack) return Fail(failure, error);
    if (!CopyViaHiddenFile(in.Get(), sourceInfo, target, failure)) return Fail(failure, error);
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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orlaquin {
namespace {

// Wraps POSIX folder and file-system calls. CFolder holds a directory descriptor and resolves each
// name relative to it with the *at calls, most of them without following a link. The free
// functions work on plain paths and report failure as an errno, -1, false or an empty list;
// ReplaceFileContents and CFolderLock lean on CFile for locking, writing and flushing. Joined
// builds the paths that errors and new CFolder objects carry: it adds a slash only when the folder
// lacks one, so "a" and "a/" both give "a/x", and an empty folder gives the name alone.
std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

CFolder::~CFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

CFolder::CFolder(CFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

// Without the self check, a self-move would close the descriptor and then keep that same, now
// closed, number.
CFolder& CFolder::operator=(CFolder&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

CFolder CFolder::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw CFileError(errno, "open folder", path);
  return CFolder(fd, path);
}

CFolder CFolder::OpenOwn(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw CFileError(errno, "open folder", path);
  // The object is built before the checks, so a raising fstat or owner check still closes the
  // descriptor through the destructor.
  CFolder folder(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw CFileError(errno, "open folder", path);
  // Compared with the effective user; a readable folder of any other user, root included, still
  // raises EPERM.
  if (st.st_uid != ::geteuid()) throw CFileError(EPERM, "open folder", path);
  return folder;
}

FolderEntryInfo CFolder::Look(const std::string& name) const {
  FolderEntryInfo info;
  struct stat st {};
  // A closed folder or a failed fstatat returns the defaults: kind None, length -1, links 0.
  if (m_fd < 0 || ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return info;
  info.kind = S_ISREG(st.st_mode)   ? EntryKind::File
              : S_ISDIR(st.st_mode) ? EntryKind::Folder
              : S_ISLNK(st.st_mode) ? EntryKind::Link
                                    : EntryKind::Other;
  info.ours = st.st_uid == ::geteuid();
  info.length = static_cast<std::int64_t>(st.st_size);
  info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  return info;
}

std::vector<std::string> CFolder::Entries() const {
  std::vector<std::string> names;
  // A descriptor of its own: closedir closes it, and reading moves its position.
  const int fd = m_fd < 0 ? -1 : ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  // readdir returns null both at the end and on an error, so an error part way yields the names
  // gathered so far.
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

CFolder CFolder::CreateSubfolder(const std::string& name, mode_t mode) const {
  // Creation and opening are two calls; if the new entry is swapped for a link in between,
  // O_NOFOLLOW makes the open raise, and the created folder stays behind.
  if (::mkdirat(m_fd, name.c_str(), mode) != 0) {
    throw CFileError(errno, "create folder", Joined(m_path, name));
  }
  return OpenSubfolder(name);
}

CFolder CFolder::OpenSubfolder(const std::string& name) const {
  const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw CFileError(errno, "open folder", Joined(m_path, name));
  return CFolder(fd, Joined(m_path, name));
}

void CFolder::SetMode(const std::string& name, mode_t mode) const {
  // Through a descriptor of the entry itself: a link is refused when opening, never followed to
  // a file elsewhere. O_NONBLOCK, so that a FIFO put in the file's place cannot stall the call.
  const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw CFileError(errno, "set mode", Joined(m_path, name));
  struct stat st {};
  // The error is held until after close, so no failure path leaks the descriptor; a folder, FIFO
  // or device there gives EINVAL.
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  } else if (::fchmod(fd, mode) != 0) {
    error = errno;
  }
  ::close(fd);
  if (error != 0) throw CFileError(error, "set mode", Joined(m_path, name));
}

void CFolder::Sync() const {
  // The fsync result is dropped, which is how refusing file systems are let be.
  if (m_fd >= 0) (void)::fsync(m_fd);
}

bool CFolder::HoldsSameAs(const std::string& name, const std::string& path) const {
  // Reads both whole: only a resumed export asks, for the few names its track may have landed
  // under.
  const auto same = [](int mine, int theirs) {
    struct stat a {};
    struct stat b {};
    if (::fstat(mine, &a) != 0 || ::fstat(theirs, &b) != 0 || !S_ISREG(a.st_mode) ||
        !S_ISREG(b.st_mode) || a.st_size != b.st_size) {
      return false;
    }
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<unsigned char> x(kBlock);
    std::vector<unsigned char> y(kBlock);
    // Compares in 1 MiB blocks up to the length both had at fstat; a 3 MiB pair takes three
    // rounds. A zero read (a file that shrank) or a short read from the other file ends in false.
    for (off_t at = 0; at < a.st_size;) {
      const ssize_t got = ::pread(mine, x.data(), kBlock, at);
      if (got <= 0 || ::pread(theirs, y.data(), static_cast<std::size_t>(got), at) != got ||
          std::memcmp(x.data(), y.data(), static_cast<std::size_t>(got)) != 0) {
        return false;
      }
      at += got;
    }
    return true;
  };
  // O_NONBLOCK: a FIFO under either name is answered (not the same) instead of waited on.
  const int mine = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (mine < 0) return false;
  const int theirs = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const bool result = theirs >= 0 && same(mine, theirs);
  if (theirs >= 0) ::close(theirs);
  ::close(mine);
  return result;
}

mode_t NewFileMode() {
  // /proc/self/status has the umask since Linux 4.7; umask(2) itself cannot be read without
  // being changed, which would race with files created on other threads.
  mode_t mask = 022;
  // "e" opens the stream close-on-exec. When the file or its Umask line is missing, the mask stays
  // 022 and the result is 0644; a umask of 027 gives 0640.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

int FolderWritableError(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // An O_TMPFILE file has no name and vanishes on close, so a successful check leaves nothing
  // behind.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files here: try a named one.
    const std::string probe = Joined(folder, ".orlaquin-write-check-" + std::to_string(::getpid()));
    // The process id keeps probes of processes running at once apart, and the probe is unlinked at
    // once.
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::unlink(probe.c_str());
  }
  if (fd < 0) return errno;
  ::close(fd);
  struct statvfs fs {};
  // Creating can succeed with no blocks left for unprivileged writers, so a zero f_bavail still
  // reports ENOSPC.
  if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0) return ENOSPC;
  return 0;
}

CFolderLock CFolderLock::Take(const std::string& folder) {
  CFolderLock lock;
  FileCreateOptions options;
  options.noFollow = true;
  options.mode = 0600;
  // CreateForWriting truncates after locking, so a taken lock file holds nothing.
  lock.m_file = CFile::CreateForWriting(Joined(folder, "lock"), options);
  return lock;
}

void ReplaceFileContents(const std::string& path, const std::string& contents) {
  const std::string fresh = path + ".new";
  {
    FileCreateOptions options;
    options.noFollow = true;
    options.mode = 0600;
    CFile file = CFile::CreateForWriting(fresh, options);
    try {
      file.Write(contents.data(), contents.size());
      // The data reaches the storage before the rename points the name at it; otherwise a crash
      // could leave the new name on empty contents.
      file.DataSync();
      file.Close();
    } catch (const CFileError&) {
      // A full disk, say: the old contents stand, and no half-written copy stays beside them.
      file = CFile();
      ::unlink(fresh.c_str());
      throw;
    }
  }
  // rename replaces `path` in one step, so readers see the old file or the new one, never a mix.
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    throw CFileError(error, "rename", path);
  }
  const auto slash = path.find_last_of('/');
  // Keeps the trailing slash: "/a/b" gives "/a/", and a bare "b" gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Flushing the folder makes the rename itself durable; a folder that cannot be opened or flushed
  // is skipped.
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Any rmdir failure, not only a missing or non-empty folder, gives false.
bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::int64_t ModificationTime(const std::string& path) {
  struct stat st {};
  // stat follows links here, while FileLength uses lstat, so a link there gives its own length.
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::int64_t FileLength(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t FreeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return -1;
  // Free blocks for unprivileged writers times the fragment size: 1000 blocks of 4096 bytes give
  // 4096000.
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

bool ReserveSpace(const std::string& path, std::uint64_t bytes) {
  // O_EXCL with O_NOFOLLOW fails on any existing entry, a link included, so no file already there
  // is ever grown or deleted.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // posix_fallocate returns its error number instead of setting errno, hence the test against 0.
  const bool reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) == 0;
  ::close(fd);
  if (!reserved) ::unlink(path.c_str());
  return reserved;
}

}  // namespace orlaquin

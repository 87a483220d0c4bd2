// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_io.h"

namespace orlaquin {
namespace {

// 0 when `call`, retried after EINTR, succeeds; else its errno.
template <typename Call>
int Retrying(Call call) {
  return posix_io::RetryInterrupted(call) == -1 ? errno : 0;
}

}  // namespace

int RemoveFile(const std::string& path) {
  return Retrying([&] { return ::unlink(path.c_str()); });
}

int MakeFolder(const std::string& path) {
  return Retrying([&] { return ::mkdir(path.c_str(), 0777); });
}

int CreateNewEmptyFile(const std::string& path, unsigned mode) {
  int fd = -1;
  const int error = Retrying([&] {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
    return fd;
  });
  if (error != 0) return error;
  // Nothing was written, so a failing close loses nothing: the name is claimed either way.
  ::close(fd);
  return 0;
}

EntryKind KindOfEntry(const std::string& path, bool followLinks, int* error) {
  struct stat entry {};
  const int result = Retrying(
      [&] { return followLinks ? ::stat(path.c_str(), &entry) : ::lstat(path.c_str(), &entry); });
  if (error) *error = result;
  if (result != 0) return EntryKind::None;
  if (S_ISREG(entry.st_mode)) return EntryKind::File;
  if (S_ISDIR(entry.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(entry.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace orlaquin

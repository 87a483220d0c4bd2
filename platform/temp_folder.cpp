#include "platform/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace orlaquin {

namespace {

// True when `path` is a directory (not a link) owned by us; tightens its mode to 0700.
bool IsOurPrivateDirectory(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string MakePrivateTempFolder(const std::string& parent, const std::string& name) {
  std::string base = parent.empty() ? std::string("/tmp") : parent;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string path = base + "/" + name;

  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    if (IsOurPrivateDirectory(path)) return path;
  }
  // The name is taken by something that is not ours (or cannot be made): use a fresh folder
  // that nobody else can have prepared.
  std::string templ = path + "-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return std::string(buffer.data());
}

std::string PrivateTempFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = (tmp && *tmp) ? tmp : "/tmp";
    return MakePrivateTempFolder(parent, "orlaquin-" + std::to_string(::geteuid()));
  }();
  return folder;
}

}  // namespace orlaquin

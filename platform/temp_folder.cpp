// SPDX-License-Identifier: GPL-3.0-or-later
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

bool MakeOwnPrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsOurPrivateDirectory(path);
}

std::string MakePrivateTempFolder(const std::string& parent, const std::string& name) {
  std::string base = parent.empty() ? std::string("/tmp") : parent;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string path = base + "/" + name;

  if (MakeOwnPrivateFolder(path)) return path;
  // The name is taken by something that is not ours (or cannot be made): use a fresh folder
  // that nobody else can have prepared.
  std::string templ = path + "-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return std::string(buffer.data());
}

std::string MakeRecordingsFolder(const std::string& stateHome) {
  if (stateHome.empty() || stateHome.front() != '/') return {};
  std::string path;
  // Parents the user may not have yet; each is made private as the folder layout suggests.
  for (const std::string& part : {std::string("orlaquin"), std::string("recordings")}) {
    path = (path.empty() ? stateHome : path) + "/" + part;
    if (path.size() == stateHome.size() + part.size() + 1) {
      // ~/.local/state itself may be missing on a fresh account.
      std::string parent;
      for (std::size_t at = 1; at <= stateHome.size(); ++at) {
        if (at == stateHome.size() || stateHome[at] == '/') {
          parent = stateHome.substr(0, at);
          if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return {};
        }
      }
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  }
  return IsOurPrivateDirectory(path) ? path : std::string();
}

std::string RecordingsFolder() {
  static const std::string folder = [] {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string home = (state && state[0] == '/') ? state : std::string();
    if (home.empty()) {
      const char* user = std::getenv("HOME");
      if (user && user[0] == '/') home = std::string(user) + "/.local/state";
    }
    std::string path = MakeRecordingsFolder(home);
    return path.empty() ? PrivateTempFolder() : path;
  }();
  return folder;
}

std::string MakeRunFolder(const std::string& parent) {
  if (parent.empty()) return {};
  std::string templ = parent + "/run-XXXXXX";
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

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace orlaquin::test {

// A folder in which no new folder can be made, whoever runs the test: `folder` made read-only
// for an ordinary user; for root, who writes into read-only folders, the system's /sys, which
// takes no new folder from anyone. Undo with RestoreFolder.
inline std::filesystem::path UnwritableFolder(const std::filesystem::path& folder) {
  if (::geteuid() == 0) return "/sys";
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  return folder;
}

inline void RestoreFolder(const std::filesystem::path& folder) {
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// The causes the system gives for a folder that cannot be made there.
inline constexpr char kUnwritableCause[] =
    ".*(Permission denied|Operation not permitted|Read-only file system).*";

}  // namespace orlaquin::test

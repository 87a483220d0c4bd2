// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/folder.h"

namespace orlaquin {

enum class MoveResult {
  Moved,         // the source is gone and the target holds its contents
  TargetExists,  // nothing changed: an entry of the target's name already exists
  Failed,        // nothing changed at the target name; `error` tells why
};

// Moves the file `source` to `target` (native byte paths) without ever replacing or changing an
// existing target. Within a file system this is an atomic rename (renameat2 with
// RENAME_NOREPLACE, or link and unlink where the file system lacks it). Across file systems the
// file is copied into an unnamed file of the target's folder, or where the file system has none
// into a hidden one there (".<name>.copy.part", locked while it is written), flushed to the disk
// and then given the target's name without replacing anything; only then is the source deleted.
// A copy that fails or is killed never leaves a file under the target name, and the source stays
// as it was; a hidden file that a killed copy left is taken over by the next copy to that name.
// `error`, when given, receives the errno of a failure (EEXIST for TargetExists).
// Not real-time safe (file I/O, may take long across file systems).
MoveResult MoveFileNoReplace(const std::string& source, const std::string& target,
                             int* error = nullptr);

// The same into the open `folder` under the plain `name` (no '/'): the folder is the one the
// descriptor was opened on, even if its path has been swapped for a link since. Only a regular
// file is moved: a link as `source` fails with ELOOP, anything else with EINVAL.
MoveResult MoveFileNoReplaceInto(const std::string& source, const CFolder& folder,
                                 const std::string& name, int* error = nullptr);

namespace move_file_detail {
// The fallback routes on their own, so that tests can run each on any file system.
enum class CopyRoute {
  Best,        // an unnamed file linked in when complete, else HiddenFile
  HiddenFile,  // a hidden file renamed into place when complete, removed on failure
};
// The end of the hidden name a copy is written under: "." + the target's name + this.
inline constexpr char kCopySuffix[] = ".copy.part";
MoveResult MoveByLink(const std::string& source, const std::string& target, int* error);
MoveResult MoveByCopy(const std::string& source, const std::string& target, int* error,
                      CopyRoute route = CopyRoute::Best);
}  // namespace move_file_detail

}  // namespace orlaquin

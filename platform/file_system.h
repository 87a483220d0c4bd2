// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace orlaquin {

// Folder entries by native byte path. Each call is one system call (retried after EINTR) and
// reports a failure as the errno value: 0 means done. Not real-time safe (file-system access).

// Deletes the entry `path`; a symbolic link is deleted itself, never its target.
int RemoveFile(const std::string& path);

// Creates the folder `path` (mode 0777 before the umask). EEXIST when an entry of that name
// exists, whatever it is.
int MakeFolder(const std::string& path);

// Creates `path` as a new empty file with the permission bits `mode` (before the umask) and
// closes it again. An existing entry of that name, a symbolic link included, is left alone and
// gives EEXIST, so the call claims the name for its caller.
int CreateNewEmptyFile(const std::string& path, unsigned mode);

enum class EntryKind {
  None,  // no entry, or it cannot be looked at (`error` says why)
  File,
  Folder,
  Link,  // a symbolic link, when links are not followed
  Other,
};

// What `path` names. With `followLinks` a symbolic link gives what it points to (None when it
// dangles); without, a link gives Link. `error`, when given, receives the errno of a None.
EntryKind KindOfEntry(const std::string& path, bool followLinks, int* error = nullptr);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace orlaquin {

// `folder` and `name` joined with exactly one '/': one is added unless the folder already ends
// in '/', none after an empty folder, and a leading '/' of the name is dropped.
QString JoinPath(const QString& folder, const QString& name);

// Whether `path` may be taken for a new file: true when there is no entry (any failed lookup
// counts as none; the caller's exclusive create is what really claims the name), when the entry
// is hidden (its name starts with '.'), or when it is a directory and `directoryCounts` is set.
// Symbolic links are looked at themselves (lstat), so a link, even a dangling one, is taken.
// Not real-time safe (file-system lookup).
bool IsNameFree(const QString& path, bool directoryCounts);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/path.h"

#include <QFile>

#include "platform/file_system.h"

namespace orlaquin {
namespace {

// Trailing slashes are skipped, then the last component is tested, so "a/.b/" is hidden while "",
// "/" and ".b/c" are not.
bool IsHidden(const QString& path) {
  qsizetype end = path.size();
  while (end > 0 && path.at(end - 1) == u'/') --end;
  const qsizetype start = path.lastIndexOf(u'/', end - 1) + 1;
  return start < end && path.at(start) == u'.';
}

}  // namespace

QString JoinPath(const QString& folder, const QString& name) {
  QString path = folder;
  if (!folder.isEmpty() && !folder.endsWith(u'/')) path.append(u'/');
  if (name.startsWith(u'/')) {
    path.append(QStringView(name).mid(1));
  } else {
    path.append(name);
  }
  return path;
}

bool IsNameFree(const QString& path, bool directoryCounts) {
  // The path is turned into the local 8-bit file-name encoding before the lookup.
  const EntryKind kind = KindOfEntry(QFile::encodeName(path).toStdString(), false);
  if (kind == EntryKind::None) return true;
  // An entry that exists but is hidden still counts as free, whatever its kind.
  if (IsHidden(path)) return true;
  return directoryCounts && kind == EntryKind::Folder;
}

}  // namespace orlaquin

#include "naming/path.h"

#include <sys/stat.h>

#include <QFile>

namespace orlaquin {
namespace {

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
  struct stat entry {};
  if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) return true;
  if (IsHidden(path)) return true;
  return directoryCounts && S_ISDIR(entry.st_mode);
}

}  // namespace orlaquin

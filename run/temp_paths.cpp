// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/temp_paths.h"

#include <QFile>
#include <QString>
#include <cerrno>

#include "naming/path.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"

namespace orlaquin {

std::string NewTempPath() {
  const std::string folder = PrivateTempFolder();
  if (folder.empty()) return {};
  return NewTempPathIn(folder);
}

std::string NewTempPathIn(const std::string& folder) {
  if (folder.empty()) return {};
  const QString base = QFile::decodeName(QByteArray::fromStdString(folder));
  QString candidate;
  for (int n = 0; n < kTempNameCount; ++n) {
    candidate = JoinPath(base, QStringLiteral("temp%1.wav").arg(n));
    if (!IsNameFree(candidate, false)) continue;
    // Claim the name: the exclusive create fails on anything that appeared since the look-up,
    // a planted symbolic link included.
    const std::string encoded = QFile::encodeName(candidate).toStdString();
    const int error = CreateNewEmptyFile(encoded, 0600);
    if (error == 0) return encoded;
    if (error != EEXIST) return {};
  }
  // Every name is taken: the last one anyway, as the writer will find it (it refuses a link).
  return QFile::encodeName(candidate).toStdString();
}

}  // namespace orlaquin

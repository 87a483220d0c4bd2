// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <string>
#include <vector>

#include "run/run_record.h"

namespace orlaquin::testing {

// Writes `bytes` as the split positions of the run record in `runFolder`, as the file keeps
// them (byte offsets into the recording's data): also positions that no recorder writes, such as
// ones between two frames. False when the record cannot be read or written.
inline bool WriteSplitBytes(const std::string& runFolder, const std::vector<std::uint64_t>& bytes) {
  QFile file(QString::fromStdString(runFolder + "/" + RunRecord::kFileName));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  QJsonArray splits;
  for (const std::uint64_t b : bytes) splits.append(static_cast<qint64>(b));
  record.insert(QStringLiteral("splits"), splits);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(QJsonDocument(record).toJson()) > 0;
}

}  // namespace orlaquin::testing

#pragma once

// Builds a language bundle the way translators ship them: a binary Qt resource file holding
// strings/strings.json. Header-only: it needs QtCore, which the test support library does not
// link.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QString>

namespace orlaquin::test {

// The bundle's path inside `folder`, or an empty string when Qt's resource compiler is missing
// or fails.
inline QString BuildLanguageBundle(const QString& folder, const QByteArray& stringsJson) {
  const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/rcc";
  if (!QFileInfo(rcc).isExecutable()) return {};
  QFile json(folder + "/strings.json");
  QFile qrc(folder + "/bundle.qrc");
  if (!json.open(QIODevice::WriteOnly) || !qrc.open(QIODevice::WriteOnly)) return {};
  json.write(stringsJson);
  json.close();
  qrc.write(
      "<!DOCTYPE RCC><RCC version=\"1.0\"><qresource prefix=\"/strings\">"
      "<file>strings.json</file></qresource></RCC>\n");
  qrc.close();
  const QString bundle = folder + "/Bundle.rcc";
  if (QProcess::execute(rcc, {"--binary", qrc.fileName(), "-o", bundle}) != 0) return {};
  return bundle;
}

}  // namespace orlaquin::test

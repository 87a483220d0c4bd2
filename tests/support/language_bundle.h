// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builds language bundles the way translators ship them: binary Qt resource files (.rcc).
// Header-only (QtCore).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QString>

namespace orlaquin::test {

// A bundle holding `files` (path inside the bundle → contents), written into `folder`. Its path,
// or an empty string when Qt's resource compiler is missing or fails.
inline QString BuildResourceBundle(const QString& folder, const QMap<QString, QByteArray>& files) {
  const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/rcc";
  if (!QFileInfo(rcc).isExecutable()) return {};
  QByteArray entries;
  for (auto file = files.begin(); file != files.end(); ++file) {
    const QString path = folder + "/content/" + file.key();
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.value()) != file.value().size()) {
      return {};
    }
    entries +=
        "<file alias=\"" + file.key().toUtf8() + "\">content/" + file.key().toUtf8() + "</file>";
  }
  QFile qrc(folder + "/bundle.qrc");
  if (!qrc.open(QIODevice::WriteOnly)) return {};
  qrc.write("<!DOCTYPE RCC><RCC version=\"1.0\"><qresource prefix=\"/\">" + entries +
            "</qresource></RCC>\n");
  qrc.close();
  const QString bundle = folder + "/Bundle.rcc";
  if (QProcess::execute(rcc, {"--binary", qrc.fileName(), "-o", bundle}) != 0) return {};
  return bundle;
}

// A bundle that translates strings only: strings/strings.json.
inline QString BuildLanguageBundle(const QString& folder, const QByteArray& stringsJson) {
  return BuildResourceBundle(folder, {{QStringLiteral("strings/strings.json"), stringsJson}});
}

}  // namespace orlaquin::test

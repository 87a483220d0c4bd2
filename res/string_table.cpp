#include "res/string_table.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <mutex>
#include <optional>

// The resources of a static library are only linked in when something refers to them, and the
// initialiser must be named outside any namespace.
static void InitStringResources() { Q_INIT_RESOURCE(strings); }

namespace orlaquin {
namespace {

void EnsureBuiltInStrings() {
  static std::once_flag once;
  std::call_once(once, InitStringResources);
}

QJsonObject ReadObject(const char* resourcePath) {
  QFile file(QString::fromLatin1(resourcePath));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<QString> TextOf(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

// The entry `key` of a string file; nothing when the file, the entry or its type is missing.
std::optional<QString> LookUp(const char* resourcePath, const QString& key) {
  return TextOf(ReadObject(resourcePath).value(key));
}

// The entry `group`/`key` of a layout-text file.
std::optional<QString> LookUpDialogText(const char* resourcePath, const QString& group,
                                        const QString& key) {
  return TextOf(ReadObject(resourcePath).value(group).toObject().value(key));
}

}  // namespace

QString LoadString(int id) {
  EnsureBuiltInStrings();
  const QString key = QString::number(id);
  if (auto text = LookUp(kLanguageStringsPath, key)) return *text;
  return LookUp(kBuiltInStringsPath, key).value_or(QString());
}

QString LoadDialogText(int templateId, int controlId) {
  EnsureBuiltInStrings();
  const QString key = QString::number(controlId);
  // The window's own entry before the shared frame's, so that a bundle translating only
  // "next" does not replace a page's own caption ("record") for that control.
  for (const QString& group : {QString::number(templateId), QStringLiteral("frame")}) {
    if (auto text = LookUpDialogText(kLanguageDialogTextsPath, group, key)) return *text;
    if (auto text = LookUpDialogText(kBuiltInDialogTextsPath, group, key)) return *text;
  }
  return {};
}

QString FindResourceFile(const QString& relativePath) {
  EnsureBuiltInStrings();
  const QString inBundle =
      QStringLiteral(":") + QString::fromLatin1(kLanguageResourceRoot) + '/' + relativePath;
  if (QFileInfo(inBundle).isFile()) return inBundle;
  const QString builtIn = QStringLiteral(":/") + relativePath;
  if (QFileInfo(builtIn).isFile()) return builtIn;
  return {};
}

bool RegisterLanguageBundle(const QString& rccFile) {
  return QResource::registerResource(rccFile, QString::fromLatin1(kLanguageResourceRoot));
}

bool UnregisterLanguageBundle(const QString& rccFile) {
  return QResource::unregisterResource(rccFile, QString::fromLatin1(kLanguageResourceRoot));
}

}  // namespace orlaquin

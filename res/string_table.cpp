#include "res/string_table.h"

#include <QFile>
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

// The entry `key` of a string file; nothing when the file, the entry or its type is missing.
std::optional<QString> LookUp(const char* resourcePath, const QString& key) {
  QFile file(QString::fromLatin1(resourcePath));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  const QJsonValue value = document.object().value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

QString LoadString(int id) {
  EnsureBuiltInStrings();
  const QString key = QString::number(id);
  if (auto text = LookUp(kLanguageStringsPath, key)) return *text;
  return LookUp(kBuiltInStringsPath, key).value_or(QString());
}

bool RegisterLanguageBundle(const QString& rccFile) {
  return QResource::registerResource(rccFile, QString::fromLatin1(kLanguageResourceRoot));
}

bool UnregisterLanguageBundle(const QString& rccFile) {
  return QResource::unregisterResource(rccFile, QString::fromLatin1(kLanguageResourceRoot));
}

}  // namespace orlaquin

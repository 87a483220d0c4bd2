// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/string_table.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <memory>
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

// The entry number a key of a text file stands for: the decimal digits of a number exactly as
// QString::number writes it ("0137" and "+137" name no entry).
std::optional<int> EntryNumber(const QString& key) {
  bool ok = false;
  const int number = key.toInt(&ok);
  if (!ok || QString::number(number) != key) return std::nullopt;
  return number;
}

// Adds the text entries of `object` to `texts`, replacing those already there; entries that are
// not texts or not numbered are skipped.
void AddTexts(const QJsonObject& object, QHash<int, QString>* texts) {
  for (auto entry = object.begin(); entry != object.end(); ++entry) {
    const std::optional<int> number = EntryNumber(entry.key());
    if (number && entry.value().isString()) texts->insert(*number, entry.value().toString());
  }
}

// Every text as it is currently loaded, the bundle's entries over the built-in ones: read once
// for each state of the language bundle.
struct Texts {
  QHash<int, QString> strings;
  // Layout texts by window, then the shared frame's (the "frame" group).
  QHash<int, QHash<int, QString>> windows;
  QHash<int, QString> frame;
};

std::shared_ptr<const Texts> ReadTexts() {
  auto texts = std::make_shared<Texts>();
  AddTexts(ReadObject(kBuiltInStringsPath), &texts->strings);
  AddTexts(ReadObject(kLanguageStringsPath), &texts->strings);
  for (const char* path : {kBuiltInDialogTextsPath, kLanguageDialogTextsPath}) {
    const QJsonObject groups = ReadObject(path);
    for (auto group = groups.begin(); group != groups.end(); ++group) {
      if (group.key() == QLatin1String("frame")) {
        AddTexts(group.value().toObject(), &texts->frame);
      } else if (const std::optional<int> window = EntryNumber(group.key())) {
        AddTexts(group.value().toObject(), &texts->windows[*window]);
      }
    }
  }
  return texts;
}

// The texts are read at the first lookup after start-up or after a bundle was registered or
// removed, under this lock, which registering and removing also hold: a lookup never sees the
// texts of a bundle that has gone. Lookups share the texts they were given; the lock is held
// only to take them.
std::mutex g_textsLock;
std::shared_ptr<const Texts> g_texts;

std::shared_ptr<const Texts> CurrentTexts() {
  EnsureBuiltInStrings();
  const std::lock_guard lock(g_textsLock);
  if (!g_texts) g_texts = ReadTexts();
  return g_texts;
}

}  // namespace

QString LoadString(int id) { return CurrentTexts()->strings.value(id); }

QString LoadDialogText(int templateId, int controlId) {
  const std::shared_ptr<const Texts> texts = CurrentTexts();
  // The window's own entry before the shared frame's, so that a bundle translating only
  // "next" does not replace a page's own caption ("record") for that control.
  const auto window = texts->windows.constFind(templateId);
  if (window != texts->windows.cend()) {
    const auto text = window->constFind(controlId);
    if (text != window->cend()) return *text;
  }
  return texts->frame.value(controlId);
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
  const std::lock_guard lock(g_textsLock);
  g_texts.reset();
  return QResource::registerResource(rccFile, QString::fromLatin1(kLanguageResourceRoot));
}

bool UnregisterLanguageBundle(const QString& rccFile) {
  const std::lock_guard lock(g_textsLock);
  g_texts.reset();
  return QResource::unregisterResource(rccFile, QString::fromLatin1(kLanguageResourceRoot));
}

}  // namespace orlaquin

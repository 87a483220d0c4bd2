// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/language_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include "res/string_table.h"

namespace orlaquin {
namespace {

// A language's bundle is "PLOM" + name + "Resources.rcc"; res/lang/<name>/ holds its sources.
const struct {
  QLocale::Language language;
  const char* name;
} kLanguages[] = {
    {QLocale::German, "German"}, {QLocale::Spanish, "Spanish"}, {QLocale::Finnish, "Finnish"},
    {QLocale::French, "French"}, {QLocale::Italian, "Italian"}, {QLocale::Japanese, "Japanese"},
    {QLocale::Dutch, "Dutch"},   {QLocale::Swedish, "Swedish"},
};

// The language of the registered bundle; the C locale while none is.
QLocale g_bundleLocale = QLocale::c();

}  // namespace

QString LanguageBundleFileName(const QLocale& locale) {
  // US English is what the built-in texts are written in.
  if (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates) {
    return {};
  }
  for (const auto& entry : kLanguages) {
    if (entry.language == locale.language()) {
      return QStringLiteral("PLOM%1Resources.rcc").arg(QLatin1String(entry.name));
    }
  }
  return {};
}

QString LoadLanguageBundle(const QString& programFolder, const QLocale& locale) {
  const QString fileName = LanguageBundleFileName(locale);
  if (fileName.isEmpty() || !QDir::isAbsolutePath(programFolder)) return {};
  const QString path = QDir(programFolder).filePath(fileName);
  if (!RegisterLanguageBundle(path)) return {};
  g_bundleLocale = locale;
  return path;
}

bool InstallQtTranslations() {
  auto* app = QCoreApplication::instance();
  if (app == nullptr || g_bundleLocale.language() == QLocale::C) return false;
  auto* translator = new QTranslator(app);
  if (!translator->load(g_bundleLocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace orlaquin

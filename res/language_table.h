// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The table of languages that may have a language bundle, and the start-up step that registers
// the bundle of the user's language (see res/string_table.h for how a bundle is searched).

#include <QLocale>
#include <QString>

namespace orlaquin {

// The file name of the bundle for the language of `locale` ("PLOMGermanResources.rcc" for any
// German locale), or an empty string when the built-in texts serve it: US English, and every
// language the table does not list. Only the language counts, not the country.
QString LanguageBundleFileName(const QLocale& locale);

// Start-up: registers the bundle for `locale` found in `programFolder`, the folder of the
// program's own file, and keeps it registered until the process ends. Gives the registered
// file's path, or an empty string when the built-in texts stay: no bundle for the language, a
// missing or unreadable file, or a folder that is not an absolute path (a bundle is never
// looked for relative to the working directory). Nothing is reported; the program simply
// speaks English then. Pass QLocale::system(), which follows the user's interface language
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Call it once, before any text is loaded. Not real-time
// safe.
QString LoadLanguageBundle(const QString& programFolder, const QLocale& locale);

// Once the application object exists: Qt's own texts (the buttons of message boxes, the folder
// dialog) in the language of the bundle that LoadLanguageBundle registered, so that the window
// speaks one language throughout. False, and Qt's English, when no bundle was registered or Qt
// has no translation for its language. UI thread, once.
bool InstallQtTranslations();

}  // namespace orlaquin

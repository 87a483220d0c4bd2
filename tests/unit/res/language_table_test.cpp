// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/language_table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "res/string_table.h"
#include "tests/support/language_bundle.h"

namespace orlaquin {
namespace {

// The built-in English text for kCannotConnect. Seeing it after a load shows that no bundle took
// over the lookup.
const QString kEnglishCannotConnect =
    "Unable to connect to the audio device\n\nPlease make sure your audio device is connected "
    "and turned on.";

// The user-interface languages as the desktop names them. Windows numbers the same choices
// 0x0407 (de_DE), 0x0807 (de_CH), 0x0809 (en_GB) and 0x0409 (en_US); only the language decides.
TEST(LanguageTable, ChoosesTheBundleByLanguageOnly) {
  // Locales of one language in different regions get the same file name. English in any region,
  // the C locale and languages without a bundle get an empty name.
  const struct {
    const char* locale;
    const char* bundle;
  } cases[] = {
      {"de_DE", "PLOMGermanResources.rcc"},
      {"de_CH", "PLOMGermanResources.rcc"},
      {"de_AT", "PLOMGermanResources.rcc"},
      {"en_GB", ""},
      {"en_US", ""},
      {"en_AU", ""},
      {"es_MX", "PLOMSpanishResources.rcc"},
      {"fi_FI", "PLOMFinnishResources.rcc"},
      {"fr_CA", "PLOMFrenchResources.rcc"},
      {"it_CH", "PLOMItalianResources.rcc"},
      {"ja_JP", "PLOMJapaneseResources.rcc"},
      {"nl_BE", "PLOMDutchResources.rcc"},
      {"sv_FI", "PLOMSwedishResources.rcc"},
      {"pt_BR", ""},
      {"da_DK", ""},
      {"C", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageBundleFileName(QLocale(c.locale)), QString(c.bundle)) << c.locale;
  }
}

// Builds a bundle in m_build and copies it into m_program under the German file name, so that
// loading from m_program for a German locale finds it.
class LanguageBundleLoading : public ::testing::Test {
 protected:
  // A German bundle translating string 142, as PLOMGermanResources.rcc in the program folder.
  void SetUp() override {
    ASSERT_TRUE(m_build.isValid() && m_program.isValid());
    const QString built =
        test::BuildLanguageBundle(m_build.path(), R"({"142": "Keine Verbindung zum Audiogerät."})");
    // A skip leaves m_registered empty, so TearDown unregisters nothing.
    if (built.isEmpty()) GTEST_SKIP() << "Qt's resource compiler is not available";
    ASSERT_TRUE(QFile::copy(built, ProgramFile("PLOMGermanResources.rcc")));
  }
  // Unregisters whatever Load registered, so the German texts cannot leak into later tests that
  // expect the built-in ones.
  void TearDown() override {
    if (!m_registered.isEmpty()) {
      EXPECT_TRUE(UnregisterLanguageBundle(m_registered));
    }
  }

  QString ProgramFile(const QString& name) const { return QDir(m_program.path()).filePath(name); }
  // Keeps the returned path for TearDown. An empty result means nothing was registered.
  QString Load(const QString& folder, const char* locale) {
    m_registered = LoadLanguageBundle(folder, QLocale(locale));
    return m_registered;
  }

  QTemporaryDir m_build;
  QTemporaryDir m_program;
  QString m_registered;
};

TEST_F(LanguageBundleLoading, RegistersTheBundleOfTheProgramFolder) {
  // A Swiss German locale loads the German bundle, and the result is the full path of the
  // registered file.
  EXPECT_EQ(Load(m_program.path(), "de_CH"), ProgramFile("PLOMGermanResources.rcc"));
  EXPECT_EQ(LoadString(StringId::kCannotConnect),
            QString::fromUtf8("Keine Verbindung zum Audiogerät."));
  EXPECT_EQ(LoadString(StringId::kProductName), "Orlaquin");  // not translated: the built-in text
}

// Every way to end up without a bundle is silent and leaves the built-in texts.
TEST_F(LanguageBundleLoading, KeepsTheBuiltInTextsWhenNoBundleServes) {
  // A file with the Japanese bundle's name that holds no resource data, for the unreadable-bundle
  // case.
  QFile garbage(ProgramFile("PLOMJapaneseResources.rcc"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("not a resource bundle");
  garbage.close();
  const QString previous = QDir::currentPath();
  // With the working directory at the program folder, the "." case would reach the German bundle
  // if relative folders were resolved, yet it must still give nothing.
  ASSERT_TRUE(QDir::setCurrent(m_program.path()));

  const struct {
    QString folder;
    const char* locale;
    const char* why;
  } cases[] = {
      {m_program.path(), "en_GB", "a language without a bundle"},
      {m_program.path(), "en_US", "the built-in language"},
      {m_program.path(), "fr_FR", "a listed language whose file is missing"},
      {m_program.path() + "/missing", "de_DE", "a missing program folder"},
      {m_program.path(), "ja_JP", "an unreadable bundle"},
      {".", "de_DE", "a relative folder (the working directory holds a German bundle)"},
      {"", "de_DE", "no folder"},
  };
  for (const auto& c : cases) {
    const QString registered = LoadLanguageBundle(c.folder, QLocale(c.locale));
    EXPECT_EQ(registered, QString()) << c.why;
    EXPECT_EQ(LoadString(StringId::kCannotConnect), kEnglishCannotConnect) << c.why;
    // Unregisters anything a failing case did register, so it cannot change the outcome of the
    // cases after it.
    if (!registered.isEmpty()) UnregisterLanguageBundle(registered);
  }
  // Restores the working directory so that later tests see the one they started with.
  EXPECT_TRUE(QDir::setCurrent(previous));
}

}  // namespace
}  // namespace orlaquin

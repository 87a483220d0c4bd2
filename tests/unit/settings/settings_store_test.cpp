// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "tests/support/private_home.h"

namespace orlaquin {
namespace {

// A level is stored as level × 2^28, truncated toward zero and kept to the low 32 bits: 1.5 gives
// 402653184, and -0.5 gives -134217728, whose 32-bit word 0xF8000000 is also 15.5 × 2^28. NaN,
// both infinities and 1e30 give 0.
TEST(RecordLevelEncoding, FixedPointWithTwentyEightFractionBits) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float level;
    std::uint32_t stored;
  } cases[] = {
      {1.0f, 268435456u},   {0.5f, 134217728u},   {0.0f, 0u},
      {15.5f, 0xF8000000u}, {-0.5f, 0xF8000000u},  // negative wraps to the low word
      {16.0f, 0u},          {17.0f, 268435456u},   // 16 and more wrap as well
      {1e-9f, 0u},          {-1e-9f, 0u},          // truncated toward zero, not down
      {1.5f, 402653184u},   {std::nanf(""), 0u},  {inf, 0u},
      {-inf, 0u},           {1e30f, 0u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeRecordLevel(c.level), c.stored) << c.level;
  }
  // Decoding divides the word, read as unsigned, by 2^28, so 0xF8000000 comes back as 15.5 and not
  // as -0.5.
  EXPECT_EQ(DecodeRecordLevel(134217728u), 0.5f);
  EXPECT_EQ(DecodeRecordLevel(0xF8000000u), 15.5f);
  // The largest word decodes to just under 16.
  EXPECT_EQ(DecodeRecordLevel(0xFFFFFFFFu), static_cast<float>(0xFFFFFFFFu / 268435456.0));
}

// m_home redirects the home and config folders; the profile file is named after the program, and
// the export folder lives in a separate INI file.
class SettingsStore : public ::testing::Test {
 protected:
  QString ProfileFile() const {
    return m_home.Config() + "/ORLQ/" + ApplicationProfileName() + ".conf";
  }
  QString ExportFile() const { return m_home.Config() + "/Quenby/Tellisor.conf"; }

  // Writes raw text into a settings file, as another program or an older version might have.
  static void WriteFile(const QString& path, const QByteArray& text) {
    // The parent folders are made first because QFile does not create missing directories when
    // opening.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  void StoreExportFolder(const QString& path) {
    QSettings s(ExportFile(), QSettings::IniFormat);
    s.setValue("Settings/UserExportFolder", path);
  }
  QVariant StoredExportFolder() const {
    return QSettings(ExportFile(), QSettings::IniFormat).value("Settings/UserExportFolder");
  }

  test::PrivateHome m_home;
};

TEST_F(SettingsStore, ProfileNameIsTheProgramBaseName) {
  // The test program is built under the name unit_settings.
  EXPECT_EQ(ApplicationProfileName(), "unit_settings");
}

// Defaults are level 1.0, channel 0xFFFE1000 and no device; a non-numeric level, a channel of 2^32
// (one past 32 bits) and a 5-byte device array each fall back to them.
TEST_F(SettingsStore, ProfileDefaultsWhenAbsentOrUnreadable) {
  EXPECT_EQ(LoadRecordLevel(), 1.0f);
  EXPECT_EQ(LoadRecordDeviceChannel(), 0xFFFE1000u);
  EXPECT_FALSE(LoadRecordDevice().has_value());

  WriteFile(ProfileFile(),
            "[Settings]\nRecord%20Level=lots\nRecord%20Device%20Channel=4294967296\n"
            "Record%20Device=@ByteArray(short)\n");
  EXPECT_EQ(LoadRecordLevel(), 1.0f);
  EXPECT_EQ(LoadRecordDeviceChannel(), 0xFFFE1000u);
  EXPECT_FALSE(LoadRecordDevice().has_value());
}

TEST_F(SettingsStore, ProfileValuesRoundTrip) {
  // 134217728 is 0.5 × 2^28; -5 is read as its 32-bit pattern 0xFFFFFFFB.
  WriteFile(ProfileFile(), "[Settings]\nRecord%20Level=134217728\nRecord%20Device%20Channel=-5\n");
  EXPECT_EQ(LoadRecordLevel(), 0.5f);
  EXPECT_EQ(LoadRecordDeviceChannel(), 0xFFFFFFFBu);  // a signed word is the same 32 bits

  // Saving -0.5 reads back as 15.5 because the encoding wraps to the same word.
  SaveRecordLevel(-0.5f);
  EXPECT_EQ(LoadRecordLevel(), 15.5f);
  SaveRecordLevel(2.25f);
  EXPECT_EQ(LoadRecordLevel(), 2.25f);
  SaveRecordDeviceChannel(0x80000001u);
  EXPECT_EQ(LoadRecordDeviceChannel(), 0x80000001u);
  const GUID device = *GUID::Parse("a5dcbf10-6530-11d2-901f-00c04fb951ed");
  SaveRecordDevice(device);
  EXPECT_EQ(LoadRecordDevice(), device);

  QSettings file(ProfileFile(), QSettings::IniFormat);
  // 2.25 × 2^28 = 603979776, and 0x80000001 is written unsigned as 2147483649.
  EXPECT_EQ(file.value("Settings/Record Level").toString(), "603979776");
  EXPECT_EQ(file.value("Settings/Record Device Channel").toString(), "2147483649");
  // The device is stored as its 16 raw bytes.
  EXPECT_EQ(file.value("Settings/Record Device").toByteArray().size(), 16);
}

TEST_F(SettingsStore, RemoveClicksIsOffUntilSavedAndJunkReadsAsOff) {
  EXPECT_FALSE(LoadRemoveClicks());
  SaveRemoveClicks(true);
  EXPECT_TRUE(LoadRemoveClicks());
  // Saving on writes "1"; other texts such as yes, 2 and -1 read as off.
  EXPECT_EQ(
      QSettings(ProfileFile(), QSettings::IniFormat).value("Settings/Remove Clicks").toString(),
      "1");
  SaveRemoveClicks(false);
  EXPECT_FALSE(LoadRemoveClicks());
  for (const QByteArray& junk : {QByteArray("yes"), QByteArray("2"), QByteArray("-1")}) {
    WriteFile(ProfileFile(), "[Settings]\nRemove%20Clicks=" + junk + "\n");
    EXPECT_FALSE(LoadRemoveClicks()) << junk.toStdString();
  }
}

// The support page is the product's own address unless the profile names another text.
TEST_F(SettingsStore, SupportPageIsTheBuiltInAddressUnlessTheProfileSetsOne) {
  EXPECT_EQ(LoadSupportPage(), "https://orlaquin.org/support");
  // A value of only spaces counts as unset, so the built-in page still comes back.
  WriteFile(ProfileFile(), "[Settings]\nSupport%20Page=\"  \"\n");
  EXPECT_EQ(LoadSupportPage(), "https://orlaquin.org/support");
  WriteFile(ProfileFile(), "[Settings]\nSupport%20Page=https://example.org/help\n");
  EXPECT_EQ(LoadSupportPage(), "https://example.org/help");
}

// With nothing stored, the music folder is returned but not written to the export settings file.
TEST_F(SettingsStore, FirstRunUsesTheMusicFolderWithoutStoringIt) {
  QDir().mkpath(m_home.Music());
  EXPECT_EQ(LoadExportFolder(), m_home.Music());
  EXPECT_FALSE(StoredExportFolder().isValid());

  // A music folder that does not exist yet is created with its parents.
  m_home.SetMusicFolder(m_home.Home() + "/media/audio/Music");
  EXPECT_EQ(LoadExportFolder(), m_home.Home() + "/media/audio/Music");
  EXPECT_TRUE(QFileInfo(m_home.Home() + "/media/audio/Music").isDir());
  EXPECT_FALSE(StoredExportFolder().isValid());
}

// A stored folder that does not exist is created with all its parents, and the stored value is
// left unchanged.
TEST_F(SettingsStore, StoredFolderIsCreatedWithParents) {
  const QString folder = m_home.Root() + "/usb disk/Records/Vinyl";
  StoreExportFolder(folder);
  EXPECT_EQ(LoadExportFolder(), folder);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(StoredExportFolder().toString(), folder);
}

// A path below a regular file cannot be created, so loading falls back to the music folder and
// also stores it in place of the bad path.
TEST_F(SettingsStore, UncreatableFolderFallsBackToTheMusicFolderAndStoresIt) {
  WriteFile(m_home.Root() + "/a file", "not a folder");
  StoreExportFolder(m_home.Root() + "/a file/Records");
  EXPECT_EQ(LoadExportFolder(), m_home.Music());
  EXPECT_TRUE(QFileInfo(m_home.Music()).isDir());
  EXPECT_EQ(StoredExportFolder().toString(), m_home.Music());

  // The replacement is created without parents: a music folder whose parent is missing is
  // still stored and returned, but not made.
  const QString deepMusic = m_home.Home() + "/missing/Music";
  m_home.SetMusicFolder(deepMusic);
  StoreExportFolder(m_home.Root() + "/a file/Records");
  EXPECT_EQ(LoadExportFolder(), deepMusic);
  EXPECT_FALSE(QFileInfo(deepMusic).exists());
  EXPECT_EQ(StoredExportFolder().toString(), deepMusic);
}

// A list, a byte array and a 260-character path each read as unusable and give the music folder.
TEST_F(SettingsStore, StoredValuesThatCannotBeReadGiveTheMusicFolder) {
  for (const QByteArray& text :
       {QByteArray("[Settings]\nUserExportFolder=a, b\n"),  // a list, not a text
        QByteArray("[Settings]\nUserExportFolder=@ByteArray(/tmp)\n"),
        "[Settings]\nUserExportFolder=/" + QByteArray(259, 'x') + "\n"}) {
    WriteFile(ExportFile(), text);
    EXPECT_EQ(LoadExportFolder(), m_home.Music()) << text.constData();
  }
}

// The base is the test root, so the padded paths are exactly 130 and 131 characters long; 130 is
// kept as given, while 131 is replaced by the music folder.
TEST_F(SettingsStore, SaveKeepsAtMost130Units) {
  const QString base = m_home.Root() + "/";
  const QString path130 = base + QString(130 - base.size(), u'a');
  const QString path131 = base + QString(131 - base.size(), u'b');
  ASSERT_EQ(path130.size(), 130);

  SaveExportFolder(path130);
  EXPECT_EQ(StoredExportFolder().toString(), path130);
  EXPECT_EQ(LoadExportFolder(), path130);
  SaveExportFolder(path131);
  EXPECT_EQ(StoredExportFolder().toString(), m_home.Music());
}

// Four reader threads each load 20 times while the main thread saves the same folder 20 times;
// each reader's last result must equal it.
TEST_F(SettingsStore, ExportFolderIsSafeFromSeveralThreads) {
  const QString folder = m_home.Root() + "/Exports";
  SaveExportFolder(folder);
  std::vector<std::thread> readers;
  std::vector<QString> seen(4);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&seen, t] {
      for (int i = 0; i < 20; ++i) seen[t] = LoadExportFolder();
    });
  }
  for (int i = 0; i < 20; ++i) SaveExportFolder(folder);
  for (auto& reader : readers) reader.join();
  for (const QString& path : seen) EXPECT_EQ(path, folder);
}

}  // namespace
}  // namespace orlaquin

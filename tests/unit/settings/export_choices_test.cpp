// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/export_choices.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "settings/settings_store.h"
#include "tests/support/private_home.h"

namespace orlaquin {
namespace {

// With nothing saved, loading gives WAV with every flag off and no cover path.
TEST(ExportChoices, OffByDefaultRememberedBesideTheExportFolderAndJunkReadsAsOff) {
  test::PrivateHome home;
  const ExportChoices fresh = LoadExportChoices();
  EXPECT_EQ(fresh.format, ExportFormat::Wav);
  EXPECT_FALSE(fresh.wavTags);
  EXPECT_FALSE(fresh.numberFiles);
  EXPECT_FALSE(fresh.addToAlbum);
  EXPECT_TRUE(fresh.coverPath.isEmpty());

  // The export folder is saved first, so the test can show that saving the choices into the same
  // settings group leaves it as it was.
  SaveExportFolder(home.Root());
  SaveExportChoices({ExportFormat::Flac, true, true, true, "/home/listener/Bilder/Hülle.png"});
  const ExportChoices saved = LoadExportChoices();
  EXPECT_EQ(saved.format, ExportFormat::Flac);
  EXPECT_TRUE(saved.wavTags && saved.numberFiles && saved.addToAlbum);
  EXPECT_EQ(saved.coverPath, "/home/listener/Bilder/Hülle.png");
  {
    QSettings place(QSettings::NativeFormat, QSettings::UserScope, kExportOrganization,
                    kExportApplication);
    place.beginGroup("Settings");
    // The format is stored as lowercase text, "flac" here.
    EXPECT_EQ(place.value("Export Format").toString(), "flac");
    EXPECT_EQ(place.value("UserExportFolder").toString(), home.Root());  // beside it, untouched
    // Values that are not valid: an unknown format reads as WAV, and "yes" and 2 read as off,
    // while Add To Album, left untouched, still reads as on.
    place.setValue("Export Format", "ogg");
    place.setValue("WAV Tags", "yes");
    place.setValue("Number Files", 2);
  }
  const ExportChoices junk = LoadExportChoices();
  EXPECT_EQ(junk.format, ExportFormat::Wav);
  EXPECT_FALSE(junk.wavTags);
  EXPECT_FALSE(junk.numberFiles);
  EXPECT_TRUE(junk.addToAlbum);
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/export_choices.h"

#include <QSettings>
#include <QVariant>

#include "settings/settings_store.h"

namespace orlaquin {
namespace {

// Keys under the "Settings" group. Flags are stored as the numbers 1 or 0, and the format as its
// lower-case name.
const QString kFormat = QStringLiteral("Export Format");
const QString kWavTags = QStringLiteral("WAV Tags");
const QString kNumberFiles = QStringLiteral("Number Files");
const QString kAddToAlbum = QStringLiteral("Add To Album");
const QString kCoverImage = QStringLiteral("Cover Image");

// Only the user's own file, as the settings store reads it.
class ExportSettings {
 public:
  // Uses the same organisation and application constants as the settings store's export-folder
  // place, and enters the same group. The choices therefore sit in the same file as the export
  // folder.
  ExportSettings()
      : m_settings(QSettings::NativeFormat, QSettings::UserScope,
                   QString::fromLatin1(kExportOrganization),
                   QString::fromLatin1(kExportApplication)) {
    m_settings.setFallbacksEnabled(false);
    m_settings.beginGroup(QStringLiteral("Settings"));
  }
  QSettings& Get() { return m_settings; }

 private:
  QSettings m_settings;
};

// A flag as 0 or 1; anything else (text, other numbers) is the default.
bool ReadFlag(QSettings& settings, const QString& name) {
  // A file that could not be read gives false, which is the default of every flag.
  if (settings.status() != QSettings::NoError) return false;
  bool ok = false;
  // toInt also accepts the text "1", so a hand-edited file still works. "yes", 2 or -1 fail the
  // test and give false.
  const int value = settings.value(name).toInt(&ok);
  return ok && value == 1;
}

}  // namespace

QString ExportFormatName(ExportFormat format) {
  return format == ExportFormat::Flac ? QStringLiteral("flac") : QStringLiteral("wav");
}

// Compares exactly, so callers must trim and lower-case first. On false, *format is left as it
// was.
bool ParseExportFormat(const QString& text, ExportFormat* format) {
  for (ExportFormat candidate : {ExportFormat::Wav, ExportFormat::Flac}) {
    if (text == ExportFormatName(candidate)) {
      *format = candidate;
      return true;
    }
  }
  return false;
}

ExportChoices LoadExportChoices() {
  ExportSettings place;
  QSettings& settings = place.Get();
  ExportChoices choices;
  if (settings.status() == QSettings::NoError) {
    const QVariant format = settings.value(kFormat);
    // Only a text value is parsed. " FLAC " becomes "flac" and gives Flac. An unknown name leaves
    // the default Wav, because ParseExportFormat writes nothing on failure.
    if (format.typeId() == QMetaType::QString) {
      ParseExportFormat(format.toString().trimmed().toLower(), &choices.format);
    }
  }
  choices.wavTags = ReadFlag(settings, kWavTags);
  choices.numberFiles = ReadFlag(settings, kNumberFiles);
  choices.addToAlbum = ReadFlag(settings, kAddToAlbum);
  if (settings.status() == QSettings::NoError) {
    const QVariant cover = settings.value(kCoverImage);
    if (cover.typeId() == QMetaType::QString) choices.coverPath = cover.toString();
  }
  return choices;
}

// Flags are written as 1 or 0 so that ReadFlag reads them back. The status is never checked, so a
// failed write goes unnoticed.
void SaveExportChoices(const ExportChoices& choices) {
  ExportSettings place;
  QSettings& settings = place.Get();
  settings.setValue(kFormat, ExportFormatName(choices.format));
  settings.setValue(kWavTags, choices.wavTags ? 1 : 0);
  settings.setValue(kNumberFiles, choices.numberFiles ? 1 : 0);
  settings.setValue(kAddToAlbum, choices.addToAlbum ? 1 : 0);
  settings.setValue(kCoverImage, choices.coverPath);
  settings.sync();
}

}  // namespace orlaquin

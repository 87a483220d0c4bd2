// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <array>
#include <cmath>
#include <limits>

#include "platform/process.h"

namespace orlaquin {
namespace {

// One unit of level is 2^28 stored units, so level 1.0 is stored as 268435456, which is
// kDefaultRecordLevel.
constexpr double kLevelScale = 268435456.0;  // 2^28
// The stored folder is read into 260 UTF-16 units including the terminating NUL.
constexpr qsizetype kMaxReadExportFolder = 259;

const QString kGroup = QStringLiteral("Settings");
const QString kRecordLevel = QStringLiteral("Record Level");
const QString kRecordDeviceChannel = QStringLiteral("Record Device Channel");
const QString kRecordDevice = QStringLiteral("Record Device");
const QString kUserExportFolder = QStringLiteral("UserExportFolder");
const QString kSupportPage = QStringLiteral("Support Page");
const QString kRemoveClicks = QStringLiteral("Remove Clicks");

// One group of one place. Only the user's own file is consulted: no fallback to the
// organisation-wide or system-wide files.
class Place {
 public:
  // The group is entered once here, so every name passed to Value and SetValue is relative to
  // "Settings".
  Place(const QString& organization, const QString& application)
      : m_settings(QSettings::NativeFormat, QSettings::UserScope, organization, application) {
    m_settings.setFallbacksEnabled(false);
    m_settings.beginGroup(kGroup);
  }

  QVariant Value(const QString& name) const {
    // A read error gives an invalid QVariant. Every caller maps that to its default: ReadWord's
    // conversion fails, and the typeId checks fail.
    if (m_settings.status() != QSettings::NoError) return {};
    return m_settings.value(name);
  }
  void SetValue(const QString& name, const QVariant& value) {
    // Syncs after each write, because the Place is a temporary that ends with the calling
    // statement. The status is not checked.
    m_settings.setValue(name, value);
    m_settings.sync();
  }

 private:
  QSettings m_settings;
};

// The application part is the program's name, so programs with different names keep separate
// profiles.
Place Profile() {
  return Place(QString::fromLatin1(kProfileOrganization), ApplicationProfileName());
}

Place ExportPlace() {
  return Place(QString::fromLatin1(kExportOrganization), QString::fromLatin1(kExportApplication));
}

// A 32-bit word as the INI file holds it: unsigned, or signed as some writers store it.
std::uint32_t ReadWord(const QVariant& value, std::uint32_t fallback) {
  // Accepts -2147483648 through 4294967295. A negative value wraps: -1 becomes 0xFFFFFFFF.
  // 4294967296 or non-numeric text gives the fallback.
  bool ok = false;
  const qlonglong number = value.toLongLong(&ok);
  if (!ok || number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::uint32_t>::max()) {
    return fallback;
  }
  return static_cast<std::uint32_t>(number);
}

QString MusicFolder() { return QStandardPaths::writableLocation(QStandardPaths::MusicLocation); }

// An empty path counts as no folder without asking the file system.
bool IsDirectory(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

QString ApplicationProfileName() {
  // Without an application object, the name comes from the executable's path. completeBaseName
  // drops the directory and the last extension: "/usr/bin/tool.bin" gives "tool".
  if (QCoreApplication::instance()) return QCoreApplication::applicationName();
  const std::string program = ExecutablePath();
  if (program.empty()) return QStringLiteral("orlaquin");
  return QFileInfo(QFile::decodeName(QByteArray::fromStdString(program))).completeBaseName();
}

std::uint32_t EncodeRecordLevel(float level) {
  // Worked values: 0.5 gives 134217728. -1.0 gives -268435456, whose low word is 4026531840. 16.0
  // gives 2^32, whose low word is 0.
  const double scaled = static_cast<double>(level) * kLevelScale;
  // Converting a value outside the 64-bit range is undefined; the processor's own conversion
  // gives 0x8000000000000000 there, whose low word is 0.
  if (!(std::fabs(scaled) < 9223372036854775808.0)) return 0;
  const auto fixed = static_cast<std::int64_t>(scaled);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(fixed));
}

// The stored word is read as unsigned, so 4026531840 decodes to 15.0, not -1.0.
float DecodeRecordLevel(std::uint32_t stored) { return static_cast<float>(stored / kLevelScale); }

float LoadRecordLevel() {
  return DecodeRecordLevel(ReadWord(Profile().Value(kRecordLevel), kDefaultRecordLevel));
}

void SaveRecordLevel(float level) {
  Profile().SetValue(kRecordLevel, QVariant::fromValue(EncodeRecordLevel(level)));
}

std::uint32_t LoadRecordDeviceChannel() {
  return ReadWord(Profile().Value(kRecordDeviceChannel), kDefaultRecordDeviceChannel);
}

void SaveRecordDeviceChannel(std::uint32_t channel) {
  Profile().SetValue(kRecordDeviceChannel, QVariant::fromValue(channel));
}

// Only exactly 1 turns it on; 2 or a stored -1 leave it off.
bool LoadRemoveClicks() { return ReadWord(Profile().Value(kRemoveClicks), 0) == 1; }

void SaveRemoveClicks(bool on) {
  Profile().SetValue(kRemoveClicks, QVariant::fromValue(static_cast<std::uint32_t>(on ? 1 : 0)));
}

std::optional<GUID> LoadRecordDevice() {
  const QVariant value = Profile().Value(kRecordDevice);
  // Only a byte array is accepted, which is what SaveRecordDevice writes, so a saved device
  // round-trips.
  if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
  const QByteArray bytes = value.toByteArray();
  std::array<std::uint8_t, 16> raw{};
  if (bytes.size() != static_cast<qsizetype>(raw.size())) return std::nullopt;
  // QByteArray holds char, so each byte is converted to unsigned separately.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(bytes[i]);
  return GUID::FromBytes(raw);
}

void SaveRecordDevice(const GUID& device) {
  const auto raw = device.ToBytes();
  Profile().SetValue(kRecordDevice, QByteArray(reinterpret_cast<const char*>(raw.data()),
                                               static_cast<qsizetype>(raw.size())));
}

QString LoadSupportPage() {
  const QVariant value = Profile().Value(kSupportPage);
  // The text is trimmed, so a value of only spaces counts as absent and gives the built-in page.
  const QString page =
      value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
  return page.isEmpty() ? QString::fromLatin1(kDefaultSupportPage) : page;
}

QString DefaultExportFolder() {
  const QString music = MusicFolder();
  return music.isEmpty() ? QDir::homePath() : music;
}

QString LoadExportFolder() {
  QString path;
  const QVariant stored = ExportPlace().Value(kUserExportFolder);
  // A value that is not text, or is longer than 259 units, is ignored in favour of the default
  // folder. A 300-unit stored path gives the music folder.
  if (stored.typeId() == QMetaType::QString && stored.toString().size() <= kMaxReadExportFolder) {
    path = stored.toString();
  } else {
    path = DefaultExportFolder();
  }
  if (IsDirectory(path)) return path;
  // mkpath creates missing parents as well. The second IsDirectory call confirms that the path is
  // now a folder.
  if (!path.isEmpty() && QDir().mkpath(path) && IsDirectory(path)) return path;

  // Reached when the path could not be made a folder. The music folder is created with mkdir,
  // which makes one level only, and its result is not checked. The home folder is used when no
  // music location is known.
  QString replacement = MusicFolder();
  if (replacement.isEmpty()) {
    replacement = QDir::homePath();
  } else {
    QDir().mkdir(replacement);
  }
  // Stored so the next load finds a usable folder. SaveExportFolder may itself replace a very long
  // path.
  SaveExportFolder(replacement);
  return replacement;
}

void SaveExportFolder(const QString& path) {
  // Writes allow at most 130 units, while reads accept up to 259. A 150-unit path is replaced by
  // DefaultExportFolder before it is stored.
  const QString stored = path.size() > kMaxStoredExportFolder ? DefaultExportFolder() : path;
  ExportPlace().SetValue(kUserExportFolder, stored);
}

}  // namespace orlaquin

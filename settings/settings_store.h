// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "base/guid.h"

namespace orlaquin {

// Every value the program keeps between runs, in QSettings' native format (an INI file under
// the user's configuration folder). Reads that fail give the defaults; write failures are
// silent. Thread-safe: each call works on its own QSettings object, so the export worker may
// call LoadExportFolder while the user-interface thread uses the others. None is real-time safe.

// Application profile: organisation "ORLQ", application = the program's base name, group
// "Settings".
inline constexpr char kProfileOrganization[] = "ORLQ";
// Export-folder place: organisation "Quenby", application "Tellisor", group "Settings".
inline constexpr char kExportOrganization[] = "Quenby";
inline constexpr char kExportApplication[] = "Tellisor";

inline constexpr std::uint32_t kDefaultRecordLevel = 268435456;  // level 1.0
inline constexpr std::uint32_t kDefaultRecordDeviceChannel = 0xFFFE1000u;
// Longest export folder SaveExportFolder stores; a longer one is replaced by the music folder.
inline constexpr qsizetype kMaxStoredExportFolder = 130;

// The program file's base name: the application object's name when one exists, else the name
// of /proc/self/exe without directory and last extension.
QString ApplicationProfileName();

// Fixed point with 28 fraction bits: level × 268435456 truncated toward zero to 64 bits, of
// which the low 32 bits are kept (so negative levels and levels of 16 or more wrap). A level
// whose product is not a finite 64-bit number (NaN, infinite, huge) encodes as 0.
std::uint32_t EncodeRecordLevel(float level);
float DecodeRecordLevel(std::uint32_t stored);

float LoadRecordLevel();
void SaveRecordLevel(float level);
std::uint32_t LoadRecordDeviceChannel();
void SaveRecordDeviceChannel(std::uint32_t channel);
// Nothing when absent or not exactly 16 bytes.
std::optional<GUID> LoadRecordDevice();
void SaveRecordDevice(const GUID& device);

// "Remove Clicks": whether a turntable recording is repaired of clicks before it is cut into
// tracks. Stored as a word, 1 or 0; off when absent or unreadable.
bool LoadRemoveClicks();
void SaveRemoveClicks(bool on);

// The product's support web page, offered after the mono warning: the profile's "Support Page"
// when it holds a text, else the built-in address. Only read; nothing writes it.
inline constexpr char kDefaultSupportPage[] = "https://orlaquin.org/support";
QString LoadSupportPage();

// The user's music folder (not created), or the home folder when it cannot be determined.
QString DefaultExportFolder();

// The export folder, made to exist where possible: the stored folder (created with its parents
// when missing), else the music folder; when the stored folder cannot be created the music folder
// (created without parents) replaces it and is stored.
QString LoadExportFolder();
// Stores `path`, or the music folder in place of a path longer than 130 UTF-16 units.
void SaveExportFolder(const QString& path);

}  // namespace orlaquin

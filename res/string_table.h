#pragma once

#include <QString>

namespace orlaquin {

// Numbers of the string-table entries that the code names. The texts live in
// res/strings/en.json; a language bundle may translate any of them.
namespace StringId {
inline constexpr int kCannotConnect = 142;   // no usable audio device
inline constexpr int kProductName = 143;     // window titles
inline constexpr int kQuitRecording = 144;   // confirm aborting a recording
inline constexpr int kSeveralDevices = 146;  // more than one supported device
inline constexpr int kAlbumFolder = 149;     // folder name for the album placeholder
inline constexpr int kUnknownArtist = 152;   // placeholder for an empty artist
inline constexpr int kUnknownAlbum = 153;    // placeholder for an empty album
inline constexpr int kUnknownTitle = 154;    // placeholder for an empty title
inline constexpr int kMonoWarning = 155;     // capture endpoint set to mono
inline constexpr int kMessageCaption = 159;  // caption of the pages' message boxes
inline constexpr int kExportFailed = 162;    // retry question after a failed export
inline constexpr int kTrackFileName = 163;   // "Track %d": base name for an untitled track
}  // namespace StringId

// Resource file that holds the built-in (English) texts.
inline constexpr char kBuiltInStringsPath[] = ":/strings/strings.json";
// Resource root under which a language bundle is registered. A bundle carries its texts at
// "strings/strings.json" below its root, in the same format as the built-in file, and is
// searched first; an entry it lacks falls back to the built-in text.
inline constexpr char kLanguageResourceRoot[] = "/lang";
inline constexpr char kLanguageStringsPath[] = ":/lang/strings/strings.json";

// The text of string `id` as currently loaded: the language bundle's when one is registered
// and has the entry, else the built-in one; empty for an unknown number. Texts are read at
// every call, so a bundle registered later takes effect at once. Thread-safe; not real-time
// safe (reads a resource and allocates).
QString LoadString(int id);

// Registers a compiled Qt resource bundle (.rcc) as the language bundle. False when the file
// cannot be registered. Not real-time safe.
bool RegisterLanguageBundle(const QString& rccFile);
// Removes a bundle registered with RegisterLanguageBundle.
bool UnregisterLanguageBundle(const QString& rccFile);

}  // namespace orlaquin

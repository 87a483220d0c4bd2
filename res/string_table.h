// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace orlaquin {

// Numbers of the string-table entries that the code names. The texts live in
// res/strings/en.json; a language bundle may translate any of them.
namespace StringId {
inline constexpr int kMeterLeft = 137;          // label of the left channel's readout
inline constexpr int kMeterHoldFormat = 138;    // printf format of a hold readout in dB
inline constexpr int kMeterRight = 139;         // label of the right channel's readout
inline constexpr int kCannotConnect = 142;      // no usable audio device
inline constexpr int kProductName = 143;        // window titles
inline constexpr int kQuitRecording = 144;      // confirm aborting a recording
inline constexpr int kSeveralDevices = 146;     // more than one supported device
inline constexpr int kAlbumFolder = 149;        // folder name for the album placeholder
inline constexpr int kUnknownArtist = 152;      // placeholder for an empty artist
inline constexpr int kUnknownAlbum = 153;       // placeholder for an empty album
inline constexpr int kUnknownTitle = 154;       // placeholder for an empty title
inline constexpr int kMonoWarning = 155;        // capture endpoint set to mono
inline constexpr int kAutomatic = 157;          // track field with automatic splitting
inline constexpr int kRecordingFinished = 158;  // time field once the recording has stopped
inline constexpr int kMessageCaption = 159;     // caption of every message box
inline constexpr int kExportFailed = 162;       // retry question after a failed export
inline constexpr int kTrackFileName = 163;      // "Track %d": base name for an untitled track
// Recovery of recordings left behind by a crash or a failed export.
inline constexpr int kUnfinishedFound = 200;     // %1 length, %2 start: save it now?
inline constexpr int kUnfinishedNotSaved = 201;  // %1 the cause; kept for later
inline constexpr int kRecoveredAlbum = 203;      // "Recovered %1": album folder, %1 the start
// Questions and answers around a recording that has not been saved yet.
inline constexpr int kDiscardRecording = 210;  // leave a page that would throw the recording away?
inline constexpr int kExportFailureCause = 211;  // %1 the cause the system gave for a failed export
inline constexpr int kChooseAnotherFolder = 212;  // button of the export failure: another folder
// The review of a recording's track boundaries before it is cut.
inline constexpr int kBoundaryAt = 213;           // "Boundary %1 of %2 at %3": the selected one
inline constexpr int kSelectBoundary = 214;       // what to do while none is selected
inline constexpr int kTrackCountRange = 215;      // the number of tracks typed is out of range
inline constexpr int kStopPlaying = 216;          // the play button's caption while it plays
inline constexpr int kCannotPlay = 217;           // %1 the error code of a failed play
inline constexpr int kGapsNotFound = 218;         // %1 why the gap finder could not choose
inline constexpr int kCannotUseBoundaries = 219;  // %1 the error code; the recorder refused them
// The finished files' choices on the tag pages.
inline constexpr int kCoverRefused = 220;     // %1 why the chosen image cannot be the cover
inline constexpr int kCoverFileFilter = 221;  // the file chooser's filter of cover images
// The recording's clicks.
inline constexpr int kClickRepairFailed = 222;  // the repair was not done; the tracks are kept
// Start-up and the end of a recording that the user did not ask for.
inline constexpr int kAlreadyRunningNoAnswer = 230;  // %1 the cause; this start ends
inline constexpr int kLockNotTakenOver = 231;        // %1 the cause; runs without the rule
inline constexpr int kRecordingStoppedBy = 232;      // %1 the cause the system gave; audio kept
// Names that screen readers give the pages' controls where the page shows no caption of its own.
inline constexpr int kGainName = 300;            // the record-gain scroll bar
inline constexpr int kChooseFolderName = 301;    // the button that chooses the save location
inline constexpr int kTrackTitleName = 302;      // "Title of track %d": a field of the track pages
inline constexpr int kLevelMetersName = 303;     // the input level meters
inline constexpr int kExportProgressName = 304;  // the export's progress bar
inline constexpr int kRemoveCoverName = 305;     // the button that removes the chosen cover
inline constexpr int kTrackOverviewName = 306;   // the overview of the tracks on the review page
}  // namespace StringId

// Resource file that holds the built-in (English) texts.
inline constexpr char kBuiltInStringsPath[] = ":/strings/strings.json";
// Resource root under which a language bundle is registered. A bundle carries its texts at
// "strings/strings.json" below its root, in the same format as the built-in file, and is
// searched first; an entry it lacks falls back to the built-in text. Rich texts, images and
// layout texts are searched in the bundle first in the same way (see below).
inline constexpr char kLanguageResourceRoot[] = "/lang";
inline constexpr char kLanguageStringsPath[] = ":/lang/strings/strings.json";

// The text of string `id` as currently loaded: the language bundle's when one is registered
// and has the entry, else the built-in one; empty for an unknown number.
//
// The string and layout-text files are read once, at the first lookup, and again only after a
// bundle has been registered or removed, which takes effect for every lookup after it. A lookup
// is then one lock and one hash search. Thread-safe: the export worker names untitled tracks
// and album folders with these texts while the user-interface thread paints with them, and the
// batch tool reads them from its main thread; a lookup that runs while a bundle is being
// registered gets the texts of before or after, never a mixture. Not real-time safe (takes a
// lock and allocates).
QString LoadString(int id);

// Texts that belong to a window's layout rather than to the string table: button captions and
// the initial texts of fields, by window (layout number) and control id. Entries under "frame"
// serve every page (close, back and next). The built-in texts are in res/strings/dialogs.json; a
// bundle's "strings/dialogs.json" is searched first, entry by entry.
inline constexpr char kBuiltInDialogTextsPath[] = ":/strings/dialogs.json";
inline constexpr char kLanguageDialogTextsPath[] = ":/lang/strings/dialogs.json";
// Control id of a static text that the code never addresses.
inline constexpr int kStaticControlId = -1;

// The text of control `controlId` in window `templateId`, else the shared frame's text for that
// control, else an empty string. Read and kept like the strings; thread-safe, not real-time
// safe.
QString LoadDialogText(int templateId, int controlId);

// Resource files kept by path (rich texts "rtf/<id>.html", images "images/<id>.png"): the path
// of `relativePath` inside the language bundle when the bundle has that file, else inside the
// built-in resources, else an empty string. Checked at every call.
QString FindResourceFile(const QString& relativePath);

// Registers a compiled Qt resource bundle (.rcc) as the language bundle. False when the file
// cannot be registered. The texts are read again at the next lookup. Not real-time safe.
bool RegisterLanguageBundle(const QString& rccFile);
// Removes a bundle registered with RegisterLanguageBundle.
bool UnregisterLanguageBundle(const QString& rccFile);

}  // namespace orlaquin

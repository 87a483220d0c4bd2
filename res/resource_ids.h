// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Numbers of the skin's images and rich texts that the code names. The images are rendered
// under these numbers by res/skin/CMakeLists.txt (":/images/<id>.png"), the rich texts are
// res/rtf/<id>.html (":/rtf/<id>.html"); a language bundle replaces either under the same
// number. ui/resource_loading.h loads them.

namespace orlaquin {

namespace ImageId {
inline constexpr int kAppIcon = 128;  // the application icon (256 x 256)
// Page backgrounds, 800 x 500: the panel alone or with one of its bays.
inline constexpr int kPanel = 203;          // the panel alone
inline constexpr int kPanelBand = 205;      // with the band across its middle
inline constexpr int kPanelMeterBay = 206;  // with the level meters' bay
inline constexpr int kPanelGainBay = 207;   // with the bays of the gain bar and the meters
// Buttons, each image beside its pressed (or checked) rendering.
inline constexpr int kBackPressed = 199;
inline constexpr int kBack = 200;
inline constexpr int kTrackPressed = 208;  // the new-track button
inline constexpr int kTrack = 209;
inline constexpr int kNextPressed = 210;
inline constexpr int kNext = 211;
inline constexpr int kToggleChecked = 212;  // the tape-type toggles
inline constexpr int kToggle = 213;
inline constexpr int kRecordPressed = 214;  // next on the page that starts the recording
inline constexpr int kRecord = 215;
inline constexpr int kClose = 216;
inline constexpr int kClosePressed = 217;
inline constexpr int kWidePressed = 251;  // the choices of the finished page
inline constexpr int kWide = 252;
inline constexpr int kFolder = 260;  // the save-location button
}  // namespace ImageId

namespace RichTextId {
// Steps, each with its heading and what the user does there.
inline constexpr int kConnectIntro = 218;        // welcome: connect the device, then next
inline constexpr int kStepConnect = 219;         // "step 1: get connected"
inline constexpr int kStepGetReady = 221;        // "step 2: Get the music ready to play"
inline constexpr int kGetReadyIntro = 222;       // press record, then start the device
inline constexpr int kSplitTracks = 223;         // caption of the split check box
inline constexpr int kStepRecording = 224;       // "step 3: recording"
inline constexpr int kRecordingIntro = 225;      // press next when finished
inline constexpr int kRecordingTime = 226;       // caption of the time field
inline constexpr int kRecordingTrack = 227;      // caption of the track field
inline constexpr int kStepTagTrack = 228;        // "step 4: tag your track"
inline constexpr int kAlbumCaption = 229;        // "Album:"
inline constexpr int kArtistCaption = 230;       // "Artist:"
inline constexpr int kTagTrackIntro = 231;       // enter artist, album and title
inline constexpr int kTrackCaption = 232;        // "Track:"
inline constexpr int kTrackTitleCaption = 233;   // "Track title:"
inline constexpr int kStepTagTracks = 234;       // "step 4: tag your tracks"
inline constexpr int kTagTracksIntro = 235;      // enter artist, album and titles 1-10
inline constexpr int kExportingIntro = 236;      // please wait while exporting
inline constexpr int kStepExport = 237;          // "step 5: Export"
inline constexpr int kWhatNow = 239;             // the finished page's question
inline constexpr int kRecordingComplete = 240;   // heading of the finished page
inline constexpr int kDeviceTypeIntro = 241;     // choose the type of device
inline constexpr int kTurntable = 242;           // caption of the turntable choice
inline constexpr int kTapePlayer = 243;          // caption of the tape player choice
inline constexpr int kTapeTypeIntro = 244;       // when to choose chrome
inline constexpr int kStepTagMoreTracks = 245;   // "step 4: tag more tracks"
inline constexpr int kTagMoreTracksIntro = 246;  // enter the remaining titles
inline constexpr int kExportNotFinished = 247;   // heading of the finished page after a failure
inline constexpr int kTracksKeptNote = 248;      // where the tracks are kept (%1 the folder)
inline constexpr int kLinksNote = 249;           // web links; empty in the built-in texts
inline constexpr int kSaveLocation = 250;        // caption of the save location
inline constexpr int kStepReview = 253;          // heading of the review page
inline constexpr int kReviewIntro = 254;         // move, add, remove and hear the cuts
inline constexpr int kTracksOnSide = 255;        // "Tracks on this side:"
inline constexpr int kRemoveClicks = 256;        // caption of the "Remove clicks" box
inline constexpr int kResampleNote = 257;        // the server resamples: %1 its rate
inline constexpr int kNumberFiles = 270;         // caption of "Number the files"
inline constexpr int kAddToAlbum = 271;          // caption of "Add to this album"
}  // namespace RichTextId

}  // namespace orlaquin

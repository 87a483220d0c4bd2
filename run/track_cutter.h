// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace orlaquin {

class RunJournal;

// Cuts the WAV recording at `recordingPath` into tracks ending at `ends` and appends the track
// files, in track order, to `files`. The ends are frames of the recording, in recording order;
// each one ends a track that starts where the previous one ended (the first at 0). An end equal
// to the previous one gives a track with no samples; audio after the last end is not kept. Ends
// past the end of the data end at the end. The notes of how far cutting got (RunCutTrack) are
// byte offsets into the recording's data, as the file is copied and shortened.
//
// Cutting works from the end: the last track is copied inside the kernel into a new file
// (NewTempPathIn(`trackFolder`), the recording's folder when empty), flushed, and then the
// recording is shortened to where that track began; and so on down to the second track. The
// recording itself, shortened to the first track, is the first track. So cutting never needs
// more free space than the largest track, and a file system that shares blocks copies nothing.
//
// With an active `journal`, each track is noted before it is copied and marked done before the
// recording is shortened, so that a process killed at any point leaves the recording, the done
// tracks and the note of them, and a second call with the same splits and journal finishes the
// job (a track that was not done is copied again).
//
// When the file system cannot take the largest track beside the recording (the recording filled
// it), the run folder's reserve (RunRecord::kReserveFileName) is given up and each track is cut in
// pieces from its end: a piece is copied to its place in the track file, flushed and noted, and
// the recording shortened by it, so that only one piece needs room. The split positions are noted
// first; every note is on the storage before the step that relies on it, and a note that cannot
// be written stops cutting there.
//
// S_OK when every track was cut. E_FAIL, with no files and `errorText` saying so, when the
// recording cannot be opened. E_FAIL when a track cannot be made (a full disk, say): nothing is
// lost, `files` gets the recording (holding every track not yet cut) followed by the tracks that
// were cut, and `errorText` (when given) says what failed. Only when a track cut in pieces stopped
// part way (its audio is then in two files that only the notes join) does `files` get nothing: the
// run folder must be kept for recovery, which finishes it. User-interface or batch thread; not
// real-time safe.
HRESULT CutTracks(const std::string& recordingPath, const std::vector<std::uint64_t>& ends,
                  std::vector<std::string>* files, const std::string& trackFolder = {},
                  std::string* errorText = nullptr, RunJournal* journal = nullptr);

}  // namespace orlaquin

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace orlaquin {

// The largest piece copied at once when cutting; memory stays bounded whatever a track's length.
inline constexpr std::uint32_t kCutStepBytes = 1048576;

// Cuts the WAV recording at `tempPath` into one new WAV file per split and appends their paths to
// `files`. Splits are byte offsets into the recording's data, in recording order; each one ends a
// track that starts where the previous one ended (the first at 0). A split equal to the previous
// one gives a file with no samples; audio after the last split is not copied. Each file gets a
// fresh NewTempPathIn(`tempFolder`) name (an empty folder means the private temporary folder)
// and the recording's format, and is copied in steps of at most kCutStepBytes.
//
// S_OK when every track was written, and also, with no files, when the recording cannot be
// opened. E_FAIL when the copy buffer cannot be had, a track file cannot be created, or a read or
// write fails (a full disk, say): the files made by this call are then deleted again, `files` is
// left as it was, and `errorText` (when given) says what failed. The recording itself is never
// touched. User-interface or batch thread; not real-time safe (file I/O).
HRESULT CutTracks(const std::string& tempPath, const std::vector<std::uint64_t>& splits,
                  std::vector<std::string>* files, const std::string& tempFolder = {},
                  std::string* errorText = nullptr);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "export/cover_art.h"
#include "export/track_tags.h"

namespace orlaquin {

inline constexpr unsigned kDefaultFlacLevel = 5;

// What identifies a FLAC stream's audio: the MD5 signature of its samples and their frame count.
struct FlacSignature {
  std::array<std::uint8_t, 16> md5{};
  std::uint64_t frames = 0;
  bool operator==(const FlacSignature&) const = default;
};

struct FlacEncodeRequest {
  std::string source;  // a 16-bit PCM WAV file
  std::string target;  // the FLAC file to create; it must not exist
  // The caller claimed `target` by creating it empty (under a hidden name of its own): it is
  // written over instead of created.
  bool targetClaimed = false;
  TrackTags tags;
  const CoverArt* cover = nullptr;  // the front cover, or none
  unsigned level = kDefaultFlacLevel;
  // Told the fraction of this track done (0 to 1) as the encoding goes; any thread may read what
  // it stores.
  std::function<void(float)> progress;
  // Polled between blocks: true ends the encoding as a failure.
  const std::atomic<bool>* stop = nullptr;
};

// Encodes `request.source` into the new file `request.target` (created exclusively unless the
// caller claimed it, so nothing is ever replaced) with the MD5 signature, a seek table, the Vorbis
// comments TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER, TRACKTOTAL, MEDIA, DATE and ENCODER
// (empty ones left out), the cover as the front-cover picture, and some padding for later tag
// changes. Writes go through a buffer of 1 MiB. On failure the target is removed again and false
// returned with `error`, which names the file and the system's cause. The samples are the source's,
// bit for bit. Not real-time safe; one thread per call, calls on different files may run at once.
bool EncodeFlac(const FlacEncodeRequest& request, FlacSignature* signature, QString* error);

// The signature in the STREAMINFO block of the FLAC file `path`; false when it cannot be read.
bool ReadFlacSignature(const std::string& path, FlacSignature* signature);

}  // namespace orlaquin

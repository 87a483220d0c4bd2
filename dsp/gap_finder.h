// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/recording_limits.h"
#include "base/status.h"

namespace orlaquin {

// A stretch of a recording that the gap finder counts as quiet, in capture-format frames.
struct QuietStretch {
  std::uint64_t startFrame = 0;
  std::uint64_t frameCount = 0;
  float levelDb = 0.0f;  // its median short-term level, dB relative to full scale
};

// One boundary between two tracks and the quiet stretch it lies in.
struct GapBoundary {
  std::uint64_t frame = 0;  // the first frame of the next track
  QuietStretch stretch;
};

// What the gap finder chose for a given number of tracks.
struct GapChoice {
  std::vector<GapBoundary> boundaries;  // trackCount - 1, in recording order
  // Where each track ends, in frames: the boundaries, then the end of the recording.
  std::vector<std::uint64_t> trackEnds;
  std::uint64_t frameCount = 0;  // frames analysed: the whole recording
  float floorDb = -144.0f;       // the side's noise floor (a low percentile of the level)
  float quietDb = -144.0f;       // the level below which the chosen gaps were looked for
};

// Short-term levels of a recording: the RMS of both channels in frames of kFrameFrames (20 ms),
// after a DC blocker, in dB relative to full scale. Fed piece by piece in recording order.
// One thread.
class ShortTermLevels {
 public:
  static constexpr std::uint32_t kFrameFrames = kCaptureFrameRate / 50;  // 20 ms
  static_assert(kCaptureFrameRate % 50 == 0, "a level frame is a whole number of frames");

  // Adds frameCount interleaved stereo 16-bit frames.
  void Add(const std::int16_t* frames, std::size_t frameCount);
  // The level of every complete frame and of the last, shorter one; the frames added so far.
  std::vector<float> Finish();
  std::uint64_t FrameCount() const { return m_frames; }

 private:
  std::vector<float> m_levels;
  double m_sum = 0.0;
  std::uint32_t m_fill = 0;
  std::uint64_t m_frames = 0;
  double m_inLeft = 0.0, m_inRight = 0.0, m_outLeft = 0.0, m_outRight = 0.0;
};

// The short-term levels of a recording's file and the frames they cover.
struct RecordingLevels {
  std::vector<float> levels;  // ShortTermLevels::Finish of the frames read
  std::uint64_t frameCount = 0;
};

// Chooses the trackCount - 1 best gaps of a side of a record (or a tape) given its short-term
// levels: the levels are smoothed with a running median (which removes the clicks and crackle
// of a worn surface), the side's noise floor is a low percentile of them, and quiet stretches
// are those below a level set just high enough above that floor to show enough of them. The
// stretches are ranked by length and depth (how far they lie below that level), the lead-in
// before the first music and the run-out after the last are never chosen, and each boundary goes
// to the middle of the deepest part of its stretch, so that a fade-out or a quiet start keeps
// its tail. When the side shows fewer quiet stretches than needed, the remaining boundaries go
// to the quietest moments of the music. Not real-time safe.
//
// Fails (E_INVALIDARG) when trackCount is outside 1 to kMaxTracks, or the recording is too short
// to hold that many tracks of at least kShortestTrackSeconds; `error` says why.
class GapFinder {
 public:
  static constexpr double kShortestTrackSeconds = 1.0;

  // S_OK for a number of tracks from 1 to kMaxTracks; E_INVALIDARG with `error` set for any other.
  static HRESULT CheckTrackCount(int trackCount, std::string* error);
  static HRESULT FromLevels(const std::vector<float>& levels, std::uint64_t frameCount,
                            int trackCount, GapChoice* choice, std::string* error);
  // From interleaved 16-bit stereo frames in memory.
  static HRESULT FromSamples(const std::int16_t* frames, std::uint64_t frameCount, int trackCount,
                             GapChoice* choice, std::string* error);
  // From a WAV file in the capture format (16-bit stereo, 44100 Hz), read through CWaveReader.
  // A file it cannot open or read, or one in another format, fails (E_FAIL) with the reason.
  // Only the first `frameLimit` frames count when the file holds more: the part the tracks are
  // cut from, where what follows is left out of them.
  static HRESULT FromFile(const std::string& path, int trackCount, GapChoice* choice,
                          std::string* error, std::uint64_t frameLimit = UINT64_MAX);
  // The levels FromFile chooses from: the file read as FromFile reads it, failing the same way.
  // Reads a second of audio at a time; when `stop` is given and turns true, it ends before the
  // next second with E_PENDING.
  static HRESULT LevelsOfFile(const std::string& path, RecordingLevels* levels, std::string* error,
                              std::uint64_t frameLimit = UINT64_MAX,
                              const std::atomic<bool>* stop = nullptr);
};

}  // namespace orlaquin

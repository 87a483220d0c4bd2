// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/wave_format.h"

namespace orlaquin {

// A stretch of the level history while it is analysed: quiet or sound, in seconds.
struct LevelSegment {
  static constexpr int kSound = 0;
  static constexpr int kQuiet = 1;

  int kind;
  float start;
  float length;
};

// One track found by the analysis, in recording order.
struct TrackSpan {
  float start;              // seconds
  float length;             // seconds
  std::int32_t startFrame;  // start * rate, truncated toward zero
  std::int32_t frameCount;  // length * rate, truncated toward zero
};

// Where each track found ends: (startFrame + frameCount) frames into the recording.
std::vector<std::uint64_t> TrackEnds(const std::vector<TrackSpan>& tracks);

// Finds the tracks of a recording from the level of every half second in a band around 500 Hz,
// and asks for the recording to stop after more than a minute of quiet.
// Init and Analyse run on the user-interface thread, ProcessBlock on the capture thread, never at
// the same time (the capture thread has not started or has ended); ProcessBlock and
// AddWindowLevel are real-time safe (no lock, no I/O, no allocation while the history stays
// within the capacity reserved by Init).
class TrackSplitDetector {
 public:
  // Band-pass coefficients in fixed point, 8192 meaning 1.0.
  struct BandPass {
    std::int32_t b0;
    std::int32_t b1;
    std::int32_t b2;
    std::int32_t a1;
    std::int32_t a2;
  };

  TrackSplitDetector() = default;

  // Prepares for a recording at the given rate whose tracks go to list (which may be null: then
  // Analyse produces nothing). Allocates the window and reserves the level history; the history
  // starts empty. A rate for which the 500 Hz band cannot be built (at most 1150 Hz, or not a
  // number) leaves the detector idle: ProcessBlock then ignores every block.
  void Init(float rate, std::vector<TrackSpan>* list);

  // Measures frameCount interleaved stereo frames; true when the automatic stop is due.
  // Real-time safe while the history stays within its reserve: the levels of the longest
  // recording a WAV file can hold.
  bool ProcessBlock(const std::int16_t* frames, std::size_t frameCount);

  // Records the level of one completed window and updates the automatic stop; true when the
  // stop is due. ProcessBlock calls it for every window; an analysis can also be fed directly.
  // Real-time safe while the history stays within its reserve.
  bool AddWindowLevel(float level);

  // Turns the level history into tracks appended to the list and empties the history. Not
  // real-time safe (allocates).
  void Analyse();

  const std::vector<float>& Levels() const { return m_levels; }
  std::int32_t WindowLength() const { return m_windowLength; }
  const BandPass& Filter() const { return m_filter; }

 private:
  void CompleteWindow(bool* stopDue);

  std::int32_t m_windowLength = 0;
  std::vector<std::int32_t> m_window;
  BandPass m_filter{};
  std::int32_t m_x1 = 0;
  std::int32_t m_x2 = 0;
  std::int32_t m_y1 = 0;
  std::int32_t m_y2 = 0;
  std::int32_t m_count = 0;
  float m_rate = 0.0f;
  std::int32_t m_sum = 0;
  float m_maximum = 0.0f;
  float m_minimum = 9999999.0f;
  std::vector<float> m_levels;
  std::vector<TrackSpan>* m_tracks = nullptr;
  float m_quietSeconds = 0.0f;
  float m_loudSeconds = 0.0f;
};

}  // namespace orlaquin

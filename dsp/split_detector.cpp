// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/split_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio/wave_writer.h"

namespace orlaquin {

namespace {

// Every level of the longest recording a WAV file can hold (the writer stops there) fits
// without growing the history on the capture thread: a level per half second of the capture
// format, rounded up.
constexpr std::uint64_t kWindowBytes = kCaptureBytesPerSecond / 2;
constexpr std::size_t kReservedLevels =
    static_cast<std::size_t>((CWaveWriter::kMaxDataBytes + kWindowBytes - 1) / kWindowBytes);

constexpr float kWindowSeconds = 0.5f;
constexpr float kLongSoundSeconds = 45.0f;
constexpr float kShortestGapSeconds = 1.5f;
// Sound shorter than this between gaps is noise, not a track.
constexpr float kShortestSoundSeconds = 10.0f;
constexpr float kRunOutSeconds = 5.0f;

// The arithmetic of the band-pass is 32-bit two's complement. Done in 64 bits and wrapped here,
// it gives the same results without signed overflow.
inline std::int32_t Wrap32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Seconds in whole frames, truncated toward zero. The product of two floats is exact in double.
std::int32_t SecondsToFrames(float seconds, float rate) {
  const double frames = std::trunc(static_cast<double>(seconds) * static_cast<double>(rate));
  if (frames >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (frames <= 0.0) return 0;
  return static_cast<std::int32_t>(frames);
}

void SetLengths(std::vector<LevelSegment>& segments, float total) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const float end = i + 1 < segments.size() ? segments[i + 1].start : total;
    segments[i].length = end - segments[i].start;
  }
}

// Joins neighbours of the same kind; the earlier one keeps its start and covers both.
void Merge(std::vector<LevelSegment>& segments, float total) {
  SetLengths(segments, total);
  auto last =
      std::unique(segments.begin(), segments.end(),
                  [](const LevelSegment& a, const LevelSegment& b) { return a.kind == b.kind; });
  segments.erase(last, segments.end());
  SetLengths(segments, total);
}

void RemoveShorter(std::vector<LevelSegment>& segments, int kind, float shortest) {
  std::erase_if(segments,
                [&](const LevelSegment& s) { return s.kind == kind && s.length < shortest; });
}

}  // namespace

void TrackSplitDetector::Init(float rate, std::vector<TrackSpan>* list) {
  m_rate = rate;
  m_tracks = list;
  m_count = 0;
  m_sum = 0;
  m_maximum = 0.0f;
  m_minimum = 9999999.0f;
  m_x1 = m_x2 = m_y1 = m_y2 = 0;
  m_quietSeconds = 0.0f;
  m_loudSeconds = 0.0f;
  m_levels.clear();
  m_levels.reserve(kReservedLevels);

  // Above 1150 Hz the band up to 575 Hz lies below half the rate; the upper bound keeps the
  // window a sensible size.
  if (!(rate > 1150.0f && rate <= 1.0e6f)) {
    m_windowLength = 0;
    m_window = {};
    m_filter = {};
    return;
  }
  m_windowLength = static_cast<std::int32_t>(std::round(static_cast<double>(rate * 0.5f)));
  m_window.assign(static_cast<std::size_t>(m_windowLength), 0);

  const double r = rate;
  const double c = 1.0 / std::tan(std::numbers::pi * 150.0 / r);
  const double d = 2.0 * std::cos(2.0 * std::numbers::pi * 500.0 / r);
  const double g = 1.0 / (1.0 + c);
  m_filter.b0 = static_cast<std::int32_t>(g * 16384.0);
  m_filter.b1 = 0;
  m_filter.b2 = -m_filter.b0;
  m_filter.a1 = static_cast<std::int32_t>(-c * d * g * 8192.0);
  m_filter.a2 = static_cast<std::int32_t>((c - 1.0) * g * 8192.0);
}

bool TrackSplitDetector::ProcessBlock(const std::int16_t* frames, std::size_t frameCount) {
  bool stopDue = false;
  if (m_windowLength == 0) return false;
  const std::int64_t b0 = m_filter.b0;
  const std::int64_t b1 = m_filter.b1;
  const std::int64_t b2 = m_filter.b2;
  const std::int64_t a1 = m_filter.a1;
  const std::int64_t a2 = m_filter.a2;
  std::int32_t x1 = m_x1;
  std::int32_t x2 = m_x2;
  std::int32_t y1 = m_y1;
  std::int32_t y2 = m_y2;
  std::int32_t* window = m_window.data();
  // The window's length, count and sum live in locals while the loop runs: as members they would
  // be reloaded (and stored) for every frame, since the window's stores might alias them.
  const std::int32_t windowLength = m_windowLength;
  std::int32_t count = m_count;
  std::int32_t sum = m_sum;
  for (std::size_t i = 0; i < frameCount; ++i) {
    const std::int32_t left = frames[2 * i];
    const std::int32_t right = frames[2 * i + 1];
    const std::int32_t m = (left + right) >> 1;
    // Whole numbers: the order of the terms changes nothing, so the last output comes last.
    const std::int32_t y = Wrap32(b0 * m + b1 * x1 + b2 * x2 - a2 * y2 - a1 * y1) >> 13;
    x2 = x1;
    x1 = m;
    y2 = y1;
    y1 = y;
    sum = Wrap32(static_cast<std::int64_t>(sum) + y);
    window[count++] = y;
    if (count == windowLength) {
      m_sum = sum;
      CompleteWindow(&stopDue);
      count = 0;
      sum = 0;
    }
  }
  m_count = count;
  m_sum = sum;
  m_x1 = x1;
  m_x2 = x2;
  m_y1 = y1;
  m_y2 = y2;
  return stopDue;
}

void TrackSplitDetector::CompleteWindow(bool* stopDue) {
  const float n = static_cast<float>(m_windowLength);
  const float mean = static_cast<float>(m_sum) / n;
  // Accumulated one term at a time in single precision: the order is part of the result.
  float deviation = 0.0f;
  for (std::int32_t i = 0; i < m_windowLength; ++i) {
    deviation += std::fabs(static_cast<float>(m_window[i]) - mean);
  }
  if (AddWindowLevel(deviation / n)) *stopDue = true;
  m_count = 0;
  m_sum = 0;
}

bool TrackSplitDetector::AddWindowLevel(float level) {
  if (level > m_maximum) m_maximum = level;
  if (level < m_minimum) m_minimum = level;
  m_levels.push_back(level);

  // Until some window has reached 500 every window counts as quiet, so that a long silence
  // before the music also ends the recording.
  const float quietThreshold = m_maximum < 500.0f ? m_maximum + 1.0f : 100.0f;
  if (level < quietThreshold) {
    m_quietSeconds += kWindowSeconds;
    m_loudSeconds = 0.0f;
    return m_quietSeconds > 60.0f;
  }
  m_loudSeconds += kWindowSeconds;
  if (m_loudSeconds > 10.0f) m_quietSeconds = 0.0f;
  return false;
}

void TrackSplitDetector::Analyse() {
  if (m_tracks == nullptr || m_levels.empty()) return;
  const float total = static_cast<float>(m_levels.size()) * kWindowSeconds;
  const float threshold =
      (m_minimum > 15.0f && m_maximum / m_minimum > 40.0f) ? m_minimum * 4.0f : 50.0f;

  std::vector<LevelSegment> segments;
  segments.push_back({LevelSegment::kQuiet, 0.0f, 0.0f});
  float t = 0.0f;
  for (const float level : m_levels) {
    const int kind = level > threshold ? LevelSegment::kSound : LevelSegment::kQuiet;
    if (kind != segments.back().kind) {
      segments.back().length = t - segments.back().start;
      segments.push_back({kind, t, 0.0f});
    }
    t += kWindowSeconds;
  }
  segments.back().length = t - segments.back().start;
  m_levels.clear();

  // Lead-in: anything before the first long piece of music joins the first track.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].kind == LevelSegment::kSound && segments[i].length > kLongSoundSeconds) {
      for (std::size_t j = 0; j < i; ++j) segments[j].kind = LevelSegment::kQuiet;
      break;
    }
  }
  Merge(segments, total);

  // Run-out: anything after the last stretch of sound long enough to be a track (a short last
  // song included) is not part of one.
  for (std::size_t i = segments.size(); i-- > 0;) {
    if (segments[i].kind == LevelSegment::kSound && segments[i].length >= kShortestSoundSeconds) {
      for (std::size_t j = i + 1; j < segments.size(); ++j) segments[j].kind = LevelSegment::kQuiet;
      break;
    }
  }
  Merge(segments, total);

  RemoveShorter(segments, LevelSegment::kQuiet, kShortestGapSeconds);
  Merge(segments, total);
  RemoveShorter(segments, LevelSegment::kSound, kShortestSoundSeconds);
  Merge(segments, total);

  float cut = 0.0f;
  std::int32_t cutFrame = 0;
  bool pending = true;
  auto closeTrack = [&](float end) {
    m_tracks->push_back({cut, end - cut, cutFrame, SecondsToFrames(end - cut, m_rate)});
  };
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const LevelSegment& previous = segments[i - 1];
    const LevelSegment& current = segments[i];
    if (previous.kind == LevelSegment::kQuiet && current.kind == LevelSegment::kSound) {
      pending = true;
    } else if (previous.kind == LevelSegment::kSound && current.kind == LevelSegment::kQuiet) {
      if (i + 1 < segments.size()) {
        // Cut in the middle of the gap.
        const float middle = current.start + current.length / 2.0f;
        closeTrack(middle);
        cut = middle;
        cutFrame = SecondsToFrames(middle, m_rate);
      } else {
        closeTrack(current.start + std::min(current.length, kRunOutSeconds));
      }
      pending = false;
    }
  }
  if (pending) closeTrack(total);
}

std::vector<std::uint64_t> TrackEnds(const std::vector<TrackSpan>& tracks) {
  std::vector<std::uint64_t> ends;
  ends.reserve(tracks.size());
  for (const TrackSpan& span : tracks) {
    ends.push_back(static_cast<std::uint64_t>(std::int64_t{span.startFrame} + span.frameCount));
  }
  return ends;
}

}  // namespace orlaquin

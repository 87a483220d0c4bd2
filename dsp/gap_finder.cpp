// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/gap_finder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "audio/wave_format.h"
#include "audio/wave_reader.h"

namespace orlaquin {

namespace {

constexpr double kFrameSeconds =
    static_cast<double>(ShortTermLevels::kFrameFrames) / kCaptureFrameRate;
constexpr float kSilenceDb = -120.0f;

// The running median spans about 0.6 s: clicks and crackle touch fewer than half of its frames
// up to some twenty clicks a second, while a gap of a second keeps its middle.
constexpr std::size_t kMedianFrames = 31;
// The noise floor: this share of the side's frames is quieter.
constexpr double kFloorPercentile = 0.03;
// Quiet stretches are looked for below floor + D, D rising from the first step by one dB until
// enough of them show; they are then ranked below a level kRankMarginDb higher, so that each
// chosen stretch has some depth and its whole extent (fade tails included) counts.
constexpr float kFirstStepDb = 3.0f;
constexpr float kStepDb = 1.0f;
constexpr float kRankMarginDb = 3.0f;
// Louder bits shorter than this inside a quiet stretch (a thump, a burst of crackle) do not
// split it; louder runs at least kMusicSeconds long are music, and only stretches between the
// first and the last of them are gaps (the lead-in and the run-out are not).
constexpr double kBridgeSeconds = 1.0;
constexpr double kMusicSeconds = 2.0;
constexpr double kShortestGapSeconds = 0.5;
// The deepest part of a stretch: its frames within this of its quietest level.
constexpr float kCoreDb = 1.5f;

std::size_t SecondsToLevelFrames(double seconds) {
  return static_cast<std::size_t>(std::lround(seconds / kFrameSeconds));
}

std::vector<float> RunningMedian(const std::vector<float>& levels) {
  std::vector<float> smoothed(levels.size());
  std::vector<float> window;
  window.reserve(kMedianFrames);
  const std::size_t half = kMedianFrames / 2;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::size_t first = i >= half ? i - half : 0;
    const std::size_t last = std::min(levels.size(), i + half + 1);
    window.assign(levels.begin() + static_cast<std::ptrdiff_t>(first),
                  levels.begin() + static_cast<std::ptrdiff_t>(last));
    auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
    std::nth_element(window.begin(), middle, window.end());
    smoothed[i] = *middle;
  }
  return smoothed;
}

float Percentile(std::vector<float> values, double share) {
  if (values.empty()) return kSilenceDb;
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

// A stretch of level frames [first, end).
struct Span {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t Length() const { return end - first; }
};

// The runs of frames below `threshold` (quiet) and at or above it (loud), in order.
void SplitRuns(const std::vector<float>& levels, float threshold, std::vector<Span>* quiet,
               std::vector<Span>* loud) {
  for (std::size_t i = 0; i < levels.size();) {
    const bool isQuiet = levels[i] < threshold;
    std::size_t j = i;
    while (j < levels.size() && (levels[j] < threshold) == isQuiet) ++j;
    (isQuiet ? quiet : loud)->push_back({i, j});
    i = j;
  }
}

// The music at `threshold`: from the first louder run long enough to be music to the end of the
// last; the whole recording when there is none.
Span MusicSpan(const std::vector<Span>& loud, std::size_t levelCount) {
  const std::size_t music = SecondsToLevelFrames(kMusicSeconds);
  const auto isMusic = [&](const Span& s) { return s.Length() >= music; };
  const auto firstMusic = std::find_if(loud.begin(), loud.end(), isMusic);
  if (firstMusic == loud.end()) return {0, levelCount};
  return {firstMusic->first, std::find_if(loud.rbegin(), loud.rend(), isMusic)->end};
}

// The quiet stretches below `threshold` between the first and the last music, each joined across
// louder bits shorter than the bridge.
std::vector<Span> QuietSpans(const std::vector<float>& levels, float threshold) {
  const std::size_t bridge = SecondsToLevelFrames(kBridgeSeconds);
  std::vector<Span> quiet;
  std::vector<Span> loud;
  SplitRuns(levels, threshold, &quiet, &loud);
  // The music's first and last runs bound the gaps.
  const Span music = MusicSpan(loud, levels.size());
  std::vector<Span> joined;
  for (const Span& span : quiet) {
    if (span.first < music.first || span.end > music.end) continue;
    if (!joined.empty() && span.first - joined.back().end < bridge) {
      joined.back().end = span.end;
    } else {
      joined.push_back(span);
    }
  }
  const std::size_t shortest = SecondsToLevelFrames(kShortestGapSeconds);
  std::erase_if(joined, [&](const Span& s) { return s.Length() < shortest; });
  return joined;
}

// The middle of the longest run of frames within kCoreDb of the span's quietest level.
std::size_t DeepestMiddle(const std::vector<float>& levels, const Span& span) {
  const float lowest = *std::min_element(levels.begin() + static_cast<std::ptrdiff_t>(span.first),
                                         levels.begin() + static_cast<std::ptrdiff_t>(span.end));
  Span best{span.first, span.first};
  for (std::size_t i = span.first; i < span.end;) {
    if (levels[i] > lowest + kCoreDb) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < span.end && levels[j] <= lowest + kCoreDb) ++j;
    if (j - i > best.Length()) best = {i, j};
    i = j;
  }
  return best.first + best.Length() / 2;
}

float MedianLevel(const std::vector<float>& levels, const Span& span) {
  return Percentile(std::vector<float>(levels.begin() + static_cast<std::ptrdiff_t>(span.first),
                                       levels.begin() + static_cast<std::ptrdiff_t>(span.end)),
                    0.5);
}

// Length and depth: every frame counts by the square of how far it lies below the level,
// measured in the distance from that level down to the floor.
double Score(const std::vector<float>& levels, const Span& span, float threshold, float floor) {
  const double range = std::max(1.0f, threshold - floor);
  double score = 0.0;
  for (std::size_t i = span.first; i < span.end; ++i) {
    const double depth = std::clamp((threshold - levels[i]) / range, 0.0, 1.5);
    score += depth * depth;
  }
  return score * kFrameSeconds;
}

struct Candidate {
  std::size_t middle = 0;  // level frame of the boundary
  Span span;
  double score = 0.0;
};

std::uint64_t BoundaryFrame(std::size_t levelFrame, std::uint64_t frameCount) {
  const std::uint64_t frame =
      std::uint64_t{levelFrame} * ShortTermLevels::kFrameFrames + ShortTermLevels::kFrameFrames / 2;
  return std::min(frame, frameCount > 0 ? frameCount - 1 : 0);
}

}  // namespace

void ShortTermLevels::Add(const std::int16_t* frames, std::size_t frameCount) {
  // A DC blocker (about 35 Hz) per channel, so that an offset or rumble does not fill the gaps.
  constexpr double kPole = 0.995;
  for (std::size_t i = 0; i < frameCount; ++i) {
    const double left = frames[2 * i];
    const double right = frames[2 * i + 1];
    m_outLeft = left - m_inLeft + kPole * m_outLeft;
    m_outRight = right - m_inRight + kPole * m_outRight;
    m_inLeft = left;
    m_inRight = right;
    m_sum += m_outLeft * m_outLeft + m_outRight * m_outRight;
    if (++m_fill == kFrameFrames) {
      m_levels.push_back(static_cast<float>(
          std::max(10.0 * std::log10(m_sum / (2.0 * kFrameFrames * 32768.0 * 32768.0) + 1e-13),
                   static_cast<double>(kSilenceDb))));
      m_sum = 0.0;
      m_fill = 0;
    }
  }
  m_frames += frameCount;
}

std::vector<float> ShortTermLevels::Finish() {
  std::vector<float> levels = m_levels;
  if (m_fill > 0) {
    levels.push_back(static_cast<float>(
        std::max(10.0 * std::log10(m_sum / (2.0 * m_fill * 32768.0 * 32768.0) + 1e-13),
                 static_cast<double>(kSilenceDb))));
  }
  return levels;
}

HRESULT GapFinder::CheckTrackCount(int trackCount, std::string* error) {
  if (trackCount >= 1 && trackCount <= kMaxTracks) return S_OK;
  *error = "the number of tracks must be from 1 to " + std::to_string(kMaxTracks) + ", not " +
           std::to_string(trackCount);
  return E_INVALIDARG;
}

HRESULT GapFinder::FromLevels(const std::vector<float>& rawLevels, std::uint64_t frameCount,
                              int trackCount, GapChoice* choice, std::string* error) {
  *choice = GapChoice{};
  choice->frameCount = frameCount;
  if (Failed(CheckTrackCount(trackCount, error))) return E_INVALIDARG;
  const auto shortestTrack = static_cast<std::uint64_t>(kShortestTrackSeconds * kCaptureFrameRate);
  if (frameCount < shortestTrack * static_cast<std::uint64_t>(trackCount) || rawLevels.empty()) {
    *error = "the recording (" + std::to_string(frameCount / kCaptureFrameRate) +
             " s) is too short for " + std::to_string(trackCount) + " tracks of at least " +
             std::to_string(static_cast<int>(kShortestTrackSeconds)) + " s";
    return E_INVALIDARG;
  }

  const std::vector<float> levels = RunningMedian(rawLevels);
  const float floor = Percentile(levels, kFloorPercentile);
  const float loudest = *std::max_element(levels.begin(), levels.end());
  choice->floorDb = floor;
  const std::size_t wanted = static_cast<std::size_t>(trackCount - 1);

  // Where the music is, seen at the lowest level the gaps are looked for below: the widest span
  // of music there is. Above that level there may be too little left to tell the music from the
  // lead-in and the run-out, which no boundary may go into, also when the side shows fewer gaps
  // than tracks (the quietest moments of a short side lie in its run-out).
  std::vector<Span> quietRuns;
  std::vector<Span> loudRuns;
  SplitRuns(levels, floor + kFirstStepDb, &quietRuns, &loudRuns);
  const Span music = MusicSpan(loudRuns, levels.size());
  const std::uint64_t musicFirst = std::min<std::uint64_t>(
      std::uint64_t{music.first} * ShortTermLevels::kFrameFrames, frameCount);
  const std::uint64_t musicEnd =
      std::min<std::uint64_t>(std::uint64_t{music.end} * ShortTermLevels::kFrameFrames, frameCount);

  std::vector<Candidate> candidates;
  if (wanted > 0) {
    // The lowest level that shows enough quiet stretches (or the loudest there is).
    float step = kFirstStepDb;
    while (floor + step < loudest && QuietSpans(levels, floor + step).size() < wanted) {
      step += kStepDb;
    }
    const float threshold = floor + step + kRankMarginDb;
    choice->quietDb = threshold;
    for (const Span& span : QuietSpans(levels, threshold)) {
      candidates.push_back(
          {DeepestMiddle(levels, span), span, Score(levels, span, threshold, floor)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  }

  // The best candidates inside the music, each track at least the shortest length: the first
  // holds at least that much of the music, and so does the last, the run-out after it.
  const auto shortest = static_cast<std::uint64_t>(kShortestTrackSeconds * kCaptureFrameRate);
  std::vector<Candidate> chosen;
  const auto fits = [&](std::size_t middle) {
    const std::uint64_t frame = BoundaryFrame(middle, frameCount);
    if (frame < musicFirst + shortest || frame + shortest > musicEnd) return false;
    return std::none_of(chosen.begin(), chosen.end(), [&](const Candidate& c) {
      const std::uint64_t other = BoundaryFrame(c.middle, frameCount);
      return (other > frame ? other - frame : frame - other) < shortest;
    });
  };
  for (const Candidate& candidate : candidates) {
    if (chosen.size() == wanted) break;
    if (fits(candidate.middle)) chosen.push_back(candidate);
  }
  if (chosen.size() < wanted) {
    // Fewer gaps than tracks: the quietest moments of the music take the rest.
    std::vector<std::size_t> order(music.Length());
    std::iota(order.begin(), order.end(), music.first);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return levels[a] < levels[b]; });
    for (std::size_t frame : order) {
      if (chosen.size() == wanted) break;
      if (!fits(frame)) continue;
      Span span{frame, frame + 1};
      while (span.first > 0 && levels[span.first - 1] <= levels[frame] + kCoreDb) --span.first;
      while (span.end < levels.size() && levels[span.end] <= levels[frame] + kCoreDb) ++span.end;
      chosen.push_back({frame, span, 0.0});
    }
  }
  std::vector<std::uint64_t> frames;
  for (const Candidate& c : chosen) frames.push_back(BoundaryFrame(c.middle, frameCount));
  if (chosen.size() < wanted) {
    // The quietest moments taken one by one can leave no room for the last few, where tracks of
    // equal length still fit into the music: the music is then cut into those.
    if (musicEnd - musicFirst < shortest * static_cast<std::uint64_t>(trackCount)) {
      *error = "the music (" + std::to_string((musicEnd - musicFirst) / kCaptureFrameRate) +
               " s) is too short for " + std::to_string(trackCount) + " tracks of at least " +
               std::to_string(static_cast<int>(kShortestTrackSeconds)) + " s";
      return E_INVALIDARG;
    }
    chosen.clear();
    frames.clear();
    for (std::size_t i = 1; i <= wanted; ++i) {
      const std::uint64_t frame =
          musicFirst + (musicEnd - musicFirst) * i / static_cast<std::uint64_t>(trackCount);
      const auto middle = static_cast<std::size_t>(
          std::min<std::uint64_t>(frame / ShortTermLevels::kFrameFrames, levels.size() - 1));
      chosen.push_back({middle, {middle, middle + 1}, 0.0});
      frames.push_back(frame);
    }
  }

  std::vector<std::size_t> order(chosen.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return frames[a] < frames[b]; });
  for (const std::size_t index : order) {
    const Candidate& c = chosen[index];
    GapBoundary boundary;
    boundary.frame = frames[index];
    boundary.stretch.startFrame = std::min<std::uint64_t>(
        std::uint64_t{c.span.first} * ShortTermLevels::kFrameFrames, frameCount);
    const std::uint64_t end = std::min<std::uint64_t>(
        std::uint64_t{c.span.end} * ShortTermLevels::kFrameFrames, frameCount);
    boundary.stretch.frameCount = end - boundary.stretch.startFrame;
    boundary.stretch.levelDb = MedianLevel(levels, c.span);
    choice->boundaries.push_back(boundary);
    choice->trackEnds.push_back(boundary.frame);
  }
  choice->trackEnds.push_back(frameCount);
  return S_OK;
}

HRESULT GapFinder::FromSamples(const std::int16_t* frames, std::uint64_t frameCount, int trackCount,
                               GapChoice* choice, std::string* error) {
  ShortTermLevels levels;
  levels.Add(frames, static_cast<std::size_t>(frameCount));
  return FromLevels(levels.Finish(), frameCount, trackCount, choice, error);
}

HRESULT GapFinder::FromFile(const std::string& path, int trackCount, GapChoice* choice,
                            std::string* error, std::uint64_t frameLimit) {
  *choice = GapChoice{};
  if (Failed(CheckTrackCount(trackCount, error))) return E_INVALIDARG;
  RecordingLevels levels;
  const HRESULT read = LevelsOfFile(path, &levels, error, frameLimit);
  if (Failed(read)) return read;
  return FromLevels(levels.levels, levels.frameCount, trackCount, choice, error);
}

HRESULT GapFinder::LevelsOfFile(const std::string& path, RecordingLevels* levels,
                                std::string* error, std::uint64_t frameLimit,
                                const std::atomic<bool>* stop) {
  *levels = RecordingLevels{};
  CWaveReader reader;
  WAVEFORMATEX format{};
  std::uint64_t dataBytes = 0;
  if (Failed(reader.Open(path))) {
    const std::string why = reader.OpenFailure();
    *error = "cannot read " + path + (why.empty() ? std::string() : ": " + why);
    return E_FAIL;
  }
  if (Failed(reader.GetFormat(&format)) || Failed(reader.GetDataLength(&dataBytes))) {
    *error = "cannot read the format of " + path;
    return E_FAIL;
  }
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels != kCaptureChannels ||
      format.nSamplesPerSec != kCaptureFrameRate || format.wBitsPerSample != 16 ||
      format.nBlockAlign != kCaptureFrameBytes) {
    *error = path + " is not 16-bit stereo PCM at 44100 Hz";
    return E_FAIL;
  }
  const std::uint64_t frameCount = std::min(dataBytes / kCaptureFrameBytes, frameLimit);
  ShortTermLevels shortTerm;
  std::vector<std::int16_t> piece(std::size_t{kCaptureFrameRate} * kCaptureChannels);
  for (std::uint64_t frame = 0; frame < frameCount;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      *error = "the reading of " + path + " was stopped";
      return E_PENDING;
    }
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kCaptureFrameRate, frameCount - frame));
    if (Failed(reader.ReadAt(piece.data(), static_cast<std::int64_t>(frame * kCaptureFrameBytes),
                             static_cast<std::int32_t>(count * kCaptureFrameBytes)))) {
      *error = "cannot read the audio of " + path;
      return E_FAIL;
    }
    shortTerm.Add(piece.data(), count);
    frame += count;
  }
  levels->levels = shortTerm.Finish();
  levels->frameCount = frameCount;
  return S_OK;
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/track_gaps.h"

#include <QJsonObject>
#include <QString>

#include "audio/wave_format.h"
#include "tools/cli/console.h"

namespace orlaquin::cli {
namespace {

// Frames to seconds at the capture rate: 44100 frames are 1.0 s, 22050 are 0.5 s.
double Seconds(std::uint64_t frames) {
  return static_cast<double>(frames) / static_cast<double>(kCaptureFrameRate);
}

}  // namespace

GapChoice ChooseTrackGaps(const std::vector<float>& levels, std::uint64_t frameCount,
                          int trackCount) {
  GapChoice choice;
  std::string error;
  // The gap finder's own error text is passed on behind the track count asked for.
  if (Failed(GapFinder::FromLevels(levels, frameCount, trackCount, &choice, &error))) {
    throw CliError(QStringLiteral("cannot cut into %1 tracks: %2")
                       .arg(trackCount)
                       .arg(QString::fromStdString(error)));
  }
  return choice;
}

QJsonArray TrackSpansJson(const GapChoice& choice) {
  QJsonArray tracks;
  // Each end in trackEnds is a frame count from the start of the recording, so each track starts
  // where the one before ended: ends {100, 250} give spans start 0 length 100 and start 100 length
  // 150.
  std::uint64_t start = 0;
  for (const std::uint64_t end : choice.trackEnds) {
    tracks.append(QJsonObject{{QStringLiteral("start"), Seconds(start)},
                              {QStringLiteral("length"), Seconds(end - start)},
                              {QStringLiteral("startFrame"), static_cast<qint64>(start)},
                              {QStringLiteral("lengthFrames"), static_cast<qint64>(end - start)}});
    start = end;
  }
  return tracks;
}

QJsonArray SplitPositionsJson(const std::vector<std::uint64_t>& trackEnds) {
  QJsonArray positions;
  for (const std::uint64_t end : trackEnds) {
    // Frame ends become byte offsets by the capture frame size: the end at frame 44100 is byte
    // 176400 at 4 bytes per frame.
    positions.append(static_cast<qint64>(end * kCaptureFrameBytes));
  }
  return positions;
}

QJsonArray GapsJson(const GapChoice& choice) {
  QJsonArray gaps;
  for (const GapBoundary& boundary : choice.boundaries) {
    const QuietStretch& quiet = boundary.stretch;
    // "position" is the same byte offset that splitPositions uses, so the two documents can be
    // matched; the quiet stretch is given in frames and in seconds.
    gaps.append(QJsonObject{
        {QStringLiteral("position"), static_cast<qint64>(boundary.frame * kCaptureFrameBytes)},
        {QStringLiteral("frame"), static_cast<qint64>(boundary.frame)},
        {QStringLiteral("seconds"), Seconds(boundary.frame)},
        {QStringLiteral("quietStartFrame"), static_cast<qint64>(quiet.startFrame)},
        {QStringLiteral("quietFrames"), static_cast<qint64>(quiet.frameCount)},
        {QStringLiteral("quietStart"), Seconds(quiet.startFrame)},
        {QStringLiteral("quietLength"), Seconds(quiet.frameCount)},
        {QStringLiteral("quietLevelDb"), static_cast<double>(quiet.levelDb)}});
  }
  return gaps;
}

}  // namespace orlaquin::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/source_mode.h"
#include "dsp/split_detector.h"
#include "recording/block_chain.h"

namespace orlaquin {
class CWaveProcessWriter;
}

namespace orlaquin::cli {

class ProgressBar;
class WavSource;

struct ChainSettings {
  SourceMode source = SourceMode::Flat;
  float gainDb = 0.0f;
  bool autoSplit = false;  // the split detector runs (and may end the recording by itself)
  bool gapLevels = false;  // the gap finder's short-term levels are measured (ChainRun::gapLevels)
};

// What one run of a recording through the block chain gave.
struct ChainRun {
  std::vector<float> levels;      // the detector's level of every half second, before analysis
  std::vector<TrackSpan> tracks;  // the detector's analysis; empty without automatic splitting
  std::vector<float> gapLevels;   // ShortTermLevels of the delivered audio, with gapLevels
  std::uint64_t framesProcessed = 0;
  std::uint64_t bytesWritten = 0;  // to the writer; 0 without one
  float peakDb = -120.0f;          // from the meter's histogram of the recorded audio
  float floorDb = -24.0f;
  BlockChainStatus status;  // why the chain stopped recording by itself, if it did
};

// The longest recording a WAV file can hold, in whole frames of the capture format.
std::uint64_t LargestWavFrames();

// "longer than a WAV file can hold (at most H:MM:SS of 16-bit stereo at 44100 Hz)": the one
// wording of the error of `process` and `record` at that limit.
QString LongerThanWavText();

// H:MM:SS of `frames` capture frames, the seconds truncated.
QString FramesClock(std::uint64_t frames);

// Runs every frame of `source` through the capture block chain (gain, equalisation, the file
// when `writer` is given, metering, the split detector with automatic splitting; no monitor),
// recording from the first frame as a capture that was started before the music. Like a live
// recording, it ends early when the chain stops recording by itself: the detector's stop after
// a minute of quiet, a write error, or the file's size limit (the caller reports the last two).
// Ctrl-C is a CliError.
ChainRun RunChain(WavSource& source, const ChainSettings& settings, CWaveProcessWriter* writer,
                  ProgressBar& progress);

// The meter's histogram levels (peak and floor in dB) of a finished capture-format recording,
// given as the files it was cut into (in order), measured as the chain measures while
// recording. A CliError when one cannot be read.
void MeasureRecording(const std::vector<std::string>& paths, float* peakDb, float* floorDb);

}  // namespace orlaquin::cli

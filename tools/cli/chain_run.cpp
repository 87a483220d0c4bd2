// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/chain_run.h"

#include <QString>
#include <cmath>

#include "audio/pcm_convert.h"
#include "audio/wave_format.h"
#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "dsp/gap_finder.h"
#include "dsp/peak_meter.h"
#include "recording/chain_pipeline.h"
#include "tools/cli/console.h"
#include "tools/cli/wav_source.h"

namespace orlaquin::cli {
namespace {

// One decimal for messages. Example: 75.26 gives "75.3".
QString Seconds(double seconds) { return QString::number(seconds, 'f', 1); }

}  // namespace

// Integer division keeps whole frames only. Example: with 4-byte frames, a limit of 10 bytes gives
// 2 frames.
std::uint64_t LargestWavFrames() { return CWaveWriter::kMaxDataBytes / kCaptureFrameBytes; }

QString LongerThanWavText() {
  return QStringLiteral("longer than a WAV file can hold (at most %1 of 16-bit stereo at %2 Hz)")
      .arg(FramesClock(LargestWavFrames()))
      .arg(kCaptureFrameRate);
}

// Seconds are truncated and hours are neither padded nor wrapped. Example: 3725 ×
// kCaptureFrameRate frames give 3725 s, shown as "1:02:05".
QString FramesClock(std::uint64_t frames) {
  const std::uint64_t seconds = frames / kCaptureFrameRate;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ChainRun RunChain(WavSource& source, const ChainSettings& settings, CWaveProcessWriter* writer,
                  ProgressBar& progress) {
  PeakMeter meter;
  TrackSplitDetector detector;
  ChainRun run;
  std::vector<TrackSpan> trackList;

  // The null stage means no monitor. The writer may also be null, in which case nothing is written
  // and bytesWritten stays 0.
  BlockChain chain(BlockChainStages{writer, &meter, nullptr, &detector});
  chain.SetSourceMode(settings.source);
  // Converts dB to a linear factor. Example: -6 dB gives 10^(-0.3) ≈ 0.501.
  chain.SetGain(std::pow(10.0f, settings.gainDb / 20.0f));
  // The detector is only initialised with automatic splitting. It is handed trackList, which is
  // read back after Analyse.
  if (settings.autoSplit) detector.Init(static_cast<float>(kCaptureFrameRate), &trackList);
  chain.SetAutoSplit(settings.autoSplit);
  // Recording is switched on before the first frame, so the whole input is captured from its
  // start.
  chain.SetRecording(true);

  // Reading and shaping run a few seconds ahead on a second core; the rest of the chain follows
  // here, piece by piece, with the same bytes as one thread would give.
  if (Interrupted()) throw CliError(QStringLiteral("interrupted"), kExitInterrupted);
  // Kept as a double for the progress fraction. An empty source reports 1.0 instead of dividing by
  // zero.
  const double total = static_cast<double>(source.FrameCount());
  ShortTermLevels gapLevels;
  ChainPieceSeen seen;
  if (settings.gapLevels) {
    // The callback is installed only when gap levels are wanted; otherwise an empty ChainPieceSeen
    // is passed.
    seen = [&](const std::int16_t* samples, std::uint32_t frames) {
      gapLevels.Add(samples, frames);
    };
  }
  RunChainPipelined(
      chain, [&](std::int16_t* out, std::uint32_t frames) { return source.Read(out, frames); },
      [&](std::uint32_t frames) {
        run.framesProcessed += frames;
        progress.Update(total > 0 ? static_cast<double>(run.framesProcessed) / total : 1.0);
        // Ctrl-C is checked after each delivered piece and ends the run with exit code 130.
        if (Interrupted()) throw CliError(QStringLiteral("interrupted"), kExitInterrupted);
      },
      seen);
  progress.Update(1.0);
  if (settings.gapLevels) run.gapLevels = gapLevels.Finish();

  run.status = chain.Status();
  if (writer != nullptr) writer->GetBytesWritten(&run.bytesWritten);
  meter.GetHistogramLevels(&run.peakDb, &run.floorDb);
  if (settings.autoSplit) {
    // The levels are copied before Analyse so they are those from before analysis. The track list
    // is copied after it, since Analyse is what produces it.
    run.levels = detector.Levels();
    detector.Analyse();
    run.tracks = trackList;
  }

  const double seconds = static_cast<double>(run.framesProcessed) / kCaptureFrameRate;
  // Only the detector's early stop is reported here; the other stop reasons are left to the caller
  // through run.status.
  if (run.status.stop == RecordingStop::Detector && run.framesProcessed < source.FrameCount()) {
    Message(QStringLiteral("the recording ended by itself at %1 s after more than a minute of "
                           "quiet, as a live recording would; the rest of the input is left out")
                .arg(Seconds(seconds)));
  }
  if (source.NotANumberSamples() != 0) {
    Message(QStringLiteral("%1 sample(s) of the input are no number (NaN) and are taken as silence")
                .arg(source.NotANumberSamples()));
  }
  if (source.TrailingBytes() != 0) {
    Message(QStringLiteral("the last %1 byte(s) of the input make no whole frame and are left out")
                .arg(source.TrailingBytes()));
  }
  return run;
}

// Input bytes fill a buffer of exactly kPieceBytes that carries over from one file to the next.
// Pieces therefore fall where they would in the uncut recording. Example: if the first file holds
// 1.5 pieces, the second piece takes its last half and the first half of the next file.
void MeasureRecording(const std::vector<std::string>& paths, float* peakDb, float* floorDb) {
  const WAVEFORMATEX format = CaptureFormat();
  const WAVEFORMATEX working = FloatFormatFor(format);
  CPcmFmtConverter converter;
  converter.SetInputFormat(&format);
  converter.SetOutputFormat(&working);

  PeakMeter meter;
  std::vector<std::uint8_t> bytes(BlockChain::kPieceBytes);
  // Holds one float per sample of a full piece.
  std::vector<float> floats(bytes.size() / kCaptureSampleBytes);
  std::uint32_t filled = 0;
  const auto measure = [&] {
    const std::uint32_t frames =
        converter.Convert(bytes.data(), filled, floats.data(),
                          static_cast<std::uint32_t>(floats.size() * sizeof(float)));
    meter.Process(floats.data(), std::size_t{frames} * working.nBlockAlign, true);
    filled = 0;
  };
  // The files are one recording cut into pieces: measured in the same steps as the whole.
  for (const std::string& path : paths) {
    CWaveReader reader;
    std::uint64_t dataBytes = 0;
    WAVEFORMATEX fileFormat{};
    // A file whose frame size differs from the capture format is refused like an unreadable one.
    if (Failed(reader.Open(path)) || Failed(reader.GetFormat(&fileFormat)) ||
        Failed(reader.GetDataLength(&dataBytes)) || fileFormat.nBlockAlign != format.nBlockAlign) {
      throw CliError(QStringLiteral("cannot read the recording %1 back").arg(PathText(path)));
    }
    for (std::uint64_t position = 0; position < dataBytes;) {
      // Each read is bounded by the room left in the buffer and by the bytes left in the file.
      const auto count = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(bytes.size() - filled, dataBytes - position));
      if (Failed(reader.ReadAt(bytes.data() + filled, static_cast<std::int64_t>(position),
                               static_cast<std::int32_t>(count)))) {
        throw CliError(QStringLiteral("cannot read the recording %1 back").arg(PathText(path)));
      }
      filled += count;
      position += count;
      if (filled == bytes.size()) measure();
    }
  }
  // Measures the last, partial piece.
  if (filled > 0) measure();
  meter.GetHistogramLevels(peakDb, floorDb);
}

}  // namespace orlaquin::cli

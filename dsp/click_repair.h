// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlaquin {

// How the click repairer detects and repairs. The defaults are tuned on music at 44100 Hz.
struct ClickRepairSettings {
  // Detection: a linear predictor of this order is fitted on blocks of `blockLength` samples
  // that start every `hop` samples; each block judges the `hop` samples at its centre.
  int detectOrder = 24;
  int blockLength = 1024;
  int hop = 512;
  // A sample is a candidate when its prediction error exceeds this many robust deviations of the
  // block's error (1.4826 times the median magnitude), on its own channel...
  float threshold = 10.0f;
  // ...or when the two channels' errors together (root of the summed squares of both normalised
  // errors) exceed `jointThreshold` and its own exceeds `jointFloor`.
  float jointThreshold = 12.0f;
  float jointFloor = 5.0f;
  // ...or when the squares of its channel's normalised errors over `burstWindow` samples centred
  // on it (0: not looked at) sum to more than that many times `burstThreshold` squared and its
  // own exceeds `burstFloor`: a burst of noise in loud music, no one sample of which stands out.
  int burstWindow = 4;
  float burstThreshold = 6.0f;
  float burstFloor = 3.0f;
  // A run starts at the first sample of a cluster of candidates whose forward error exceeds this
  // many deviations, and ends at the last whose backward error does.
  float edgeThreshold = 10.0f;
  // Repair: least-squares interpolation under a predictor of this order, fitted on this many
  // good samples on each side of the run.
  int repairOrder = 40;
  int contextLength = 512;
  // The repair's model: white noise at this share of the context's power is added before the
  // fit, and the repaired samples are drawn towards silence with this weight (1: as a prior of
  // the context's power).
  double whiteNoise = 1e-9;
  double prior = 0.0;
  // Good samples added to each end of a detected run; runs this close are made one.
  int pad = 1;
  int mergeGap = 8;
  // Longer runs (2 ms) are left as they are.
  int maxRun = 88;
  // A repair is kept only when its interpolation lowers the summed squared prediction error
  // around the run by more than this many times the run's length, in units of the model's error
  // power: the interpolation of a stretch of good music lowers it by about the run's length.
  float acceptRatio = 6.0f;
  // ...and only when what the refined repair (below) takes away exceeds this many times the
  // squared error it is expected to make,
  float certainty = 10.0f;
  // ...or when the interpolation divides the summed squared prediction error around the run by
  // more than this: nothing but a click is that far from what the model expects. At the ends of
  // the recording (music on one side of the run only) this does not count, and the plain
  // interpolation must pass `certainty` as well.
  float certainRatio = 1e4f;
  // After a repair, a run grows (up to this many times) to the errors outside it that still
  // exceed this many of the model's deviations: the rest of a click the detection missed.
  int growRounds = 3;
  float growThreshold = 5.0f;
  int growGap = 6;  // samples: further from the run's end, an error belongs to something else
  // A click that decays smoothly goes on past where its errors stood out: where the decay fitted
  // to what the interpolation takes away still exceeds `tailPower` times the model's error
  // power at the run's end, the run goes on until it would not, by up to `tailGrow` samples (0:
  // never), or by `tailFlat` where no decay was seen (a flat fit tells nothing of how far it
  // goes on); not when it would go on above `tailVisible` times that power, which the errors
  // after the run would have shown. The last samples of that stretch that the repair would
  // change by no more than `tailKeep` of the model's deviations keep their values.
  int tailGrow = 8;
  int tailFlat = 2;
  double tailPower = 16.0;
  double tailVisible = 1600.0;
  double tailKeep = 2.0;
  // A repair whose errors stay above this many times the model's error power is not trusted.
  float residualLimit = 16.0f;
  // The repair is refined this many times (0: the plain interpolation) with each sample of the
  // run taken as music plus a click of its own power, the click's power decaying exponentially
  // from where it sets in, its onset, level and rate the likeliest for what the samples differ
  // from the last estimate by: where the click is strong the result is the interpolation, where
  // it has faded (a decaying tail, a weak click in loud music) the sample keeps most of its
  // value, which the interpolation alone would get more wrong than the click did.
  int refineRounds = 4;
  int refineOnset = 8;  // the click may set in up to this many samples after the run's start
  // There the interpolation's error is taken as large as interpolating stretches of good music
  // next to the run found it, from the model's own expectation up to this many times that.
  double errorScale = 16.0;
  // ...and this many times more again: over the run itself the interpolation misses by about
  // twice what the stretches next to it found (the model was fitted around them too).
  double errorMargin = 2.0;
  // A sample whose click is this many times above the interpolation's expected squared error is
  // left to the interpolation alone; one whose click is below that error divided by
  // `keepWeight` keeps exactly its value.
  double ignoreAbove = 100.0;
  double keepWeight = 100.0;
};

// What a repairer did so far.
struct ClickRepairStats {
  std::uint64_t frames = 0;           // frames that went through
  std::uint64_t runsRepaired = 0;     // runs of one channel replaced
  std::uint64_t samplesRepaired = 0;  // samples whose value was replaced (some may be equal)
  std::uint64_t runsTooLong = 0;      // longer than maxRun: left alone
  std::uint64_t runsRejected = 0;     // the model found no click there: left alone
};

// A run the repairer looked at and what became of it (the benchmark's diagnosis).
struct ClickRepairRun {
  enum class Outcome { Repaired, TooLong, NoFit, SmallGain, Uncertain, PoorFit };
  int channel = 0;
  std::int64_t first = 0;  // frames, inclusive
  std::int64_t last = 0;
  Outcome outcome = Outcome::Repaired;
};

// Finds and repairs clicks in 16-bit stereo audio (interleaved frames, left first), fed in
// pieces of any size. Detection fits an autoregressive model on short overlapping blocks of each
// channel and flags the samples whose forward or backward prediction error stands out against
// the block's median error, on each channel or on both together, alone or summed over a few
// samples; a run starts at the first sample whose forward error stands out and ends at the last
// whose backward error does. Each run
// (runs closer than the model's order are taken together) is replaced by the least-squares
// interpolation of the good samples around it under a model fitted there, refined with a
// decaying click so that samples where the click has faded keep most of their values, and kept
// only when that repair explains much more than the model's error; runs longer than maxRun are
// left as they are. Samples that are not replaced come out with exactly their bytes.
//
// The output lags the input by up to a few thousand frames; Finish gives the rest. The result
// depends only on the input and the settings, never on how the input was cut into pieces.
//
// Thread contract: one thread. Not real-time safe (allocates while its buffer grows).
class CClickRepairer {
 public:
  explicit CClickRepairer(const ClickRepairSettings& settings = {});

  // Appends `frameCount` frames and appends to `out` the frames that are final.
  void Push(const std::int16_t* frames, std::size_t frameCount, std::vector<std::int16_t>* out);
  // The input has ended: appends every frame not yet given.
  void Finish(std::vector<std::int16_t>* out);

  const ClickRepairStats& Stats() const { return m_stats; }
  // Notes every run looked at into `log` (null: none).
  void SetRunLog(std::vector<ClickRepairRun>* log) { m_log = log; }

 private:
  struct Span {
    std::int64_t first;  // absolute frames, inclusive
    std::int64_t last;
  };
  void ProcessBlocks(bool atEnd);
  void ProcessBlock(std::int64_t coreStart, std::int64_t coreEnd);
  void Interpolate(int channel, std::vector<Span> spans);
  void Emit(std::int64_t upTo, std::vector<std::int16_t>* out);
  void Discard();
  void Note(int channel, std::int64_t first, std::int64_t last, ClickRepairRun::Outcome outcome);
  std::int64_t Lookahead() const;
  std::int64_t History() const;

  ClickRepairSettings m_s;
  ClickRepairStats m_stats;
  std::vector<ClickRepairRun>* m_log = nullptr;
  // Both channels as floats in sample units, and the frames as they came (written back where a
  // repair replaced them), from the absolute frame m_base on.
  std::vector<float> m_x[2];
  std::vector<std::int16_t> m_pcm;
  std::int64_t m_base = 0;
  std::int64_t m_end = 0;       // frames received
  std::int64_t m_judged = 0;    // blocks have judged every frame before this
  std::int64_t m_emitted = 0;   // frames given out
  std::int64_t m_claimed[2]{};  // per channel: a run found up to here is done with
  // Scratch, kept between blocks.
  std::vector<float> m_ef[2], m_eb[2], m_em[2], m_burst[2], m_scratch;
};

// Repairs a whole buffer of interleaved 16-bit stereo frames in place (tests, the benchmark).
ClickRepairStats RepairClicks(std::int16_t* frames, std::size_t frameCount,
                              const ClickRepairSettings& settings = {},
                              std::vector<ClickRepairRun>* log = nullptr);

// Repairs one run of one channel whose place is known, the frames [first, last], as the repairer
// repairs a run it found but without asking whether to keep the repair, and returns the run's
// new values: the benchmark's measure of what finding the clicks costs. How:
enum class KnownRunRepair {
  Interpolated,  // the plain least-squares interpolation
  Refined,       // refined with a decaying click fitted to the samples, as the repairer does
  KnownPower,    // solved with `clickPower` (each sample's true click power) as the click's
};
std::vector<std::int16_t> RepairKnownRun(const std::int16_t* frames, std::size_t frameCount,
                                         int channel, std::int64_t first, std::int64_t last,
                                         KnownRunRepair how,
                                         const std::vector<double>& clickPower = {},
                                         const ClickRepairSettings& settings = {});

}  // namespace orlaquin

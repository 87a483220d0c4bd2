// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

}  // namespace orlaquin

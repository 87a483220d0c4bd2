// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/click_detect.h"
#include "dsp/click_repair_settings.h"

namespace orlaquin {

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
// left as they are. Samples that are not replaced come out with exactly their bytes. The parts:
// CClickDetector says where the clicks are, FillRun repairs one run and JudgeRepair decides
// whether the repair is kept.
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
  void ProcessBlocks(bool atEnd);
  void ProcessBlock(std::int64_t coreStart, std::int64_t coreEnd);
  std::size_t GroupEnd(const std::vector<ClickSpan>& runs, std::size_t k) const;
  void RepairRun(int channel, std::vector<ClickSpan> spans);
  void Emit(std::int64_t upTo, std::vector<std::int16_t>* out);
  void Discard();
  void Note(int channel, std::int64_t first, std::int64_t last, ClickRepairRun::Outcome outcome);
  std::int64_t Lookahead() const;
  std::int64_t History() const;

  ClickRepairSettings m_s;
  CClickDetector m_detector;
  ClickRepairStats m_stats;
  std::vector<ClickRepairRun>* m_log = nullptr;
  // Both channels as floats in sample units, and the frames as they came (written back where a
  // repair replaced them), from the absolute frame m_base on.
  std::vector<float> m_x[2];
  std::vector<std::int16_t> m_pcm;
  std::int64_t m_base = 0;
  std::int64_t m_end = 0;        // frames received
  std::int64_t m_judged = 0;     // blocks have judged every frame before this
  std::int64_t m_emitted = 0;    // frames given out
  std::vector<float> m_scratch;  // the repairs' working space, kept between runs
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

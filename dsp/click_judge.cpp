// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/click_judge.h"

namespace orlaquin {

ClickRepairRun::Outcome JudgeRepair(const RepairEvidence& e, const ClickRepairSettings& s) {
  const bool plainUncertain = e.plainRemoved <= s.certainty * e.power * e.plainExpected;
  const bool refinedUncertain = e.removed <= s.certainty * e.power * e.expected;
  // At the ends of the recording the interpolation has music on one side only and the model
  // cannot tell the music's own start from a click: there the plain interpolation must be
  // certain too, and no fall of the errors stands in for that.
  const bool uncertain =
      e.oneSided
          ? plainUncertain || refinedUncertain
          : refinedUncertain && e.before <= static_cast<double>(s.certainRatio) * e.plainAfter;
  if (e.before - e.plainAfter <= s.acceptRatio * static_cast<float>(e.samples) * e.power) {
    return ClickRepairRun::Outcome::SmallGain;
  }
  if (uncertain) return ClickRepairRun::Outcome::Uncertain;
  if (e.plainAfter > s.residualLimit * e.sigma2 * static_cast<double>(e.rows)) {
    return ClickRepairRun::Outcome::PoorFit;
  }
  return ClickRepairRun::Outcome::Repaired;
}

}  // namespace orlaquin

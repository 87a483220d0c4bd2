// SPDX-License-Identifier: GPL-3.0-or-later
// The decision that keeps or rejects a run's repair, on the figures the repair measured: a gain
// too small to tell from music rejects first, then uncertainty (where a great fall of the errors
// stands in for certainty, except at the ends of the recording, where the plain interpolation
// must be certain too), then a poor fit.

#include "dsp/click_judge.h"

#include <gtest/gtest.h>

#include <functional>

namespace orlaquin {
namespace {

TEST(ClickJudge, KeepsOnlyARepairThatExplainsMuchAndIsCertainAndFits) {
  ClickRepairSettings s;
  s.acceptRatio = 6.0f;     // the gain must exceed 6 * 10 samples * power 1 = 60
  s.certainty = 10.0f;      // what a repair takes away must exceed 10 * its expected error 1
  s.certainRatio = 1e4f;    // ...or the errors fall more than 10^4 times
  s.residualLimit = 16.0f;  // what is left must stay under 16 * 100 rows
  // A click that the repair explains: the errors fall 10^4 times, no more than certainRatio, and
  // both repairs take away well more than their expected errors.
  RepairEvidence click;
  click.before = 1e6;
  click.plainAfter = 100;
  click.rows = 100;
  click.sigma2 = 1;
  click.power = 1;
  click.samples = 10;
  click.plainRemoved = 1e5;
  click.plainExpected = 1;
  click.removed = 1e5;
  click.expected = 1;
  using Outcome = ClickRepairRun::Outcome;
  const struct {
    const char* name;
    std::function<void(RepairEvidence&)> change;
    Outcome outcome;
  } cases[] = {
      {"a click", [](RepairEvidence&) {}, Outcome::Repaired},
      {"at an end of the recording", [](RepairEvidence& e) { e.oneSided = true; },
       Outcome::Repaired},
      {"a gain of no more than music's", [](RepairEvidence& e) { e.before = 160; },
       Outcome::SmallGain},
      {"a small gain, uncertain and poorly fitted",
       [](RepairEvidence& e) {
         e.before = e.plainAfter = 2000;
         e.removed = 5;
       },
       Outcome::SmallGain},
      {"the refined repair takes away no more than it errs by",
       [](RepairEvidence& e) { e.removed = 10; }, Outcome::Uncertain},
      {"...but the errors fall more than 10^4 times",
       [](RepairEvidence& e) {
         e.removed = 10;
         e.plainAfter = 99;
       },
       Outcome::Repaired},
      {"...which at an end of the recording does not count",
       [](RepairEvidence& e) {
         e.removed = 10;
         e.plainAfter = 99;
         e.oneSided = true;
       },
       Outcome::Uncertain},
      {"the plain interpolation uncertain, the refined one certain",
       [](RepairEvidence& e) { e.plainRemoved = 10; }, Outcome::Repaired},
      {"...at an end of the recording",
       [](RepairEvidence& e) {
         e.plainRemoved = 10;
         e.oneSided = true;
       },
       Outcome::Uncertain},
      {"errors left above the limit", [](RepairEvidence& e) { e.plainAfter = 1601; },
       Outcome::PoorFit},
      {"errors left at the limit", [](RepairEvidence& e) { e.plainAfter = 1600; },
       Outcome::Repaired},
      {"uncertain and poorly fitted",
       [](RepairEvidence& e) {
         e.plainAfter = 2000;
         e.removed = 5;
       },
       Outcome::Uncertain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepairEvidence e = click;
    c.change(e);
    EXPECT_EQ(JudgeRepair(e, s), c.outcome);
  }
}

}  // namespace
}  // namespace orlaquin

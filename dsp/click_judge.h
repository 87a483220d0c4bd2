// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

#include "dsp/click_repair.h"

namespace orlaquin {

// What the repair of a run measured, for deciding whether to keep it. The rows are every
// forward and backward prediction error of the model fitted around the run that involves a
// sample of the run; their sums are of squares.
struct RepairEvidence {
  double before = 0;      // the rows as the samples are
  double plainAfter = 0;  // and under the plain interpolation
  std::size_t rows = 0;
  double sigma2 = 0;  // the model's error power per sample
  // The error power the gain is measured in: the larger of sigma2 and what is left of the rows'
  // errors per row.
  double power = 0;
  int samples = 0;  // samples of the run replaced
  // What the plain interpolation and the refined repair take away from the run's samples, and
  // their expected squared errors (in units of the error power).
  double plainRemoved = 0, plainExpected = 0;
  double removed = 0, expected = 0;
  // At an end of the recording: music on one side of the run only.
  bool oneSided = false;
};

// Whether a repair is kept (Repaired) or why not. Kept only when the interpolation explains far
// more than the model's error would (else SmallGain), when what the repair takes away is well
// above the error it is itself expected to make, or the interpolation divides the errors around
// the run so far that nothing but a click can have been there (else Uncertain: the repair would
// as likely add as remove), and when the interpolation leaves the rows' errors near the model's
// (else PoorFit).
ClickRepairRun::Outcome JudgeRepair(const RepairEvidence& evidence,
                                    const ClickRepairSettings& settings);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "base/status.h"
#include "dsp/click_repair.h"

namespace orlaquin {

class RunJournal;

// Repairs the clicks of the 16-bit stereo 44100 Hz WAV file `from` into the WAV file `to` (which
// may exist, claimed empty; it is replaced, links not followed), flushed to the storage before it
// returns. `from` is only read. S_OK with the repairer's figures in `stats`; E_FAIL with the cause
// in `errorText` when `from` cannot be read, is of another format, or `to` cannot be written
// (a full disk); `to` may then hold part of the result. `stop`, when it answers true (it is
// asked between pieces of about a second and a half), ends the work there with E_PENDING, `to`
// partial. Not real-time safe.
HRESULT RepairClicksInWaveFile(const std::string& from, const std::string& to,
                               ClickRepairStats* stats = nullptr, std::string* errorText = nullptr,
                               const std::function<bool()>& stop = {});

// The click repair of a run's finished recording, between recording and cutting, so that the
// split positions (found in the unrepaired signal) stay as they are. The journal's record names
// the recording; the repaired copy is written to a new file in `runFolder`, and only once it is
// complete and on the storage does the record make it the run's recording (RunRecord::declick
// keeps the unrepaired one's name, which stays in the folder until the run is removed). The
// record notes the pass before the copy is begun, so that a run killed during it is found by
// recovery with the unrepaired recording still its recording. A pass that was begun and never
// ended (the process died in it: a crash in the repair would only come again) is not begun
// again: calling this then removes the partial copy and fails as below, saying so. One that
// `stop` ended is run again from the start.
//
// S_OK with the repaired recording's path in `recording`; S_FALSE when the record says the pass
// is done already (`recording` is the run's recording). E_FAIL when it could not be done (the
// note could not be written, the copy failed, an earlier try died in it): the partial copy is
// removed, the record says no pass, `recording` is the unrepaired recording and `errorText`
// tells why: nothing is lost, the tracks are cut unrepaired. E_PENDING when `stop` answered true
// (asked between pieces): the partial copy is removed and the record says the pass is to be
// run again. User-interface or batch thread; not real-time safe.
HRESULT RunClickRepairPass(const std::string& runFolder, RunJournal& journal,
                           std::string* recording, std::string* errorText = nullptr,
                           ClickRepairStats* stats = nullptr,
                           const std::function<bool()>& stop = {});

}  // namespace orlaquin

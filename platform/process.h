// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace orlaquin {

// The running program and its threads.

// The path of the running program's file; empty when the system does not say.
std::string ExecutablePath();

// Asks for a higher scheduling priority (nice -10) for the calling thread. The system may refuse
// (an unprivileged user), and callers work without it, so a refusal is ignored.
void RaiseThreadPriority();

// From here on SIGINT and SIGTERM no longer end the process but are noted, for a command to end
// its work cleanly; StopRequested() tells whether one has arrived. Once per process, before any
// thread is started.
void CatchStopSignals();
bool StopRequested();  // any thread
// Forgets a stop that has been acted on, so that the next one is noted afresh.
void ClearStopRequest();

// A write past the process's file-size limit then fails with EFBIG, reported like a full disk,
// instead of SIGXFSZ ending the process with its temporary files left behind.
void IgnoreFileSizeSignal();

// Whether standard error is a terminal (where a progress line may redraw itself).
bool StandardErrorIsTerminal();

// FOR TESTS ONLY. When the environment variable ORLAQUIN_TEST_PAUSE names `point`, the first
// call with it prints "paused at POINT" on standard error and waits there until a stop signal
// (CatchStopSignals) arrives, then goes on; SIGKILL ends it there. Lets an integration test stop
// the tool at an exact point of its work (during cutting, between two tracks of an export,
// between a copied track and the deletion of its source) and kill or interrupt it. Does nothing
// when the variable is not set.
void TestPausePoint(const char* point);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace orlaquin {
namespace {

// Set by the signal handler and read by any thread (the export worker looks at it before each
// track): a lock-free atomic is safe in both places, where a volatile flag is safe only in the
// first.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) { g_stopRequested.store(true); }

}  // namespace

std::string ExecutablePath() {
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size() - 1);
  if (length <= 0) return {};
  return std::string(target.data(), static_cast<std::size_t>(length));
}

void RaiseThreadPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, -10);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return g_stopRequested.load(); }

void ClearStopRequest() { g_stopRequested.store(false); }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void TestPausePoint(const char* point) {
  const char* wanted = std::getenv("ORLAQUIN_TEST_PAUSE");
  if (wanted == nullptr || std::strcmp(wanted, point) != 0) return;
  static std::atomic<bool> paused{false};
  if (paused.exchange(true)) return;
  std::fprintf(stderr, "paused at %s\n", point);
  std::fflush(stderr);
  while (!StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace orlaquin

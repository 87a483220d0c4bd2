// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/status.h"

namespace orlaquin {

// One PulseAudio client connection: a threaded main loop and one context on it. Streams made on
// it keep it alive through a shared pointer. Thread contract: every libpulse object below is used
// only under the main-loop lock (MainloopLock) or from the main loop's own thread in callbacks.
class PulseConnection {
 public:
  // How long any wait on the server may take before the call gives up.
  static constexpr std::chrono::milliseconds kTimeout{5000};

  // Connects to the server libpulse chooses from the environment; null when none answers.
  static std::shared_ptr<PulseConnection> Connect();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* Mainloop() const { return m_mainloop; }
  pa_context* Context() const { return m_context; }  // under the lock
  bool Alive();                                      // the context is still ready; takes the lock

  // Runs `start` under the lock and waits for the operation it returns, at most kTimeout.
  // Not real-time safe: locks and sleeps.
  HRESULT Run(const std::function<pa_operation*(pa_context*)>& start);
  // Waits until `done` (checked under the lock) holds, at most kTimeout. Not real-time safe.
  bool WaitUntil(const std::function<bool()>& done);

  // Capture streams that must hear of their source's removal. Under the lock.
  struct SourceWatcher {
    std::uint32_t sourceIndex;
    void (*removed)(void* owner);
    void* owner;
  };
  void AddWatcher(const SourceWatcher& watcher);
  void RemoveWatcher(void* owner);

 private:
  PulseConnection() = default;
  static void OnContextState(pa_context* context, void* self);
  static void OnSubscription(pa_context* context, pa_subscription_event_type_t type,
                             std::uint32_t index, void* self);

  pa_threaded_mainloop* m_mainloop = nullptr;
  pa_context* m_context = nullptr;
  std::vector<SourceWatcher> m_watchers;  // under the lock
};

// Holds the main-loop lock for a scope. Not real-time safe.
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* m) : m_m(m) { pa_threaded_mainloop_lock(m_m); }
  ~MainloopLock() { pa_threaded_mainloop_unlock(m_m); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* m_m;
};

}  // namespace orlaquin

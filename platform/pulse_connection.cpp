// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse_connection.h"

#include <algorithm>
#include <thread>

#include "platform/process.h"

namespace orlaquin {

namespace {

using Clock = std::chrono::steady_clock;

bool ContextGone(pa_context_state_t s) {
  return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
}

}  // namespace

std::shared_ptr<PulseConnection> PulseConnection::Connect() {
  std::shared_ptr<PulseConnection> c(new PulseConnection);
  c->m_mainloop = pa_threaded_mainloop_new();
  if (c->m_mainloop == nullptr) return nullptr;
  {
    MainloopLock lock(c->m_mainloop);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Orlaquin");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "orlaquin");
    c->m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->m_mainloop),
                                                "Orlaquin", props);
    pa_proplist_free(props);
    if (c->m_context == nullptr) return nullptr;
    pa_context_set_state_callback(c->m_context, &PulseConnection::OnContextState, c.get());
    pa_context_set_subscribe_callback(c->m_context, &PulseConnection::OnSubscription, c.get());
    if (pa_context_connect(c->m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return nullptr;
    // The loop's thread takes every captured piece from the server's socket: it gets the capture
    // thread's priority, so that a busy machine does not hold it up until the server's queue for
    // the stream runs over (which drops audio without a word). Queued here, under the lock and
    // before the loop runs: the call adds an event to the loop and then sets it up, and a
    // running loop could dispatch and free the event in between (libpulse aborts then).
    pa_threaded_mainloop_once_unlocked(
        c->m_mainloop, [](pa_threaded_mainloop*, void*) { RaiseThreadPriority(); }, nullptr);
  }
  if (pa_threaded_mainloop_start(c->m_mainloop) < 0) return nullptr;

  bool ready = false;
  c->WaitUntil([&] {
    const pa_context_state_t s = pa_context_get_state(c->m_context);
    ready = s == PA_CONTEXT_READY;
    return ready || ContextGone(s);
  });
  if (!ready) return nullptr;
  // Source removals end capture streams on them.
  c->Run([](pa_context* ctx) {
    return pa_context_subscribe(ctx, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
  });
  return c;
}

PulseConnection::~PulseConnection() {
  if (m_mainloop == nullptr) return;
  // Stopping the loop first means no callback runs while the context goes away.
  pa_threaded_mainloop_stop(m_mainloop);
  if (m_context != nullptr) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
  }
  pa_threaded_mainloop_free(m_mainloop);
}

bool PulseConnection::Alive() {
  MainloopLock lock(m_mainloop);
  return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool PulseConnection::WaitUntil(const std::function<bool()>& done) {
  // libpulse's wait has no timeout, so the caller polls under the lock instead; a vanished or
  // hung server then costs kTimeout, never a hang.
  const auto deadline = Clock::now() + kTimeout;
  for (;;) {
    {
      MainloopLock lock(m_mainloop);
      if (done()) return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HRESULT PulseConnection::Run(const std::function<pa_operation*(pa_context*)>& start) {
  pa_operation* op = nullptr;
  {
    MainloopLock lock(m_mainloop);
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY) return E_FAIL;
    op = start(m_context);
    if (op == nullptr) return E_FAIL;
  }
  bool finished = false;
  WaitUntil([&] {
    const pa_operation_state_t s = pa_operation_get_state(op);
    finished = s == PA_OPERATION_DONE;
    return s != PA_OPERATION_RUNNING || pa_context_get_state(m_context) != PA_CONTEXT_READY;
  });
  MainloopLock lock(m_mainloop);
  if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
  pa_operation_unref(op);
  return finished ? S_OK : E_FAIL;
}

void PulseConnection::AddWatcher(const SourceWatcher& watcher) { m_watchers.push_back(watcher); }

void PulseConnection::RemoveWatcher(void* owner) {
  m_watchers.erase(std::remove_if(m_watchers.begin(), m_watchers.end(),
                                  [&](const SourceWatcher& w) { return w.owner == owner; }),
                   m_watchers.end());
}

void PulseConnection::OnContextState(pa_context*, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseConnection*>(self)->m_mainloop, 0);
}

void PulseConnection::OnSubscription(pa_context*, pa_subscription_event_type_t type,
                                     std::uint32_t index, void* self) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE ||
      (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) {
    return;
  }
  for (const SourceWatcher& w : static_cast<PulseConnection*>(self)->m_watchers) {
    if (w.sourceIndex == index) w.removed(w.owner);
  }
}

}  // namespace orlaquin

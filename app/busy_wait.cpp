// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/busy_wait.h"

#include <QCoreApplication>
#include <chrono>
#include <future>
#include <thread>

namespace orlaquin {
namespace {

// How long one round waits for the work before it handles the events that came meanwhile: a
// repaint is at most this late.
constexpr auto kRound = std::chrono::milliseconds(10);

}  // namespace

void RunServingEvents(const std::function<void()>& work) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  while (done.wait_for(kRound) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  worker.join();
  done.get();
}

}  // namespace orlaquin

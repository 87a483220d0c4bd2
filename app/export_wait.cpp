// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/export_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <thread>

#include "base/status.h"

namespace orlaquin {
namespace {

Q_LOGGING_CATEGORY(lcExportWait, "orlaquin.flow", QtWarningMsg)

constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

void WaitForExport(IProgressStatus& status, const std::function<void()>& eachRound,
                   std::chrono::milliseconds bound) {
  // The deadline starts counting when the call begins; it only decides when the single warning is
  // logged and never ends the loop.
  const QDeadlineTimer deadline(bound);
  bool logged = false;
  // S_FALSE is the running state; any other value, success or failure, ends the wait, and the
  // caller reads the result itself.
  while (status.GetState() == S_FALSE) {
    if (eachRound) eachRound();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!logged && deadline.hasExpired()) {
      qCWarning(lcExportWait, "the export worker is still running after %lld ms; waiting on",
                static_cast<long long>(bound.count()));
      logged = true;
    }
    // The 10 ms sleep keeps the loop from spinning, so a change of state is noticed up to one
    // interval plus one round late.
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace orlaquin

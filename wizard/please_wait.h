// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/pages.h"

namespace orlaquin {

// The small "Please wait..." notice shown while the user-interface thread is busy (stopping the
// recorder, cutting the tracks, waiting for an export worker). CreateAndShow paints it
// completely before it returns, so the notice is on screen even while the thread is blocked;
// the waits for the cut and the export handle events, so it repaints while they last. It opens
// centred on the page that closed last (else on the screen).
class CPleaseWait final : public IPleaseWaitWindow {
 public:
  static constexpr int kTemplateId = 188;

  CPleaseWait() = default;
  ~CPleaseWait();
  CPleaseWait(const CPleaseWait&) = delete;
  CPleaseWait& operator=(const CPleaseWait&) = delete;

  void CreateAndShow() override;
  void Destroy() override;

  // The window while it is shown, else null.
  QWidget* Window() const { return m_window; }

 private:
  QPointer<QWidget> m_window;
};

}  // namespace orlaquin

#pragma once

#include <QPointer>
#include <QWidget>

#include "app/pages.h"

namespace orlaquin {

// The small "Please wait..." notice shown while the user-interface thread is busy (stopping the
// recorder and cutting the tracks) and pumps no events. CreateAndShow paints it completely
// before it returns, so the notice is on screen although nothing repaints it afterwards. It
// opens centred on the page that closed last (else on the screen).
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

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>

#include "app/pages.h"
#include "base/unknown.h"
#include "export/progress_status.h"
#include "wizard/wizard_dlg.h"

class QProgressBar;

namespace orlaquin {

// Follows a running export: a progress bar from 0 to 256, polled from the status every 100 ms.
// The page ends itself with next as soon as the status no longer reads running (finished or
// failed: the flow reads which). Closing it ends it at once; the export goes on.
class CWizExportingDlg final : public CWizardDlg, public IExportingPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 135;
  static constexpr int kProgressBar = 1016;
  static constexpr int kHeading = 1061;
  static constexpr int kIntro = 1062;
  static constexpr int kPollIntervalMs = 100;
  static constexpr int kProgressSteps = 256;

  explicit CWizExportingDlg(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
  // Keeps a reference to `status` (released by the next call and by the page's destruction).
  void SetProgressStatus(IProgressStatus* status) override;

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnPollTimer();

  ComPtr<IProgressStatus> m_status;
  QTimer m_pollTimer;
  QProgressBar* m_progressBar;
};

}  // namespace orlaquin

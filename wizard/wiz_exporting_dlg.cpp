// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_exporting_dlg.h"

#include <QProgressBar>
#include <algorithm>

#include "res/resource_ids.h"
#include "res/string_table.h"

namespace orlaquin {

// The page shows no buttons. The poll timer is connected here, but it only runs between
// OnInitDialog and OnDestroy.
CWizExportingDlg::CWizExportingDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{}, parent) {
  m_backgroundId = ImageId::kPanel;
  AddControl<CQvRichText>(kHeading, 32, 24, 440, 20);
  AddControl<CQvRichText>(kIntro, 36, 62, 420, 28);
  m_progressBar = AddControl<QProgressBar>(kProgressBar, 62, 143, 408, 14);
  m_progressBar->setTextVisible(false);
  m_pollTimer.setInterval(kPollIntervalMs);
  connect(&m_pollTimer, &QTimer::timeout, this, &CWizExportingDlg::OnPollTimer);
}

void CWizExportingDlg::SetProgressStatus(IProgressStatus* status) {
  m_status = ComPtr<IProgressStatus>::Share(status);
}

void CWizExportingDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  m_pollTimer.start();
  // The range and value are reset on each display, so a page shown again starts its bar at zero.
  m_progressBar->setRange(0, kProgressSteps);
  m_progressBar->setValue(0);
  LoadText(kHeading, RichTextId::kStepExport);
  LoadText(kIntro, RichTextId::kExportingIntro);
  m_progressBar->setAccessibleName(LoadString(StringId::kExportProgressName));
}

// Until a status is set, ticks do nothing. `!(progress >= 0)` turns both negatives and NaN into 0.
// Values above 1 are capped, so 0.5 gives 128 of 256 steps and 1.7 gives 256. Any state other than
// S_FALSE ends the page with Next.
void CWizExportingDlg::OnPollTimer() {
  if (!m_status) return;
  float progress = 0;
  m_status->GetProgress(progress);
  if (!(progress >= 0.0f)) progress = 0.0f;  // NaN too
  m_progressBar->setValue(static_cast<int>(std::min(progress, 1.0f) * kProgressSteps));
  if (m_status->GetState() != S_FALSE) EndDialog(PageOutcome::Next);
}

// The timer is stopped before the base tears the page down, so no tick reaches the bar afterwards.
void CWizExportingDlg::OnDestroy() {
  m_pollTimer.stop();
  CWizardDlg::OnDestroy();
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/pages.h"
#include "res/resource_ids.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin {

// The first page: asks the user to connect the device. Next makes the flow look for it.
class CWizConnectDlg final : public CWizardDlg, public IConnectPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 130;
  static constexpr int kHeading = 1049;
  static constexpr int kIntro = 1050;
  static constexpr int kBackground = ImageId::kPanel;

  explicit CWizConnectDlg(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }

 protected:
  void OnInitDialog() override;
};

}  // namespace orlaquin

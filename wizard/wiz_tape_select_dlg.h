// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/pages.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin {

// Normal or chrome tape: two toggle buttons that act as a pair of radio buttons (the checked
// one shows its darker image). The choice is kept between showings.
class CWizTapeSelectDlg final : public CWizardDlg, public ITapeSelectPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 175;
  static constexpr int kChrome = 1040;
  static constexpr int kNormal = 1041;
  static constexpr int kHeading = 1049;
  static constexpr int kIntro = 1067;

  explicit CWizTapeSelectDlg(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
  bool IsChrome() const override { return m_chrome; }

 protected:
  void OnInitDialog() override;

 private:
  void Choose(bool chrome);

  bool m_chrome = false;
  CQvButton* m_normal;
  CQvButton* m_chromeButton;
};

}  // namespace orlaquin

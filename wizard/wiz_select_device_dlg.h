// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/pages.h"
#include "wizard/wizard_dlg.h"

class QRadioButton;

namespace orlaquin {

// Turntable or tape player, for a device that offers both: a pair of radio buttons, each
// labelled by the text beside it. The choice is kept between showings.
class CWizSelectDeviceDlg final : public CWizardDlg, public ISelectDevicePage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 174;
  static constexpr int kTurntable = 1039;
  static constexpr int kTapePlayer = 1041;
  static constexpr int kHeading = 1049;
  static constexpr int kTurntableCaption = 1050;
  static constexpr int kTapePlayerCaption = 1051;
  static constexpr int kIntro = 1066;

  explicit CWizSelectDeviceDlg(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
  bool IsTapePlayer() const override { return m_deviceType == 1; }

 protected:
  void OnInitDialog() override;
  void DoDataExchange(bool save) override;

 private:
  int m_deviceType = 0;  // index of the checked radio button: 0 turntable, 1 tape player
  QRadioButton* m_turntable;
  QRadioButton* m_tapePlayer;
};

}  // namespace orlaquin

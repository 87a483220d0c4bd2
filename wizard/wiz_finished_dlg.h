// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "app/pages.h"
#include "wizard/wizard_dlg.h"

class QUrl;

namespace orlaquin {

// The end of a conversion: record something else with the same device, open the folder the
// tracks went to (the page stays open), or close the program. A note above the buttons may
// hold web links, which open in the user's browser. The choice is kept between showings.
// After a failed export the page says that the tracks were not exported and names the folder
// that keeps them, in place of the recording being complete.
class CWizFinishedDlg final : public CWizardDlg, public IFinishedPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 138;
  static constexpr int kRecordAgain = 1014;
  static constexpr int kCloseProgram = 1015;
  static constexpr int kOpenSaveLocation = 1016;
  static constexpr int kNote = 1065;
  static constexpr int kHeading = 1063;
  static constexpr int kQuestion = 1064;

  explicit CWizFinishedDlg(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
  bool WantsRecordAgain() const override { return m_recordAgain; }
  void SetTracksKeptIn(const QString& folder) override { m_keptIn = folder; }

 protected:
  void OnInitDialog() override;

 private:
  void OnLink(const QUrl& link);

  bool m_recordAgain = true;
  QString m_keptIn;  // the folder keeping the tracks of a failed export; empty when exported
  CQvButton* m_recordAgainButton;
  CQvButton* m_openButton;
  CQvButton* m_closeProgramButton;
};

}  // namespace orlaquin

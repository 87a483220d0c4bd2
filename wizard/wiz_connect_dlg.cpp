// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_connect_dlg.h"

#include "res/resource_ids.h"

namespace orlaquin {

// Only the Next button is shown on this page; the layout numbers below are in dialog units.
CWizConnectDlg::CWizConnectDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true}, parent) {
  m_backgroundId = kBackground;
  AddControl<CQvRichText>(kHeading, 32, 24, 440, 20);
  AddControl<CQvRichText>(kIntro, 36, 62, 420, 90);
}

// The texts are loaded after the base's OnInitDialog, so they are set again on every display of
// the page.
void CWizConnectDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  LoadText(kIntro, RichTextId::kConnectIntro);
  LoadText(kHeading, RichTextId::kStepConnect);
}

}  // namespace orlaquin

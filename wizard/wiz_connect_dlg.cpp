#include "wizard/wiz_connect_dlg.h"

namespace orlaquin {

CWizConnectDlg::CWizConnectDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true}, parent) {
  m_backgroundId = kBackground;
  AddControl<CQvRichText>(1049, 32, 24, 440, 20);
  AddControl<CQvRichText>(1050, 36, 62, 420, 90);
}

void CWizConnectDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  LoadText(1050, 218);
  LoadText(1049, 219);
}

}  // namespace orlaquin

#include "wizard/wiz_select_device_dlg.h"

#include <QRadioButton>

namespace orlaquin {

CWizSelectDeviceDlg::CWizSelectDeviceDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true}, parent) {
  m_backgroundId = 203;
  AddControl<CQvRichText>(1049, 32, 24, 440, 20);
  AddControl<CQvRichText>(1066, 36, 62, 420, 40);
  // One group: the arrow keys move the choice between the two, Tab leaves the group.
  m_turntable = AddControl<QRadioButton>(kTurntable, 184, 142, 10, 10);
  m_tapePlayer = AddControl<QRadioButton>(kTapePlayer, 184, 168, 10, 10);
  AddControl<CQvRichText>(1050, 200, 141, 250, 14);
  AddControl<CQvRichText>(1051, 200, 167, 250, 14);
}

void CWizSelectDeviceDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();  // checks the button of m_deviceType
  LoadText(1049, 219);
  LoadText(1066, 241);
  LoadText(1050, 242);
  LoadText(1051, 243);
  m_turntable->setAccessibleName(PlainText(1050));
  m_tapePlayer->setAccessibleName(PlainText(1051));
}

void CWizSelectDeviceDlg::DoDataExchange(bool save) {
  CWizardDlg::DoDataExchange(save);
  if (save) {
    m_deviceType = m_tapePlayer->isChecked() ? 1 : 0;
  } else {
    (m_deviceType == 1 ? m_tapePlayer : m_turntable)->setChecked(true);
  }
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_select_device_dlg.h"

#include <QRadioButton>

#include "res/resource_ids.h"

namespace orlaquin {

// Only the Next button is asked for, so the page has no Back button.
CWizSelectDeviceDlg::CWizSelectDeviceDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true}, parent) {
  m_backgroundId = ImageId::kPanel;
  AddControl<CQvRichText>(kHeading, 32, 24, 440, 20);
  AddControl<CQvRichText>(kIntro, 36, 62, 420, 40);
  // One group: the arrow keys move the choice between the two, Tab leaves the group.
  m_turntable = AddControl<QRadioButton>(kTurntable, 184, 142, 10, 10);
  m_tapePlayer = AddControl<QRadioButton>(kTapePlayer, 184, 168, 10, 10);
  AddControl<CQvRichText>(kTurntableCaption, 200, 141, 250, 14);
  AddControl<CQvRichText>(kTapePlayerCaption, 200, 167, 250, 14);
}

void CWizSelectDeviceDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();  // checks the button of m_deviceType
  LoadText(kHeading, RichTextId::kStepConnect);
  LoadText(kIntro, RichTextId::kDeviceTypeIntro);
  LoadText(kTurntableCaption, RichTextId::kTurntable);
  LoadText(kTapePlayerCaption, RichTextId::kTapePlayer);
  // The radio buttons are created without text of their own, so screen readers are given the
  // caption beside each one. The captions have to be loaded first for PlainText to return their
  // words.
  m_turntable->setAccessibleName(PlainText(kTurntableCaption));
  m_tapePlayer->setAccessibleName(PlainText(kTapePlayerCaption));
}

void CWizSelectDeviceDlg::DoDataExchange(bool save) {
  CWizardDlg::DoDataExchange(save);
  if (save) {
    // Saving maps the tape player to 1 and anything else to 0, including neither button checked.
    // Loading checks the tape player only for 1, so any other value falls back to the turntable.
    m_deviceType = m_tapePlayer->isChecked() ? 1 : 0;
  } else {
    (m_deviceType == 1 ? m_tapePlayer : m_turntable)->setChecked(true);
  }
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_tape_select_dlg.h"

#include "res/resource_ids.h"

namespace orlaquin {
namespace {

const QColor kToggleTextColor(255, 0, 0);

}  // namespace

CWizTapeSelectDlg::CWizTapeSelectDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true, .back = true}, parent) {
  // The skin image id is set before the first display, where the window shape step loads the image
  // once.
  m_backgroundId = ImageId::kPanelBand;
  AddControl<CQvRichText>(kHeading, 32, 24, 440, 20);
  AddControl<CQvRichText>(kIntro, 36, 62, 440, 50);
  m_normal = AddControl<CQvButton>(kNormal, 158, 152, 74, 26);
  m_chromeButton = AddControl<CQvButton>(kChrome, 281, 152, 74, 26);
  // Both buttons route through Choose, which sets both checks from the one flag, so the pair acts
  // like radio buttons.
  connect(m_normal, &QAbstractButton::clicked, this, [this] { Choose(false); });
  connect(m_chromeButton, &QAbstractButton::clicked, this, [this] { Choose(true); });
}

void CWizTapeSelectDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  LoadText(kHeading, RichTextId::kStepConnect);
  LoadText(kIntro, RichTextId::kTapeTypeIntro);
  for (CQvButton* button : {m_normal, m_chromeButton}) {
    button->UseBoldFont();
    button->LoadImages(ImageId::kToggle, ImageId::kToggleChecked);
    button->SetTextColor(kToggleTextColor);
    button->SetToggle(true);
  }
  // The buttons become toggles just above; reapplying the kept m_chrome then shows the earlier
  // choice on a later display, and normal tape on the first (m_chrome starts false).
  Choose(m_chrome);
}

void CWizTapeSelectDlg::Choose(bool chrome) {
  m_chrome = chrome;
  m_normal->SetChecked(!chrome);
  m_chromeButton->SetChecked(chrome);
}

}  // namespace orlaquin

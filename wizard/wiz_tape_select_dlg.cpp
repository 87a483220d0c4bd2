#include "wizard/wiz_tape_select_dlg.h"

namespace orlaquin {
namespace {

constexpr int kToggleImage = 213;
constexpr int kToggleCheckedImage = 212;
const QColor kToggleTextColor(255, 0, 0);

}  // namespace

CWizTapeSelectDlg::CWizTapeSelectDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true, .back = true}, parent) {
  m_backgroundId = 205;
  AddControl<CQvRichText>(1049, 32, 24, 440, 20);
  AddControl<CQvRichText>(1067, 36, 62, 440, 50);
  m_normal = AddControl<CQvButton>(kNormal, 158, 152, 74, 26);
  m_chromeButton = AddControl<CQvButton>(kChrome, 281, 152, 74, 26);
  connect(m_normal, &QAbstractButton::clicked, this, [this] { Choose(false); });
  connect(m_chromeButton, &QAbstractButton::clicked, this, [this] { Choose(true); });
}

void CWizTapeSelectDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  LoadText(1049, 219);
  LoadText(1067, 244);
  for (CQvButton* button : {m_normal, m_chromeButton}) {
    button->UseBoldFont();
    button->LoadImages(kToggleImage, kToggleCheckedImage);
    button->SetTextColor(kToggleTextColor);
    button->SetToggle(true);
  }
  Choose(m_chrome);
}

void CWizTapeSelectDlg::Choose(bool chrome) {
  m_chrome = chrome;
  m_normal->SetChecked(!chrome);
  m_chromeButton->SetChecked(chrome);
}

}  // namespace orlaquin

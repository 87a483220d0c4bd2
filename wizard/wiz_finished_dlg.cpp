#include "wizard/wiz_finished_dlg.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include "settings/settings_store.h"
#include "wizard/desktop_shell.h"

namespace orlaquin {
namespace {

constexpr int kWideImage = 252;
constexpr int kWidePressedImage = 251;
const QColor kWideTextColor(255, 0, 0);

bool HasLinks(const QTextDocument& document) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().isAnchor()) return true;
    }
  }
  return false;
}

}  // namespace

CWizFinishedDlg::CWizFinishedDlg(QWidget* parent) : CWizardDlg(kTemplateId, PageButtons{}, parent) {
  m_backgroundId = 205;
  m_recordAgainButton = AddControl<CQvButton>(kRecordAgain, 36, 154, 150, 20);
  m_openButton = AddControl<CQvButton>(kOpenSaveLocation, 193, 154, 150, 20);
  m_closeButton = AddControl<CQvButton>(kCloseProgram, 350, 154, 150, 20);
  AddControl<CQvRichText>(1063, 32, 24, 440, 20);
  auto* note = AddControl<CQvRichText>(kNote, 37, 49, 400, 42);
  AddControl<CQvRichText>(1064, 36, 120, 400, 16);
  connect(note, &QTextBrowser::anchorClicked, this, &CWizFinishedDlg::OnLink);
  connect(m_recordAgainButton, &QAbstractButton::clicked, this, [this] {
    m_recordAgain = true;
    EndDialog(PageOutcome::Next);
  });
  connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
    m_recordAgain = false;
    EndDialog(PageOutcome::Next);
  });
  connect(m_openButton, &QAbstractButton::clicked, this, [] {
    // A folder that cannot be opened is passed over: the page stays as it is.
    DesktopShell().OpenUrl(QUrl::fromLocalFile(LoadExportFolder()));
  });
}

void CWizFinishedDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  auto* note = Control<CQvRichText>(kNote);
  note->SetInteractive(true);
  Control<CQvRichText>(1064)->SetInteractive(true);
  LoadText(1063, 240);
  LoadText(1064, 239);
  LoadText(kNote, 249);
  // Links in the note can be reached with Tab and opened with Enter as well as by the mouse.
  const bool links = HasLinks(*note->document());
  note->setFocusPolicy(links ? Qt::TabFocus : Qt::NoFocus);
  note->setTextInteractionFlags(links ? Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                      : Qt::LinksAccessibleByMouse);
  for (CQvButton* button : {m_recordAgainButton, m_openButton, m_closeButton}) {
    button->UseBoldFont();
    button->LoadImages(kWideImage, kWidePressedImage);
    button->SetTextColor(kWideTextColor);
  }
}

void CWizFinishedDlg::OnLink(const QUrl& link) {
  // The note comes from a language bundle: only web and mail links are handed on, never a
  // local file or a program.
  if (IsWebLink(link)) DesktopShell().OpenUrl(link);
}

}  // namespace orlaquin

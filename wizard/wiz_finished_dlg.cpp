// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_finished_dlg.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "res/resource_ids.h"
#include "settings/settings_store.h"
#include "wizard/desktop_shell.h"

namespace orlaquin {
namespace {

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
  m_backgroundId = ImageId::kPanelBand;
  m_recordAgainButton = AddControl<CQvButton>(kRecordAgain, 36, 154, 150, 20);
  m_openButton = AddControl<CQvButton>(kOpenSaveLocation, 193, 154, 150, 20);
  m_closeProgramButton = AddControl<CQvButton>(kCloseProgram, 350, 154, 150, 20);
  AddControl<CQvRichText>(kHeading, 32, 24, 440, 20);
  auto* note = AddControl<CQvRichText>(kNote, 37, 49, 400, 42);
  AddControl<CQvRichText>(kQuestion, 36, 120, 400, 16);
  connect(note, &QTextBrowser::anchorClicked, this, &CWizFinishedDlg::OnLink);
  connect(m_recordAgainButton, &QAbstractButton::clicked, this, [this] {
    m_recordAgain = true;
    EndDialog(PageOutcome::Next);
  });
  connect(m_closeProgramButton, &QAbstractButton::clicked, this, [this] {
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
  Control<CQvRichText>(kQuestion)->SetInteractive(true);
  LoadText(kQuestion, RichTextId::kWhatNow);
  if (m_keptIn.isEmpty()) {
    LoadText(kHeading, RichTextId::kRecordingComplete);
    LoadText(kNote, RichTextId::kLinksNote);
    note->setGeometry(DialogRect(37, 49, 400, 42));
  } else {
    LoadText(kHeading, RichTextId::kExportNotFinished);
    LoadText(kNote, RichTextId::kTracksKeptNote);
    // The folder in place of its placeholder, in the formatting the text gives it.
    QTextCursor placeholder = note->document()->find(QStringLiteral("%1"));
    if (!placeholder.isNull()) placeholder.insertText(m_keptIn);
    // The note takes the room down to the question.
    note->setGeometry(DialogRect(37, 49, 440, 68));
  }
  // Links in the note can be reached with Tab and opened with Enter as well as by the mouse.
  const bool links = HasLinks(*note->document());
  note->setFocusPolicy(links ? Qt::TabFocus : Qt::NoFocus);
  // The folder that keeps the tracks can be selected and copied.
  note->setTextInteractionFlags(links ? Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                : m_keptIn.isEmpty() ? Qt::LinksAccessibleByMouse
                                                     : Qt::TextSelectableByMouse);
  for (CQvButton* button : {m_recordAgainButton, m_openButton, m_closeProgramButton}) {
    button->UseBoldFont();
    button->LoadImages(ImageId::kWide, ImageId::kWidePressed);
    button->SetTextColor(kWideTextColor);
  }
}

void CWizFinishedDlg::OnLink(const QUrl& link) {
  // The note comes from a language bundle: only web and mail links are handed on, never a
  // local file or a program.
  if (IsWebLink(link)) DesktopShell().OpenUrl(link);
}

}  // namespace orlaquin

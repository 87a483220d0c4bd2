#include "wizard/wiz_tag_multiple.h"

#include <QLineEdit>
#include <QPushButton>

#include "res/resource_ids.h"
#include "settings/settings_store.h"
#include "ui/qv_static.h"
#include "wizard/tag_page_parts.h"

namespace orlaquin {

CWizTagMultiple::CWizTagMultiple(QWidget* parent)
    : CWizTagTitlesDlg(kTemplateId, 209, parent), m_exportFolder(LoadExportFolder()) {
  m_browseButton = AddControl<QPushButton>(kBrowseButton, 38, 261, 25, 25);
  m_browseButton->setFlat(true);
  m_folderText = AddControl<CQvStatic>(kFolderText, 67, 270, 240, 8);
  AddControl<CQvRichText>(kHeading, 32, 24, 400, 20);
  AddControl<CQvRichText>(kIntro, 36, 53, 400, 28);
  AddControl<CQvRichText>(kFolderCaption, 38, 244, 209, 16);
  connect(m_browseButton, &QAbstractButton::clicked, this, &CWizTagMultiple::OnBrowseFolder);
}

void CWizTagMultiple::OnInitDialog() {
  CWizTagTitlesDlg::OnInitDialog();
  LoadText(kHeading, RichTextId::kStepTagTracks);
  LoadText(kIntro, RichTextId::kTagTracksIntro);
  LoadText(kFolderCaption, RichTextId::kSaveLocation);
  m_exportFolder = LoadExportFolder();
  ShowFolder(m_folderText, m_exportFolder);
  SetUpFolderButton(m_browseButton);
}

void CWizTagMultiple::DoDataExchange(bool save) {
  CWizTagTitlesDlg::DoDataExchange(save);
  if (save) {
    m_artist = m_artistEdit->text();
    m_album = m_albumEdit->text();
  } else {
    m_artistEdit->setText(m_artist);
    m_albumEdit->setText(m_album);
  }
}

void CWizTagMultiple::OnBrowseFolder() {
  m_exportFolder = ChooseExportFolder(this, m_exportFolder);
  ShowFolder(m_folderText, m_exportFolder);
}

}  // namespace orlaquin

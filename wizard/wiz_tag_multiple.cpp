// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_tag_multiple.h"

#include <QLineEdit>
#include <QPushButton>

#include "res/resource_ids.h"
#include "settings/settings_store.h"
#include "ui/qv_static.h"
#include "wizard/tag_page_parts.h"

namespace orlaquin {

// 209 is the width the base class gives the five left-column title fields. The export folder read
// here is read again at every display in OnInitDialog.
CWizTagMultiple::CWizTagMultiple(QWidget* parent)
    : CWizTagTitlesDlg(kTemplateId, 209, parent), m_exportFolder(LoadExportFolder()) {
  m_browseButton = AddControl<QPushButton>(kBrowseButton, 38, 261, 25, 25);
  m_browseButton->setFlat(true);
  m_folderText = AddControl<CQvStatic>(kFolderText, 67, 270, 158, 8);
  // Beside the save location: WAV or FLAC after its caption, the cover beside the folder, the
  // check boxes beneath.
  m_fileChoices = new CFileChoiceControls(this, FileChoiceLayout{
                                                    .wav = {132, 242, 44, 16},
                                                    .flac = {178, 242, 44, 16},
                                                    .cover = {232, 242, 86, 16},
                                                    .removeCover = {304, 265, 15, 15},
                                                    .coverName = {232, 270, 70, 8},
                                                    .numberFilesBox = {38, 290, 8, 10},
                                                    .numberFilesLabel = {49, 289, 110, 12},
                                                    .addToAlbumBox = {178, 290, 8, 10},
                                                    .addToAlbumLabel = {189, 289, 140, 12},
                                                });
  AddControl<CQvRichText>(kHeading, 32, 24, 400, 20);
  AddControl<CQvRichText>(kIntro, 36, 53, 400, 28);
  AddControl<CQvRichText>(kFolderCaption, 38, 244, 92, 16);
  // Browsing replaces m_exportFolder, which ExportFolder() then returns. It is not read back in
  // DoDataExchange.
  connect(m_browseButton, &QAbstractButton::clicked, this, &CWizTagMultiple::OnBrowseFolder);
}

void CWizTagMultiple::OnInitDialog() {
  CWizTagTitlesDlg::OnInitDialog();
  LoadText(kHeading, RichTextId::kStepTagTracks);
  LoadText(kIntro, RichTextId::kTagTracksIntro);
  LoadText(kFolderCaption, RichTextId::kSaveLocation);
  // The folder is reloaded with LoadExportFolder at every display. This replaces whatever the
  // constructor or an earlier browse left in m_exportFolder.
  m_exportFolder = LoadExportFolder();
  ShowFolder(m_folderText, m_exportFolder);
  SetUpFolderButton(m_browseButton);
  // The file choices are shown here, not in DoDataExchange. They are written back only on a save,
  // through CFileChoiceControls::Save.
  m_fileChoices->Show();
}

// The base exchanges the ten titles first. Artist and album are fields the base creates, but their
// texts are held by this page, since the further tag pages hide those fields.
void CWizTagMultiple::DoDataExchange(bool save) {
  CWizTagTitlesDlg::DoDataExchange(save);
  if (save) {
    m_artist = m_artistEdit->text();
    m_album = m_albumEdit->text();
    m_fileChoices->Save();
  } else {
    m_artistEdit->setText(m_artist);
    m_albumEdit->setText(m_album);
  }
}

void CWizTagMultiple::OnBrowseFolder() {
  // The current folder goes to ChooseExportFolder, and what it returns is both kept and shown.
  m_exportFolder = ChooseExportFolder(this, m_exportFolder);
  ShowFolder(m_folderText, m_exportFolder);
}

}  // namespace orlaquin

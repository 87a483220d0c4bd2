#include "wizard/wiz_tag_single.h"

#include <QLineEdit>
#include <QPushButton>

#include "res/string_table.h"
#include "settings/settings_store.h"
#include "ui/qv_static.h"
#include "wizard/tag_page_parts.h"

namespace orlaquin {

CWizTagSingle::CWizTagSingle(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true, .back = true}, parent),
      m_exportFolder(LoadExportFolder()) {
  m_backgroundId = 203;
  // The fields first, in their tab order: artist, album, title, track number, then the buttons.
  m_artistEdit = AddControl<QLineEdit>(kArtist, 124, 160, 293, 14);
  m_albumEdit = AddControl<QLineEdit>(kAlbum, 124, 194, 293, 14);
  m_titleEdit = AddControl<QLineEdit>(kTitle, 124, 225, 294, 14);
  m_trackNumberEdit = AddControl<QLineEdit>(kTrackNumber, 124, 129, 23, 14);
  m_trackNumberEdit->setReadOnly(true);
  m_browseButton = AddControl<QPushButton>(kBrowseButton, 124, 95, 25, 25);
  m_browseButton->setFlat(true);
  m_folderText = AddControl<CQvStatic>(kFolderText, 154, 104, 184, 8);
  for (QLineEdit* field : {m_artistEdit, m_albumEdit, m_titleEdit, m_trackNumberEdit}) {
    field->setFont(TagFieldFont());
  }
  // After the fields and the folder button in the tab order: WAV or FLAC beside the save
  // location, the check boxes beside the track number, the cover below the title.
  m_fileChoices = new CFileChoiceControls(this, FileChoiceLayout{
                                                    .wav = {345, 98, 44, 17},
                                                    .flac = {391, 98, 44, 17},
                                                    .cover = {124, 247, 86, 17},
                                                    .removeCover = {303, 247, 17, 17},
                                                    .coverName = {215, 252, 85, 8},
                                                    .numberFilesBox = {170, 131, 8, 10},
                                                    .numberFilesLabel = {181, 130, 110, 12},
                                                    .addToAlbumBox = {320, 131, 8, 10},
                                                    .addToAlbumLabel = {331, 130, 150, 12},
                                                });
  AddControl<CQvRichText>(1052, 32, 24, 400, 20);
  AddControl<CQvRichText>(1058, 36, 61, 400, 28);
  AddControl<CQvRichText>(1086, 34, 102, 85, 16);
  AddControl<CQvRichText>(1054, 61, 129, 56, 16);
  AddControl<CQvRichText>(1055, 57, 160, 60, 16);
  AddControl<CQvRichText>(1056, 57, 194, 60, 16);
  AddControl<CQvRichText>(1057, 57, 225, 60, 16);
  connect(m_browseButton, &QAbstractButton::clicked, this, &CWizTagSingle::OnBrowseFolder);
}

void CWizTagSingle::ClearTags() {
  m_artist.clear();
  m_title.clear();
  m_album.clear();
}

void CWizTagSingle::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  LoadText(1052, 228);
  LoadText(1058, 231);
  LoadText(1086, 250);
  LoadText(1054, 232);
  LoadText(1055, 230);
  LoadText(1056, 229);
  LoadText(1057, 233);
  m_exportFolder = LoadExportFolder();
  ShowFolder(m_folderText, m_exportFolder);
  m_fileChoices->Show();
  SetUpFolderButton(m_browseButton);
  for (int caption : {1086, 1054, 1055, 1056, 1057}) {
    Control<CQvRichText>(caption)->SetParagraphAlignment(Qt::AlignRight);
  }
  m_trackNumberEdit->setAccessibleName(PlainText(1054));
  m_artistEdit->setAccessibleName(PlainText(1055));
  m_albumEdit->setAccessibleName(PlainText(1056));
  m_titleEdit->setAccessibleName(PlainText(1057));
}

void CWizTagSingle::DoDataExchange(bool save) {
  CWizardDlg::DoDataExchange(save);
  if (save) {
    m_artist = m_artistEdit->text();
    m_title = m_titleEdit->text();
    m_album = m_albumEdit->text();
    m_fileChoices->Save();
    return;
  }
  m_artistEdit->setText(m_artist);
  m_titleEdit->setText(m_title);
  m_albumEdit->setText(m_album);
  m_trackNumberEdit->setText(QString::number(m_trackNumber));
}

void CWizTagSingle::OnBrowseFolder() {
  m_exportFolder = ChooseExportFolder(this, m_exportFolder);
  ShowFolder(m_folderText, m_exportFolder);
}

bool CWizTagSingle::MayLeave(PageOutcome) {
  return AskDiscard(LoadString(StringId::kDiscardRecording));
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_tag_single.h"

#include <QLineEdit>
#include <QPushButton>

#include "res/resource_ids.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "ui/qv_static.h"
#include "wizard/tag_page_parts.h"

namespace orlaquin {

// The export folder is read at construction so ExportFolder() has a value before the first
// display. OnInitDialog reads it again each time.
CWizTagSingle::CWizTagSingle(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true, .back = true}, parent),
      m_exportFolder(LoadExportFolder()) {
  m_backgroundId = ImageId::kPanel;
  // The fields first, in their tab order: artist, album, title, track number, then the buttons.
  m_artistEdit = AddControl<QLineEdit>(kArtist, 124, 160, 293, 14);
  m_albumEdit = AddControl<QLineEdit>(kAlbum, 124, 194, 293, 14);
  m_titleEdit = AddControl<QLineEdit>(kTitle, 124, 225, 294, 14);
  // The track number field sits above the artist on screen but is created after the title, so it
  // comes fourth in the tab order. It is read only and only ever shows m_trackNumber, which stays
  // 1.
  m_trackNumberEdit = AddControl<QLineEdit>(kTrackNumber, 124, 129, 23, 14);
  m_trackNumberEdit->setReadOnly(true);
  m_browseButton = AddControl<QPushButton>(kBrowseButton, 124, 95, 25, 25);
  m_browseButton->setFlat(true);
  m_folderText = AddControl<CQvStatic>(kFolderText, 154, 104, 184, 8);
  // The four fields share the font of the tag fields. The captions keep their own, since they are
  // created after this loop.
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
  AddControl<CQvRichText>(kHeading, 32, 24, 400, 20);
  AddControl<CQvRichText>(kIntro, 36, 61, 400, 28);
  AddControl<CQvRichText>(kFolderCaption, 34, 102, 85, 16);
  AddControl<CQvRichText>(kTrackNumberCaption, 61, 129, 56, 16);
  AddControl<CQvRichText>(kArtistCaption, 57, 160, 60, 16);
  AddControl<CQvRichText>(kAlbumCaption, 57, 194, 60, 16);
  AddControl<CQvRichText>(kTitleCaption, 57, 225, 60, 16);
  connect(m_browseButton, &QAbstractButton::clicked, this, &CWizTagSingle::OnBrowseFolder);
}

// Only the three texts are emptied. The track number, the export folder and the file choices stay
// as they were. The fields show the empty texts at the next DoDataExchange(false).
void CWizTagSingle::ClearTags() {
  m_artist.clear();
  m_title.clear();
  m_album.clear();
}

void CWizTagSingle::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  LoadText(kHeading, RichTextId::kStepTagTrack);
  LoadText(kIntro, RichTextId::kTagTrackIntro);
  LoadText(kFolderCaption, RichTextId::kSaveLocation);
  LoadText(kTrackNumberCaption, RichTextId::kTrackCaption);
  LoadText(kArtistCaption, RichTextId::kArtistCaption);
  LoadText(kAlbumCaption, RichTextId::kAlbumCaption);
  LoadText(kTitleCaption, RichTextId::kTrackTitleCaption);
  // The folder is reloaded at every display, replacing the one held since the constructor or the
  // last browse.
  m_exportFolder = LoadExportFolder();
  ShowFolder(m_folderText, m_exportFolder);
  m_fileChoices->Show();
  SetUpFolderButton(m_browseButton);
  // The captions are right aligned so their words end next to their fields. For example, the
  // artist caption spans x 57 to 117 and its field starts at 124.
  for (int caption :
       {kFolderCaption, kTrackNumberCaption, kArtistCaption, kAlbumCaption, kTitleCaption}) {
    Control<CQvRichText>(caption)->SetParagraphAlignment(Qt::AlignRight);
  }
  m_trackNumberEdit->setAccessibleName(PlainText(kTrackNumberCaption));
  m_artistEdit->setAccessibleName(PlainText(kArtistCaption));
  m_albumEdit->setAccessibleName(PlainText(kAlbumCaption));
  m_titleEdit->setAccessibleName(PlainText(kTitleCaption));
}

// On a save the texts are taken exactly as typed, with no trimming. On a load the track number is
// written out again from m_trackNumber each time.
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
  // The current folder is where the chooser starts, and its result is shown at once.
  m_exportFolder = ChooseExportFolder(this, m_exportFolder);
  ShowFolder(m_folderText, m_exportFolder);
}

// The outcome is not looked at, so whatever outcome this is called for, the page is left only when
// AskDiscard returns true.
bool CWizTagSingle::MayLeave(PageOutcome) {
  return AskDiscard(LoadString(StringId::kDiscardRecording));
}

}  // namespace orlaquin

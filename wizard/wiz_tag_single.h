// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "app/pages.h"
#include "wizard/wizard_dlg.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace orlaquin {

class CFileChoiceControls;

// Tags of a recording of one track: artist, album and title, the track number (always 1, read
// only), the save location with the button that chooses it, and how the files are made (WAV or
// FLAC, a cover, numbered files, joining an album; see CFileChoiceControls). The flow empties the
// tags before every display; the texts are kept as typed, cleaning is the flow's. Back and close,
// which throw the recording away, ask first.
class CWizTagSingle final : public CWizardDlg, public ITagSinglePage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 134;
  static constexpr int kArtist = 1002;
  static constexpr int kTitle = 1003;
  static constexpr int kAlbum = 1004;
  static constexpr int kTrackNumber = 1005;
  static constexpr int kBrowseButton = 1084;
  static constexpr int kFolderText = 1085;
  static constexpr int kHeading = 1052;
  static constexpr int kTrackNumberCaption = 1054;
  static constexpr int kArtistCaption = 1055;
  static constexpr int kAlbumCaption = 1056;
  static constexpr int kTitleCaption = 1057;
  static constexpr int kIntro = 1058;
  static constexpr int kFolderCaption = 1086;

  explicit CWizTagSingle(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
  void ClearTags() override;
  QString Artist() const override { return m_artist; }
  QString Title() const override { return m_title; }
  QString Album() const override { return m_album; }

  // The export folder the page shows.
  const QString& ExportFolder() const { return m_exportFolder; }
  // The choices the page shows.
  const CFileChoiceControls& FileChoices() const { return *m_fileChoices; }

 protected:
  void OnInitDialog() override;
  void DoDataExchange(bool save) override;
  // Back and close throw the recording away: both ask first.
  bool MayLeave(PageOutcome outcome) override;

 private:
  void OnBrowseFolder();

  QString m_artist;
  QString m_title;
  QString m_album;
  int m_trackNumber = 1;
  QString m_exportFolder;
  QLineEdit* m_artistEdit;
  QLineEdit* m_albumEdit;
  QLineEdit* m_titleEdit;
  QLineEdit* m_trackNumberEdit;
  QPushButton* m_browseButton;
  QLabel* m_folderText;
  CFileChoiceControls* m_fileChoices;
};

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "wizard/wiz_tag_titles_dlg.h"

class QLabel;
class QPushButton;

namespace orlaquin {

class CFileChoiceControls;

// The first tag page of a recording of several tracks: artist, album, the titles of tracks 1
// to 10 (rows 1 and 2 always open, the others only for tracks the recording has), the save
// location with the button that chooses it, and how the files are made (WAV or FLAC, a cover,
// numbered files, joining an album; see CFileChoiceControls).
class CWizTagMultiple final : public CWizTagTitlesDlg {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 137;
  static constexpr int kBrowseButton = 1084;
  static constexpr int kFolderText = 1085;
  static constexpr int kHeading = 1059;
  static constexpr int kIntro = 1060;
  static constexpr int kFolderCaption = 1086;

  explicit CWizTagMultiple(QWidget* parent = nullptr);

  const QString& Artist() const { return m_artist; }
  const QString& Album() const { return m_album; }
  const QString& ExportFolder() const { return m_exportFolder; }
  const CFileChoiceControls& FileChoices() const { return *m_fileChoices; }

 protected:
  int FirstTrackNumber() const override { return 1; }
  bool RowEnabled(int row) const override { return row <= 2 || m_trackCount >= row; }
  void OnInitDialog() override;
  void DoDataExchange(bool save) override;

 private:
  void OnBrowseFolder();

  QString m_artist;
  QString m_album;
  QString m_exportFolder;
  QPushButton* m_browseButton;
  QLabel* m_folderText;
  CFileChoiceControls* m_fileChoices;
};

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tag pages share besides their rows: the fields' font, and the save location (a
// caption, a button with a folder that chooses the export folder, and the folder's path). The
// pages keep the folder; these helpers show it and change it.

#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>

#include "settings/export_choices.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QWidget;

namespace orlaquin {

class CQvButton;
class CQvRichText;
class CQvStatic;
class CWizardDlg;

// The font of the tag pages' fields and of the texts beside them that are not rich texts.
QFont TagFieldFont();

// The folder button: flat, showing the folder image, named for screen readers.
void SetUpFolderButton(QAbstractButton* button);

// Shows `folder` in `text`, shortened in the middle when the whole path does not fit; the whole
// path is the text's tooltip and accessible name.
void ShowFolder(QLabel* text, const QString& folder);

// Lets the user choose the export folder in a folder chooser owned by `owner`, titled with its
// window title and starting at `current`. A chosen folder is stored (SaveExportFolder) and read
// back (LoadExportFolder), so that a path the setting cannot hold, or a folder that cannot be
// made, gives the fallback folder the exporter will use. Returns the export folder in effect:
// `current` when the user cancelled.
QString ChooseExportFolder(QWidget* owner, const QString& current);

// The controls of the finished files' choices, with the same ids on both first tag pages.
inline constexpr int kWavButton = 1090;
inline constexpr int kFlacButton = 1091;
inline constexpr int kCoverButton = 1092;
inline constexpr int kRemoveCoverButton = 1093;
inline constexpr int kCoverName = 1094;
inline constexpr int kNumberFilesBox = 1095;
inline constexpr int kNumberFilesLabel = 1096;
inline constexpr int kAddToAlbumBox = 1097;
inline constexpr int kAddToAlbumLabel = 1098;

// Where a page puts the choices, in dialog units.
struct FileChoiceLayout {
  QRect wav;
  QRect flac;
  QRect cover;
  QRect removeCover;
  QRect coverName;
  QRect numberFilesBox;
  QRect numberFilesLabel;
  QRect addToAlbumBox;
  QRect addToAlbumLabel;
};

// How the finished files are made, chosen on a tag page: WAV or FLAC (two toggle buttons), a
// cover image (a button opening the desktop's file chooser, the chosen file's name, and a button
// that removes it), "Number the files" and "Add to this album". The choices are the settings'
// (LoadExportChoices): shown at every display, stored when the page is left. A chosen image is
// read at once (LoadCoverArt); one that cannot be the cover is refused in a message box that
// says why, and the cover stays as it was. UI thread only.
class CFileChoiceControls final : public QObject {
 public:
  // Makes the controls on `page`, after those already there in the tab order.
  CFileChoiceControls(CWizardDlg* page, const FileChoiceLayout& layout);

  // At every display, from the page's OnInitDialog: the stored choices into the controls. A
  // remembered cover that can no longer be read is not offered again.
  void Show();
  // The controls' choices, stored (from the page's DoDataExchange(true)).
  void Save();

  const ExportChoices& Choices() const { return m_choices; }

 private:
  void ChooseFormat(ExportFormat format);
  void ChooseCover();
  void RemoveCover();
  void ShowCover();

  CWizardDlg* m_page;
  ExportChoices m_choices;
  bool m_styled = false;
  CQvButton* m_wav;
  CQvButton* m_flac;
  CQvButton* m_cover;
  CQvButton* m_removeCover;
  CQvStatic* m_coverName;
  QCheckBox* m_numberFiles;
  CQvRichText* m_numberFilesLabel;
  QCheckBox* m_addToAlbum;
  CQvRichText* m_addToAlbumLabel;
};

}  // namespace orlaquin

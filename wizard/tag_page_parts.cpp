// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/tag_page_parts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStandardPaths>
#include <type_traits>

#include "export/cover_art.h"
#include "res/resource_ids.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "ui/dialog_units.h"
#include "ui/draw_util.h"
#include "ui/qv_button.h"
#include "ui/qv_rich_text.h"
#include "ui/qv_static.h"
#include "ui/resource_loading.h"
#include "wizard/desktop_shell.h"
#include "wizard/message_boxes.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin {
namespace {

// The skin's toggle button, as on the tape page: checked is darker.
constexpr int kToggleImage = ImageId::kToggle;
// This is the image LoadImages gets for the checked state, so a checked toggle draws darker.
constexpr int kToggleCheckedImage = ImageId::kToggleChecked;
// This colour is used only for the WAV and FLAC toggles; the cover buttons use kButtonTextColor.
const QColor kToggleTextColor(255, 0, 0);
const QColor kButtonTextColor(32, 34, 38);

// Control `id` of `page` at `rect` (dialog units), with its caption from the page's layout texts
// when it has one.
template <class T>
T* MakeControl(CWizardDlg* page, int id, const QRect& rect) {
  // The control is parented to the page, which deletes it along with itself.
  auto* control = new T(page);
  // The object name is the numeric id, the same id that looks up the caption below.
  control->setObjectName(QString::number(id));
  control->setGeometry(DialogRect(rect.x(), rect.y(), rect.width(), rect.height()));
  // Only buttons (check boxes included) and labels are given a caption. For any other type, the
  // branch is not compiled, so T needs no setText.
  if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_base_of_v<QLabel, T>) {
    const QString caption = LoadDialogText(page->TemplateId(), id);
    // With no layout text, the control keeps the text it was constructed with.
    if (!caption.isEmpty()) control->setText(caption);
  }
  return control;
}

}  // namespace

QFont TagFieldFont() { return SkinPointFont(kSkinSansFamily, 100); }

void SetUpFolderButton(QAbstractButton* button) {
  // Rendered for every screen's pixel ratio: an icon scaled up from 32 pixels looks soft.
  const QIcon folder = LoadSkinIcon(ImageId::kFolder);
  button->setIcon(folder);
  // The icon size is the first size the icon offers; value(0) yields an invalid QSize when it
  // offers none.
  button->setIconSize(folder.availableSizes().value(0));
  button->setAccessibleName(LoadString(StringId::kChooseFolderName));
  button->setToolTip(button->accessibleName());
}

void ShowFolder(QLabel* text, const QString& folder) {
  // The path is elided in the middle to the label's present width, keeping both its start and its
  // end; the full path stays in the tooltip and accessible name.
  text->setText(QFontMetrics(text->font()).elidedText(folder, Qt::ElideMiddle, text->width()));
  text->setToolTip(folder);
  text->setAccessibleName(folder);
}

QString ChooseExportFolder(QWidget* owner, const QString& current) {
  // A cancelled chooser returns an empty string, so the current folder comes back unchanged and
  // nothing is saved.
  const QString chosen = DesktopShell().ChooseFolder(owner, owner->windowTitle(), current);
  if (chosen.isEmpty()) return current;
  SaveExportFolder(chosen);
  // The folder is read back from the settings after saving, so the caller gets the value that was
  // stored rather than the raw choice.
  return LoadExportFolder();
}

// The page is the QObject parent, so these controls are deleted together with the page.
CFileChoiceControls::CFileChoiceControls(CWizardDlg* page, const FileChoiceLayout& layout)
    : QObject(page), m_page(page) {
  m_wav = MakeControl<CQvButton>(page, kWavButton, layout.wav);
  m_flac = MakeControl<CQvButton>(page, kFlacButton, layout.flac);
  m_cover = MakeControl<CQvButton>(page, kCoverButton, layout.cover);
  m_removeCover = MakeControl<CQvButton>(page, kRemoveCoverButton, layout.removeCover);
  m_coverName = MakeControl<CQvStatic>(page, kCoverName, layout.coverName);
  m_coverName->setFont(TagFieldFont());
  m_numberFiles = MakeControl<QCheckBox>(page, kNumberFilesBox, layout.numberFilesBox);
  m_addToAlbum = MakeControl<QCheckBox>(page, kAddToAlbumBox, layout.addToAlbumBox);
  m_numberFilesLabel = MakeControl<CQvRichText>(page, kNumberFilesLabel, layout.numberFilesLabel);
  m_addToAlbumLabel = MakeControl<CQvRichText>(page, kAddToAlbumLabel, layout.addToAlbumLabel);
  // Because `this` is given as the context, these connections end when this object is destroyed.
  connect(m_wav, &QAbstractButton::clicked, this, [this] { ChooseFormat(ExportFormat::Wav); });
  connect(m_flac, &QAbstractButton::clicked, this, [this] { ChooseFormat(ExportFormat::Flac); });
  connect(m_cover, &QAbstractButton::clicked, this, &CFileChoiceControls::ChooseCover);
  connect(m_removeCover, &QAbstractButton::clicked, this, &CFileChoiceControls::RemoveCover);
}

void CFileChoiceControls::Show() {
  // Styling happens once per object; later calls to Show only reload the texts and the saved
  // choices.
  if (!m_styled) {
    m_styled = true;
    for (CQvButton* button : {m_wav, m_flac, m_cover, m_removeCover}) {
      button->UseBoldFont();
      button->LoadImages(kToggleImage, kToggleCheckedImage);
    }
    for (CQvButton* button : {m_wav, m_flac}) {
      button->SetTextColor(kToggleTextColor);
      button->SetToggle(true);
    }
    m_cover->SetTextColor(kButtonTextColor);
    m_removeCover->SetTextColor(kButtonTextColor);
  }
  LoadHtmlResource(m_numberFilesLabel, RichTextId::kNumberFiles);
  LoadHtmlResource(m_addToAlbumLabel, RichTextId::kAddToAlbum);
  // Each check box takes its accessible name from its rich-text label's plain text, so the box is
  // named even though its caption is a separate control.
  m_numberFiles->setAccessibleName(m_numberFilesLabel->toPlainText().trimmed());
  m_addToAlbum->setAccessibleName(m_addToAlbumLabel->toPlainText().trimmed());
  m_removeCover->setAccessibleName(LoadString(StringId::kRemoveCoverName));
  m_removeCover->setToolTip(m_removeCover->accessibleName());

  m_choices = LoadExportChoices();
  // A saved cover that no longer loads is dropped from m_choices, so it is not shown; the stored
  // setting changes only when Save runs.
  if (!m_choices.coverPath.isEmpty()) {
    CoverArt cover;
    QString error;
    if (!LoadCoverArt(m_choices.coverPath, &cover, &error)) m_choices.coverPath.clear();
  }
  // This sets both toggles, so exactly one is checked when the format is WAV or FLAC.
  ChooseFormat(m_choices.format);
  m_numberFiles->setChecked(m_choices.numberFiles);
  m_addToAlbum->setChecked(m_choices.addToAlbum);
  ShowCover();
}

// Only the check boxes are read here; the format and cover already sit in m_choices from the
// clicks.
void CFileChoiceControls::Save() {
  m_choices.numberFiles = m_numberFiles->isChecked();
  m_choices.addToAlbum = m_addToAlbum->isChecked();
  SaveExportChoices(m_choices);
}

void CFileChoiceControls::ChooseFormat(ExportFormat format) {
  m_choices.format = format;
  m_wav->SetChecked(format == ExportFormat::Wav);
  m_flac->SetChecked(format == ExportFormat::Flac);
}

void CFileChoiceControls::ChooseCover() {
  // With no cover chosen yet, the chooser starts in the user's Pictures folder; otherwise it
  // starts at the current cover.
  const QString start = m_choices.coverPath.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                            : m_choices.coverPath;
  const QString chosen = DesktopShell().ChooseFile(m_page, m_page->windowTitle(), start,
                                                   LoadString(StringId::kCoverFileFilter));
  if (chosen.isEmpty()) return;
  CoverArt cover;
  QString error;
  // Loading serves only as a check of the file; the loaded picture is discarded and only its path
  // is kept.
  if (!LoadCoverArt(chosen, &cover, &error)) {
    CMessageBoxes(m_page).Show(
        {LoadString(StringId::kMessageCaption),
         LoadString(StringId::kCoverRefused).replace(QStringLiteral("%1"), error),
         MessageIcon::Warning, MessageButtons::Ok});
    return;
  }
  m_choices.coverPath = QFileInfo(chosen).absoluteFilePath();
  ShowCover();
}

void CFileChoiceControls::RemoveCover() {
  m_choices.coverPath.clear();
  ShowCover();
  // ShowCover has just hidden the remove button, so focus moves to the cover button rather than
  // staying on a hidden control.
  m_cover->setFocus();
}

void CFileChoiceControls::ShowCover() {
  // Only the file name is shown; an empty path gives an empty name and clears the label.
  const QString name = QFileInfo(m_choices.coverPath).fileName();
  m_coverName->setText(
      QFontMetrics(m_coverName->font()).elidedText(name, Qt::ElideMiddle, m_coverName->width()));
  m_coverName->setToolTip(m_choices.coverPath);
  m_coverName->setAccessibleName(m_choices.coverPath);
  // The remove button is visible only while a cover is set.
  m_removeCover->setVisible(!m_choices.coverPath.isEmpty());
}

}  // namespace orlaquin

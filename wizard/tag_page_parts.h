#pragma once

// What the tag pages share besides their rows: the fields' font, and the save location (a
// caption, a button with a folder that chooses the export folder, and the folder's path). The
// pages keep the folder; these helpers show it and change it.

#include <QFont>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace orlaquin {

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

}  // namespace orlaquin

#include "wizard/tag_page_parts.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>

#include "res/resource_ids.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "ui/draw_util.h"
#include "ui/resource_loading.h"
#include "wizard/desktop_shell.h"

namespace orlaquin {

QFont TagFieldFont() { return SkinPointFont(kSkinSansFamily, 100); }

void SetUpFolderButton(QAbstractButton* button) {
  QImage folder;
  LoadPngResource(&folder, ImageId::kFolder);
  button->setIcon(QIcon(QPixmap::fromImage(folder)));
  button->setIconSize(folder.size());
  button->setAccessibleName(LoadString(StringId::kChooseFolderName));
  button->setToolTip(button->accessibleName());
}

void ShowFolder(QLabel* text, const QString& folder) {
  text->setText(QFontMetrics(text->font()).elidedText(folder, Qt::ElideMiddle, text->width()));
  text->setToolTip(folder);
  text->setAccessibleName(folder);
}

QString ChooseExportFolder(QWidget* owner, const QString& current) {
  const QString chosen = DesktopShell().ChooseFolder(owner, owner->windowTitle(), current);
  if (chosen.isEmpty()) return current;
  SaveExportFolder(chosen);
  return LoadExportFolder();
}

}  // namespace orlaquin

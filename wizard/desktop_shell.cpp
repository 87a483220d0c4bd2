// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/desktop_shell.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace orlaquin {
namespace {

// Forwards each request straight to Qt's QDesktopServices and QFileDialog; DesktopShell falls back
// on this object whenever no other shell is installed.
class CRealDesktopShell final : public IDesktopShell {
 public:
  bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
  QString ChooseFolder(QWidget* owner, const QString& caption, const QString& start) override {
    // ShowDirsOnly keeps files out of the list, and a cancelled dialog returns an empty string,
    // which callers take as "no choice".
    return QFileDialog::getExistingDirectory(owner, caption, start, QFileDialog::ShowDirsOnly);
  }
  QString ChooseFile(QWidget* owner, const QString& caption, const QString& start,
                     const QString& filter) override {
    return QFileDialog::getOpenFileName(owner, caption, start, filter);
  }
};

// Holds the installed shell; it stays null until SetDesktopShell is called, and setting it to null
// again restores the real shell.
std::shared_ptr<IDesktopShell>& InstalledShell() {
  static std::shared_ptr<IDesktopShell> shell;
  return shell;
}

}  // namespace

IDesktopShell& DesktopShell() {
  static CRealDesktopShell real;
  const std::shared_ptr<IDesktopShell>& installed = InstalledShell();
  return installed ? *installed : real;
}

void SetDesktopShell(std::shared_ptr<IDesktopShell> shell) { InstalledShell() = std::move(shell); }

bool IsWebLink(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  // A mailto link has no host, so it needs the address after the scheme instead: "mailto:" alone
  // is refused.
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

}  // namespace orlaquin

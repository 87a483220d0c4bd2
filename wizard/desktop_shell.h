// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <memory>

class QWidget;

namespace orlaquin {

// What the pages ask of the user's desktop: to open a web page or a folder in the user's own
// applications, and to let the user choose a folder. The product's shell makes the real calls
// (QDesktopServices, QFileDialog); tests install one that records what was asked. UI thread only.
class IDesktopShell {
 public:
  virtual ~IDesktopShell() = default;

  // Opens `url` in the application the desktop has for it; false when that failed.
  virtual bool OpenUrl(const QUrl& url) = 0;
  // A modal folder chooser owned by `owner`, titled `caption`, showing `start` first. The chosen
  // folder's path, or an empty string when the user cancelled.
  virtual QString ChooseFolder(QWidget* owner, const QString& caption, const QString& start) = 0;
  // A modal chooser of an existing file, owned by `owner`, titled `caption`, showing the folder
  // or file `start` first and offering the files that `filter` names ("Images (*.png *.jpg)").
  // The chosen file's path, or an empty string when the user cancelled.
  virtual QString ChooseFile(QWidget* owner, const QString& caption, const QString& start,
                             const QString& filter) = 0;
};

// The process-wide shell: the real one unless another was installed.
IDesktopShell& DesktopShell();
// Installs another shell (tests); null restores the real one.
void SetDesktopShell(std::shared_ptr<IDesktopShell> shell);

// Whether `url` is a web or mail link that may be handed to the desktop: http, https or mailto
// with something after the scheme. Links in texts that a language bundle supplies must never
// open a local file or start a program.
bool IsWebLink(const QUrl& url);

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/mono_warning.h"

#include "devices/mono_check.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "wizard/desktop_shell.h"
#include "wizard/message_boxes.h"

namespace orlaquin {

bool WarnIfCaptureIsMono(QWidget* parent) {
  // When the check is unsupported, the endpoint is never queried. Either way, no box is shown and
  // the result is false.
  if (!MonoCheckSupported() || !IsCaptureEndpointMono()) return false;
  return MessageBoxNoSysMenu(parent, LoadString(StringId::kMonoWarning),
                             LoadString(StringId::kMessageCaption), MessageIcon::Warning,
                             MessageButtons::YesNo) == MessageAnswer::Yes;
}

QUrl SupportPageUrl() {
  // StrictMode turns a malformed configured address into an invalid QUrl, which IsWebLink rejects,
  // so the default page is used.
  const QUrl configured(LoadSupportPage(), QUrl::StrictMode);
  const QString scheme = configured.scheme().toLower();
  // The scheme test excludes mailto, which IsWebLink alone would accept.
  if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
      IsWebLink(configured))
    return configured;
  return QUrl(QString::fromLatin1(kDefaultSupportPage));
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/supported_devices.h"

#include <QFile>

// Resources in a static library are registered only when something refers to their
// initialiser, and Q_INIT_RESOURCE must be used outside any namespace.
static void InitDevicesResource() { Q_INIT_RESOURCE(devices); }

namespace orlaquin {

QByteArray SupportedDevicesData() {
  static const bool registered = (InitDevicesResource(), true);
  (void)registered;
  QFile file(QStringLiteral(":/devices/supported_devices.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/skin/skin_resources.h"

#include <QtGlobal>
#include <mutex>

// The resources of a static library are only linked in when something refers to them, and the
// initialiser must be named outside any namespace.
static void InitSkinResourcesOnce() { Q_INIT_RESOURCE(orlaquin_skin); }

namespace orlaquin {

void InitSkinResources() {
  static std::once_flag once;
  std::call_once(once, InitSkinResourcesOnce);
}

}  // namespace orlaquin

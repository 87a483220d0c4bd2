// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace orlaquin {

// Makes the built-in skin images, icons and rich texts reachable as resources (":/images/<id>.png",
// ":/icons/...", ":/rtf/<id>.html"). Idempotent and thread-safe; the loaders of ui/ call it.
void InitSkinResources();

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace orlaquin {

// The equalisation chosen for the connected source. Any value other than 1 to 3 means none.
enum class SourceMode : std::int32_t {
  Flat = 0,        // no equalisation
  Phono = 1,       // full phono playback curve
  ChromeTape = 2,  // treble cut for chrome (type II) tape
  PhonoBass = 3,   // bass part of the phono curve only
};

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string_view>

#include "base/guid.h"
#include "platform/sound_services.h"

namespace orlaquin {

// The GUID under which a PulseAudio device of that name is listed: a name-based (version 5)
// UUID in one fixed namespace of ours, so it is the same in every run and every process.
GUID PulseDeviceGuid(std::string_view deviceName);

// Sound services over a PulseAudio server, chosen the way libpulse chooses it (PULSE_SERVER,
// PULSE_RUNTIME_PATH, the user's session). Connects on first use; every call fails cleanly when
// no server answers.
std::shared_ptr<ISoundServices> CreatePulseSoundServices();

}  // namespace orlaquin

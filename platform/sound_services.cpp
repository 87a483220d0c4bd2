// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound_services.h"

#include <mutex>

#include "platform/pulse_sound_services.h"

namespace orlaquin {

namespace {

// Guards g_services, so lazy creation in SoundServices and replacement in SetSoundServices never
// run at once.
std::mutex g_servicesMutex;
std::shared_ptr<ISoundServices> g_services;

}  // namespace

bool MixerApplySupported() { return false; }

ISoundServices& SoundServices() {
  std::lock_guard lock(g_servicesMutex);
  // Created on first use, and again after a null was installed; that is how installing null
  // restores the PulseAudio default.
  if (!g_services) g_services = CreatePulseSoundServices();
  return *g_services;
}

void SetSoundServices(std::shared_ptr<ISoundServices> services) {
  std::lock_guard lock(g_servicesMutex);
  g_services = std::move(services);
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/mono_check.h"

#include <mutex>
#include <vector>

#include "platform/sound_services.h"

namespace orlaquin {

namespace {

std::mutex g_nameMutex;
std::string g_endpointName;  // guarded by g_nameMutex

}  // namespace

// Each lead byte is counted until the count-th one is reached, and the text is cut just before it.
// With count 2 on "aéb" (bytes 61 C3 A9 62), lead bytes sit at 0, 1 and 3; at 3 the count is
// already 2, so "aé" is returned. Count 0 yields an empty string.
std::string CutToCharacters(std::string_view text, std::size_t count) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that is not a continuation byte (10xxxxxx) starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == count) return std::string(text.substr(0, i));
      ++characters;
    }
  }
  return std::string(text);
}

void SetCaptureEndpointName(std::string_view name) {
  // The cut is made before the lock is taken, so the critical section is only the move.
  std::string cut = CutToCharacters(name, kCaptureEndpointNameLength);
  std::lock_guard lock(g_nameMutex);
  g_endpointName = std::move(cut);
}

std::string CaptureEndpointName() {
  std::lock_guard lock(g_nameMutex);
  return g_endpointName;
}

bool MonoCheckSupported() { return true; }

// Enumerates afresh on each call. The first device whose cut description equals the name decides;
// later devices with the same cut name are never examined.
bool IsCaptureEndpointMono() {
  const std::string sought = CaptureEndpointName();
  if (sought.empty()) return false;
  std::vector<SoundDevice> devices;
  if (Failed(SoundServices().EnumerateCaptureDevices(&devices)) || devices.empty()) return false;
  for (const SoundDevice& device : devices) {
    if (CutToCharacters(device.description, kCaptureEndpointNameLength) == sought) {
      return device.channels == 1;
    }
  }
  return false;
}

}  // namespace orlaquin

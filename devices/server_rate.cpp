// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/server_rate.h"

#include "audio/wave_format.h"
#include "platform/sound_services.h"

namespace orlaquin {

std::optional<ServerResampling> CheckServerResampling() {
  SoundServerInfo info;
  // A zero rate counts as unknown rather than as a mismatch, so the function returns nothing for
  // it, just as when the rates are equal.
  if (Failed(SoundServices().GetServerInfo(&info)) || info.sampleRate == 0 ||
      info.sampleRate == kCaptureFrameRate) {
    return std::nullopt;
  }
  return ServerResampling{info.sampleRate, info.IsPipeWire()};
}

}  // namespace orlaquin

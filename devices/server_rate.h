// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace orlaquin {

// The sound server runs at a rate other than the capture rate (44100 Hz): what the deck sends is
// converted to the server's rate and back before it reaches the recording, so the recording is
// not the deck's own samples.
struct ServerResampling {
  std::uint32_t serverRate = 0;
  bool pipeWire = false;  // PipeWire's PulseAudio service rather than PulseAudio itself
};

// Asks the sound server its rate: the resampling when that rate is not the capture rate; nothing
// when it is, or when the server cannot be asked (a failure to ask never stands in the way of a
// recording). Not real-time safe: waits for the server, at most a few seconds.
std::optional<ServerResampling> CheckServerResampling();

}  // namespace orlaquin

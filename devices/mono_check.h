// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orlaquin {

// The longest endpoint name the mono check compares, in characters (code points).
inline constexpr std::size_t kCaptureEndpointNameLength = 31;

// Names the capture endpoint the mono check inspects: the description of the capture device the
// recorder adopts, cut to its first 31 characters (UTF-8 aware) as the comparison cuts the
// descriptions. An empty name switches the check off. Thread-safe.
void SetCaptureEndpointName(std::string_view name);
std::string CaptureEndpointName();

// The first `count` characters (code points) of a UTF-8 text; a cut never splits a character.
std::string CutToCharacters(std::string_view text, std::size_t count);

// Whether the system keeps a format per capture endpoint that a user can set to mono: the check
// is worth running. True on Linux (the sound server's sources carry their own channel count).
bool MonoCheckSupported();

// True only when a capture device whose description, cut to 31 characters, equals the endpoint
// name exactly has one channel. Every failure (no name, no devices, enumeration failed) counts
// as stereo: the check never blocks recording. User-interface thread; not real-time safe.
bool IsCaptureEndpointMono();

}  // namespace orlaquin

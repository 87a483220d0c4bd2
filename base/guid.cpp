// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/guid.h"

#include <cstdio>

namespace orlaquin {

// Data1 to Data3 go out least significant byte first, matching their little-endian layout in
// memory; for example, Data1 0x11223344 becomes the bytes 44 33 22 11. Data4 is copied unchanged.
std::array<std::uint8_t, 16> GUID::ToBytes() const {
  std::array<std::uint8_t, 16> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<std::uint8_t>(Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<std::uint8_t>(Data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = Data4[i];
  return b;
}

// This is the inverse of ToBytes. It ORs each byte into fields that GUID's initialisers have
// already set to 0.
GUID GUID::FromBytes(const std::array<std::uint8_t, 16>& b) {
  GUID g;
  for (int i = 0; i < 4; ++i) g.Data1 |= std::uint32_t{b[i]} << (8 * i);
  for (int i = 0; i < 2; ++i) g.Data2 = static_cast<std::uint16_t>(g.Data2 | (b[4 + i] << (8 * i)));
  for (int i = 0; i < 2; ++i) g.Data3 = static_cast<std::uint16_t>(g.Data3 | (b[6 + i] << (8 * i)));
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return g;
}

// The 36 characters of the form and the terminating NUL exactly fill the 37-byte buffer.
std::string GUID::ToString() const {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned>(Data1), Data2, Data3, Data4[0], Data4[1], Data4[2], Data4[3],
                Data4[4], Data4[5], Data4[6], Data4[7]);
  return text;
}

namespace {
// A return of -1 marks a character that is not a hex digit, which makes Parse reject the text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<GUID> GUID::Parse(std::string_view text) {
  // Braces are stripped only when both are present on a 38-character string; a lone brace leaves a
  // length other than 36, which is refused.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  std::uint8_t bytes[16];
  int n = 0;
  for (std::size_t i = 0; i < text.size();) {
    // In the 36-character form the hyphens sit at 8, 13, 18 and 23, and every run between them has
    // an even length. That keeps text[i + 1] in range and makes exactly 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  GUID g;
  // The text is big-endian for Data1 to Data3, unlike ToBytes: "00112233-..." gives Data1
  // 0x00112233.
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

}  // namespace orlaquin

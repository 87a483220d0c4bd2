// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlaquin {

// A 16-byte identifier laid out as the component model lays it out in memory: Data1 to Data3
// little-endian, Data4 as bytes.
struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;

  bool IsNull() const { return *this == GUID{}; }

  // The 16 bytes as stored (binary settings, on-disk records).
  std::array<std::uint8_t, 16> ToBytes() const;
  static GUID FromBytes(const std::array<std::uint8_t, 16>& bytes);

  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case, no braces.
  std::string ToString() const;
  // Accepts the form above, with or without braces, either case.
  static std::optional<GUID> Parse(std::string_view text);
};
static_assert(sizeof(GUID) == 16);

inline constexpr GUID GUID_NULL{};

}  // namespace orlaquin

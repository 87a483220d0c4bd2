// SPDX-License-Identifier: GPL-3.0-or-later
// The device code's parsers of outside text: USB hardware identifiers, the supported-device
// table data and the UTF-8 cut of endpoint names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devices/mono_check.h"
#include "devices/supported_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly `size` bytes on the heap, so that a read past the end is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string_view view(text);

  const orlaquin::UsbIdentity id = orlaquin::ParseUsbHardwareId(view);
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!(orlaquin::ParseUsbHardwareId(upper) == id)) std::abort();  // case never matters

  (void)orlaquin::ParseSupportedDeviceTable(view);

  const std::string cut = orlaquin::CutToCharacters(view, orlaquin::kCaptureEndpointNameLength);
  if (cut.size() > size || view.substr(0, cut.size()) != cut) std::abort();
  return 0;
}

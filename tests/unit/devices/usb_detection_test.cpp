// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/usb_detection.h"

#include <gtest/gtest.h>

namespace orlaquin {
namespace {

// Detection itself runs against umockdev device trees in the integration tests.
TEST(UsbHardwareIdFromAttributes, FormatsAndRejects) {
  EXPECT_EQ(UsbHardwareIdFromAttributes("8bb", "29c0", "1"), "USB\\VID_08BB&PID_29C0&REV_0001");
  EXPECT_EQ(UsbHardwareIdFromAttributes(" 08bb\n", "2902", "0100"),
            "USB\\VID_08BB&PID_2902&REV_0100");
  EXPECT_EQ(UsbHardwareIdFromAttributes(nullptr, "2902", "0100"), "");
  EXPECT_EQ(UsbHardwareIdFromAttributes("08bb", "", "0100"), "");
  EXPECT_EQ(UsbHardwareIdFromAttributes("08bb", "2902", "01 00"), "");
  EXPECT_EQ(UsbHardwareIdFromAttributes("-1", "2902", "0100"), "");
}

}  // namespace
}  // namespace orlaquin

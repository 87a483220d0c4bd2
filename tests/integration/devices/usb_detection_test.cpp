// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/usb_detection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/umockdev_restart.h"

namespace orlaquin {
namespace {

using ::orlaquin::testing::kUmockdevPreload;
using ::orlaquin::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// These tests build USB devices in a umockdev testbed and check which of them
// DetectSupportedUsbDevices reports as supported, and what it logs. The sysfs view is only faked
// when the test process runs under umockdev's preload, which SetUp requires. AddUsbDevice and
// AddUsbInterface write the sysfs attributes as the kernel would. Each test then adds devices
// before or between calls to the detector, so every result reflects the testbed at the moment of
// the call.
class UsbDetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_testbed = umockdev_testbed_new();
    ASSERT_NE(m_testbed, nullptr);
    // The test binary must already run with umockdev's preload library. Without it, the detector
    // would read the machine's real devices rather than the testbed.
    ASSERT_TRUE(umockdev_in_mock_environment())
        << "the test could not restart itself with LD_PRELOAD=" << kUmockdevPreload;
  }
  void TearDown() override {
    // The testbed is released only if SetUp created it, since SetUp may have stopped at an earlier
    // assertion.
    if (m_testbed) g_object_unref(m_testbed);
  }

  // A USB device as sysfs shows it: lower-case hex attributes; a null bcdDevice is left out.
  std::string AddUsbDevice(const std::string& name, const char* idVendor, const char* idProduct,
                           const char* bcdDevice = "0100") {
    // umockdev reads attribute pairs up to the first nullptr, so a null bcdDevice cannot be passed
    // in its slot. The second call leaves the whole pair out instead.
    gchar* path =
        bcdDevice
            ? umockdev_testbed_add_device(m_testbed, "usb", name.c_str(), nullptr, "idVendor",
                                          idVendor, "idProduct", idProduct, "bcdDevice", bcdDevice,
                                          nullptr, "DEVTYPE", "usb_device", nullptr)
            : umockdev_testbed_add_device(m_testbed, "usb", name.c_str(), nullptr, "idVendor",
                                          idVendor, "idProduct", idProduct, nullptr, "DEVTYPE",
                                          "usb_device", nullptr);
    EXPECT_NE(path, nullptr);
    // Returns an empty path on failure, so callers such as AddUsbInterface get a string in every
    // case.
    std::string result = path ? path : "";
    g_free(path);
    return result;
  }

  // An interface of a device: same subsystem, another device type.
  void AddUsbInterface(const std::string& parent, const std::string& name) {
    gchar* path = umockdev_testbed_add_device(m_testbed, "usb", name.c_str(), parent.c_str(),
                                              "bInterfaceClass", "01", nullptr, "DEVTYPE",
                                              "usb_interface", nullptr);
    EXPECT_NE(path, nullptr);
    g_free(path);
  }

  UMockdevTestbed* m_testbed = nullptr;
};

// Vendor and product values as the detector reports them. They are compared with ElementsAre,
// which needs both fields to match.
const UsbIdentity kPcm2902{0x08BB, 0x2902};
const UsbIdentity kPcm2900{0x08BB, 0x2900};

TEST_F(UsbDetectionTest, NoDevices) {
  LogCapture log("orlaquin.devices");
  EXPECT_THAT(DetectSupportedUsbDevices(), IsEmpty());
  EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(UsbDetectionTest, SupportedDeviceBesideAMouse) {
  const std::string codec = AddUsbDevice("1-1", "08bb", "2902");
  // An interface shares the usb subsystem but has DEVTYPE usb_interface, so it must not be counted
  // as a second codec.
  AddUsbInterface(codec, "1-1:1.0");  // not a device of its own
  AddUsbDevice("1-2", "046d", "c077", "7200");
  LogCapture log("orlaquin.devices");
  EXPECT_THAT(DetectSupportedUsbDevices(), ElementsAre(kPcm2902));
  // Both devices are logged with upper-case hex and their revision, but only the supported one is
  // returned.
  EXPECT_THAT(log.Lines(),
              UnorderedElementsAre("Found known device:USB\\VID_08BB&PID_2902&REV_0100",
                                   "Found unknown device:USB\\VID_046D&PID_C077&REV_7200"));
}

TEST_F(UsbDetectionTest, TwoUnitsOfOneModelAreListedTwice) {
  AddUsbDevice("1-1", "08bb", "2902");
  AddUsbDevice("1-2", "08bb", "2900");
  AddUsbDevice("2-1", "08bb", "2902");
  const auto found = DetectSupportedUsbDevices();
  // Duplicates are kept: two units of one model give two entries.
  EXPECT_THAT(found, UnorderedElementsAre(kPcm2902, kPcm2902, kPcm2900));
}

TEST_F(UsbDetectionTest, UnreadableDevicesAreLeftOut) {
  AddUsbDevice("1-1", "08bb", "2902", nullptr);  // no bcdDevice
  AddUsbDevice("1-2", "08bb", "nope");
  AddUsbDevice("1-3", "108bb", "2902");           // five digits cannot be a USB identifier
  AddUsbDevice("1-4", "08BB", "2900", "0100\n");  // upper case and a line end are read the same
  LogCapture log("orlaquin.devices");
  // Only 1-4 survives. 1-1 has no revision, 1-2 a product that is not hex, and 1-3 a vendor with
  // five digits, so these three are dropped without any log line.
  EXPECT_THAT(DetectSupportedUsbDevices(), ElementsAre(kPcm2900));
  EXPECT_THAT(log.Lines(), ElementsAre("Found known device:USB\\VID_08BB&PID_2900&REV_0100"));
}

TEST_F(UsbDetectionTest, EachCallSeesTheDevicesPresentNow) {
  const std::string codec = AddUsbDevice("1-1", "08bb", "2902");
  EXPECT_THAT(DetectSupportedUsbDevices(), ElementsAre(kPcm2902));
  // The remove event is sent before the device is deleted, as the kernel would do. The next call
  // must then find no device.
  umockdev_testbed_uevent(m_testbed, codec.c_str(), "remove");
  umockdev_testbed_remove_device(m_testbed, codec.c_str());
  EXPECT_THAT(DetectSupportedUsbDevices(), IsEmpty());
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/mono_check.h"

#include <gtest/gtest.h>

#include "tests/support/fake_sound_services.h"

namespace orlaquin {
namespace {

using ::orlaquin::testing::FakeSoundServices;
using ::orlaquin::testing::ScopedFakeSoundServices;

class MonoCheckTest : public ::testing::Test {
 protected:
  // Clearing the name restores the empty state that the first checks of each test expect; the
  // destructor body runs before the `fake` member is destroyed, so this reset still happens while
  // the fake services are installed.
  ~MonoCheckTest() override { SetCaptureEndpointName(""); }
  ScopedFakeSoundServices fake;
};

// The count is of UTF-8 characters: a cut of the 4-byte "🎵🎵" to 1 keeps 4 bytes. A count past the
// end returns the whole string, and a count of 0 returns an empty one.
TEST(CutToCharacters, CountsCharactersNotBytes) {
  EXPECT_EQ(CutToCharacters("abc", 2), "ab");
  EXPECT_EQ(CutToCharacters("abc", 3), "abc");
  EXPECT_EQ(CutToCharacters("abc", 31), "abc");
  EXPECT_EQ(CutToCharacters("Äöü€x", 4), "Äöü€");  // 2-, 2-, 2- and 3-byte characters
  EXPECT_EQ(CutToCharacters("🎵🎵", 1), "🎵");
  EXPECT_EQ(CutToCharacters("", 0), "");
  EXPECT_EQ(CutToCharacters("a", 0), "");
}

TEST_F(MonoCheckTest, AnswersFromTheChannelCountOfTheNamedDevice) {
  // The matching device starts with 2 channels, so the first named check below answers false.
  fake->captureDevices = {FakeSoundServices::MakeDevice("hda", "Built-in Audio", 1),
                          FakeSoundServices::MakeDevice("usb", "USB Audio CODEC", 2)};
  EXPECT_TRUE(MonoCheckSupported());
  EXPECT_EQ(CaptureEndpointName(), "");
  EXPECT_FALSE(IsCaptureEndpointMono());  // no name: nothing is inspected
  EXPECT_EQ(fake->enumerateCaptureCalls, 0);

  SetCaptureEndpointName("USB Audio CODEC");
  EXPECT_FALSE(IsCaptureEndpointMono());
  // Editing the fake after the name is set changes the answer, so each call enumerates the devices
  // again instead of keeping an earlier result.
  fake->captureDevices[1].channels = 1;
  EXPECT_TRUE(IsCaptureEndpointMono());
  SetCaptureEndpointName("USB Audio");  // exact comparison, not a fragment
  EXPECT_FALSE(IsCaptureEndpointMono());
  SetCaptureEndpointName("usb audio codec");  // and case-sensitive
  EXPECT_FALSE(IsCaptureEndpointMono());

  SetCaptureEndpointName("USB Audio CODEC");
  // The device still matches and has 1 channel, yet a failed enumeration answers false.
  fake->enumerateCaptureResult = E_FAIL;
  EXPECT_FALSE(IsCaptureEndpointMono());
}

TEST_F(MonoCheckTest, LongNamesCompareOnTheirFirst31Characters) {
  const std::string longName =
      "Mikrofon – USB Audio CODEC Analog Stereo Eingang";  // '–' is 3 bytes
  fake->captureDevices = {FakeSoundServices::MakeDevice("usb", longName, 1)};
  SetCaptureEndpointName(longName);
  const std::string cut = CaptureEndpointName();
  // The kept part is 31 characters: "Mikrofon" (8), a blank, the dash (10), a blank, "USB" (14), a
  // blank, "Audio" (20), a blank, "CODEC" (26), a blank and "Anal" (31). The dash makes that 33
  // bytes.
  EXPECT_EQ(cut, "Mikrofon – USB Audio CODEC Anal");
  // The device's own long description matches because it is compared after the same cut.
  EXPECT_TRUE(IsCaptureEndpointMono());

  // A device that differs only after character 31 is found the same way.
  fake->captureDevices[0].description = cut + " anderer Rest";
  EXPECT_TRUE(IsCaptureEndpointMono());
  // The first device whose cut name matches is the one inspected.
  fake->captureDevices.insert(fake->captureDevices.begin(),
                              FakeSoundServices::MakeDevice("first", cut, 2));
  EXPECT_FALSE(IsCaptureEndpointMono());
}

}  // namespace
}  // namespace orlaquin

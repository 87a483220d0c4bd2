// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/capture_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/supported_devices.h"
#include "tests/support/fake_sound_services.h"
#include "tests/support/log_capture.h"

namespace orlaquin {
namespace {

using ::orlaquin::testing::FakeSoundServices;
using ::orlaquin::testing::LogCapture;
using ::orlaquin::testing::ScopedFakeSoundServices;
using ::testing::ElementsAre;

// Lookups in these tests take no services argument yet see the devices put into fake. fake is
// declared before directory, so it is built before directory and destroyed after it.
class CaptureDirectoryTest : public ::testing::Test {
 protected:
  // SetDevices replaces the whole list, giving each device a distinct source name ("source0",
  // "source1", ...) so that only the descriptions differ between tests.
  void SetDevices(const std::vector<std::string>& descriptions) {
    fake->captureDevices.clear();
    int n = 0;
    for (const auto& description : descriptions) {
      fake->captureDevices.push_back(
          FakeSoundServices::MakeDevice("source" + std::to_string(n++), description));
    }
  }
  // at() throws on an index past the list instead of reading beyond it.
  GUID GuidOf(std::size_t index) const { return fake->captureDevices.at(index).guid; }

  ScopedFakeSoundServices fake;
  CRecorderDSound directory;
};

TEST(DeviceNameMatches, IsAsciiCaseInsensitiveAtAnyPosition) {
  // The pattern may appear anywhere in the description, but a pattern longer than the description
  // never matches. A null pattern never matches, while an empty one matches every description.
  EXPECT_TRUE(DeviceNameMatches("USB AUDIO DEVICE", "Usb Audio"));
  EXPECT_TRUE(DeviceNameMatches("My USB Audio Box", "Usb Audio"));
  EXPECT_TRUE(DeviceNameMatches("Microphone (USB Audio CODEC )", "usb audio codec"));
  EXPECT_FALSE(DeviceNameMatches("USB Audio", "USB Audio CODEC"));
  EXPECT_FALSE(DeviceNameMatches("USB Audio CODEC", std::nullopt));
  EXPECT_TRUE(DeviceNameMatches("anything", ""));
  // Only A-Z fold: other letters compare byte for byte.
  EXPECT_TRUE(DeviceNameMatches("Mikrofon (Äudio)", "mikrofon (Äudio)"));
  // Ä and ä differ because only A to Z are folded.
  EXPECT_FALSE(DeviceNameMatches("Mikrofon (Äudio)", "mikrofon (äudio)"));
}

TEST_F(CaptureDirectoryTest, ListsDevicesWithIdsThatNeverRepeat) {
  SetDevices({"USB Audio CODEC", "Built-in Audio Analog Stereo", "Webcam Mono"});
  // This device has GUID_NULL; it is appended after the others, so the indices 0 to 2 still line
  // up with the fake's list.
  fake->captureDevices.push_back(SoundDevice{GUID_NULL, "nameless", "Default", 2});
  ASSERT_EQ(directory.EnumerateCaptureDevices(), S_OK);
  ASSERT_EQ(directory.Count(), 3u);  // the device without a GUID is left out
  // Ids keep counting across enumerations: round 0 hands out 1 to 3 and round 1 hands out 4 to 6,
  // which gives round * 3 + i + 1.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) {
      int id = 0;
      std::string name;
      ASSERT_EQ(directory.GetDeviceAt(i, &id, &name), S_OK);
      EXPECT_EQ(id, round * 3 + i + 1);
      EXPECT_EQ(name, fake->captureDevices[static_cast<std::size_t>(i)].description);
      GUID guid;
      ASSERT_EQ(directory.FindDeviceGuidById(id, &guid), S_OK);
      EXPECT_EQ(guid, GuidOf(static_cast<std::size_t>(i)));
      int back = 0;
      ASSERT_EQ(directory.FindDeviceIdByGuid(guid, &back), S_OK);
      EXPECT_EQ(back, id);
      std::string byGuid;
      ASSERT_EQ(directory.GetDeviceNameByGuid(guid, &byGuid), S_OK);
      EXPECT_EQ(byGuid, name);
    }
    // Each enumeration issues fresh ids, so after the third one the listing holds ids 7 to 9.
    ASSERT_EQ(directory.EnumerateCaptureDevices(), S_OK);
  }
  // Ids of the first listing are gone.
  GUID guid;
  EXPECT_EQ(directory.FindDeviceGuidById(1, &guid), E_FAIL);

  int id = 77;
  std::string name = "untouched";
  // An index out of range is reported as S_FALSE rather than as a failure, and the outputs keep
  // their preset values 77 and "untouched".
  EXPECT_EQ(directory.GetDeviceAt(-1, &id, &name), S_FALSE);
  EXPECT_EQ(directory.GetDeviceAt(3, &id, &name), S_FALSE);
  EXPECT_EQ(id, 77);
  EXPECT_EQ(name, "untouched");
  // A GUID that is not in the list is a failure, E_FAIL, in both lookups.
  EXPECT_EQ(directory.FindDeviceIdByGuid(GUID_NULL, &id), E_FAIL);
  EXPECT_EQ(directory.GetDeviceNameByGuid(GUID_NULL, &name), E_FAIL);
}

TEST_F(CaptureDirectoryTest, FindsGuidByNameWithFallbackToTheFirstDevice) {
  SetDevices({"Built-in Audio Analog Stereo", "USB Audio CODEC Analog Stereo"});
  directory.EnumerateCaptureDevices();
  GUID guid;
  // The match is a case-insensitive substring, so the lowercase "usb audio codec" finds index 1.
  EXPECT_EQ(directory.FindDeviceGuidByName("usb audio codec", &guid), S_OK);
  EXPECT_EQ(guid, GuidOf(1));
  // With no match, the result is S_FALSE and the GUID falls back to the first device's, not
  // GUID_NULL.
  EXPECT_EQ(directory.FindDeviceGuidByName("Turntable", &guid), S_FALSE);
  EXPECT_EQ(guid, GuidOf(0));
  EXPECT_EQ(directory.FindDeviceGuidByName(std::nullopt, &guid), S_FALSE);
  // Both descriptions contain "Analog Stereo", so both are counted.
  EXPECT_EQ(directory.CountDevicesMatching("Analog Stereo"), 2);
  EXPECT_EQ(directory.CountDevicesMatching(std::nullopt), 0);

  // The fake's enumeration fails, yet EnumerateCaptureDevices still returns S_OK, now with an
  // empty list.
  fake->enumerateCaptureResult = E_FAIL;  // a failed enumeration leaves the list empty
  EXPECT_EQ(directory.EnumerateCaptureDevices(), S_OK);
  EXPECT_EQ(directory.Count(), 0u);
  // guid is preset to a real GUID so the test shows that an empty list writes GUID_NULL and
  // returns E_FAIL rather than S_FALSE.
  guid = GuidOf(1);
  EXPECT_EQ(directory.FindDeviceGuidByName("USB", &guid), E_FAIL);
  EXPECT_EQ(guid, GUID_NULL);
  EXPECT_EQ(directory.CountDevicesMatching("USB"), 0);
}

TEST_F(CaptureDirectoryTest, SingleDeviceLookupInsistsOnOneMatch) {
  SetDevices({"USB Audio Codec", "Microphone (USB Audio Codec )", "Built-in Audio"});
  directory.EnumerateCaptureDevices();
  LogCapture log("orlaquin.devices");

  // "USB Audio Codec" matches both index 0 and index 1, so ambiguity yields GUID_NULL just as no
  // match does; the longer name matches only index 1.
  EXPECT_EQ(FindSingleDSoundDeviceWithName(directory, "USB Audio Codec"), GUID_NULL);
  EXPECT_EQ(FindSingleDSoundDeviceWithName(directory, "Microphone (USB Audio Codec )"), GuidOf(1));
  EXPECT_EQ(FindSingleDSoundDeviceWithName(directory, "Turntable"), GUID_NULL);
  EXPECT_EQ(FindSingleDSoundDeviceWithName(directory, std::nullopt), GUID_NULL);
  // Each call logs its request line and then one outcome line; a null name is logged as empty.
  EXPECT_THAT(log.Lines(),
              ElementsAre("FindSingleDSoundDeviceWithName: USB Audio Codec",
                          "Too many devices with that name",
                          "FindSingleDSoundDeviceWithName: Microphone (USB Audio Codec )",
                          "Found device by name:Microphone (USB Audio Codec )",
                          "FindSingleDSoundDeviceWithName: Turntable", "No devices with that name",
                          "FindSingleDSoundDeviceWithName: ", "No devices with that name"));
}

// Rows of the built-in table used below: 08BB:2901 has names "USB Audio CODEC", absent,
// "PCM2901 Audio Codec"; 08BB:2902 has "USB Audio CODEC", "PCM2902 Audio Codec", absent.
TEST_F(CaptureDirectoryTest, LookUpTriesTheRowNamesInOrder) {
  const UsbIdentity pcm2901{0x08BB, 0x2901};
  const UsbIdentity pcm2902{0x08BB, 0x2902};
  // The test relies on this table row keeping this name as its third entry.
  ASSERT_EQ(FindSupportedDevice(pcm2901)->captureNames[2], "PCM2901 Audio Codec");

  // One source matches the first name alone.
  SetDevices({"Built-in Audio Analog Stereo", "USB Audio CODEC Analog Stereo"});
  // Only index 1 contains "USB Audio CODEC", so the first name settles the lookup.
  DeviceSelection selection = LookUpDeviceSelection(pcm2902);
  EXPECT_EQ(selection.device, FindSupportedDevice(pcm2902));
  EXPECT_EQ(selection.captureGuid, GuidOf(1));

  // The first name matches two sources: the second name, the full description, decides.
  SetDevices(
      {"USB Audio CODEC Analog Stereo", "PCM2902 Audio Codec Analog Stereo (USB Audio CODEC)"});
  // Both sources contain the first name, so it is ambiguous; "PCM2902 Audio Codec" matches only
  // index 1.
  selection = LookUpDeviceSelection(pcm2902);
  EXPECT_EQ(selection.device, FindSupportedDevice(pcm2902));
  EXPECT_EQ(selection.captureGuid, GuidOf(1));

  // The absent second name is skipped with an empty debug line; the third name finds it.
  SetDevices(
      {"USB Audio CODEC", "Microphone (USB Audio CODEC )", "PCM2901 Audio Codec Analog Stereo"});
  {
    LogCapture log("orlaquin.devices");
    // "USB Audio CODEC" matches indices 0 and 1. The absent name is logged as empty, yet it
    // matches nothing, like a null pattern rather than "", which would match all three.
    selection = LookUpDeviceSelection(pcm2901);
    EXPECT_THAT(log.Lines(),
                ElementsAre("FindSingleDSoundDeviceWithName: USB Audio CODEC",
                            "Too many devices with that name",
                            "FindSingleDSoundDeviceWithName: ", "No devices with that name",
                            "FindSingleDSoundDeviceWithName: PCM2901 Audio Codec",
                            "Found device by name:PCM2901 Audio Codec"));
  }
  EXPECT_EQ(selection.device, FindSupportedDevice(pcm2901));
  EXPECT_EQ(selection.captureGuid, GuidOf(2));

  // No name finds a single device; an unknown identity finds no row.
  SetDevices({"USB Audio CODEC", "Microphone (USB Audio CODEC )"});
  // The first name matches both sources, the second matches neither, and the third is absent, so
  // no single device is found and no row is returned.
  selection = LookUpDeviceSelection(pcm2902);
  EXPECT_EQ(selection.device, nullptr);
  EXPECT_EQ(selection.captureGuid, GUID_NULL);
  // enumerateCaptureCalls counts the fake's enumerations; an unchanged count shows that a row is
  // needed before anything is enumerated.
  const int before = fake->enumerateCaptureCalls;
  selection = LookUpDeviceSelection({0x046D, 0xC077});
  EXPECT_EQ(selection.device, nullptr);
  EXPECT_EQ(selection.captureGuid, GUID_NULL);
  EXPECT_EQ(fake->enumerateCaptureCalls, before);  // no row, no enumeration
}

// PipeWire names a card's source after the profile in use and adds the profile to its
// description; the codec is found by its USB identity and description under each of them.
TEST_F(CaptureDirectoryTest, LookUpFindsTheCodecUnderEveryPipeWireProfile) {
  struct Profile {
    std::string suffix;
    std::string description;
  };
  const UsbIdentity pcm2902{0x08BB, 0x2902};
  for (const Profile& profile : {Profile{".analog-stereo", "USB Audio CODEC Analog Stereo"},
                                 Profile{".mono-fallback", "USB Audio CODEC Mono"},
                                 Profile{".pro-input-0", "USB Audio CODEC Pro"}}) {
    SCOPED_TRACE(profile.suffix);
    // substr(15) drops "USB Audio CODEC", which is 15 characters long, so the built-in source gets
    // the same profile suffix, such as " Analog Stereo", but not the codec's name.
    fake->captureDevices = {
        FakeSoundServices::MakeDevice("alsa_input.pci-0000_00_1f.3" + profile.suffix,
                                      "Built-in Audio" + profile.description.substr(15)),
        FakeSoundServices::MakeDevice(
            "alsa_input.usb-Burr-Brown_from_TI_USB_Audio_CODEC-00" + profile.suffix,
            profile.description)};
    const DeviceSelection selection = LookUpDeviceSelection(pcm2902);
    EXPECT_EQ(selection.device, FindSupportedDevice(pcm2902));
    // The codec's source is always second in the list, so each profile must select index 1.
    EXPECT_EQ(selection.captureGuid, GuidOf(1));
  }
}

}  // namespace
}  // namespace orlaquin

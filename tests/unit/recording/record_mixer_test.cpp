// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_mixer.h"

#include <gtest/gtest.h>

#include "devices/supported_devices.h"
#include "tests/support/fake_sound_services.h"

namespace orlaquin {
namespace {

using ::orlaquin::testing::FakeSoundServices;
using ::orlaquin::testing::ScopedFakeSoundServices;

// Gate callbacks handed to CRecordMixer. With the open gate, SelectLine writes the chosen port and
// volume to the sound services. With the closed one it writes nothing, as the call counters in the
// later tests show.
bool GateOpen() { return true; }
bool GateClosed() { return false; }

// The fixture's sources are in this order: a built-in one with a single port of type Other, then a
// USB one with line, microphone and second-microphone ports. Device indices follow this order, so
// the USB device is index 1 and the built-in one is index 0.
class RecordMixerTest : public ::testing::Test {
 protected:
  RecordMixerTest() {
    auto usb =
        FakeSoundServices::MakeMixerSource("alsa_input.usb", "USB Audio CODEC",
                                           {{"analog-input-linein", MixerPortType::Line},
                                            {"analog-input-mic", MixerPortType::Microphone},
                                            {"analog-input-mic2", MixerPortType::Microphone}});
    // Only the first two USB ports get descriptions. The third keeps none, so the test can check
    // that a line's name falls back to the port name.
    usb.ports[0].description = "Line In";
    usb.ports[1].description = "Microphone";
    // The expected volumes in the apply test are fractions of this 65535 maximum.
    usb.volumeMax = 65535;
    auto builtIn = FakeSoundServices::MakeMixerSource(
        "alsa_input.pci", "Built-in Audio", {{"analog-input-internal", MixerPortType::Other}});
    fake->mixerSources = {builtIn, usb};
  }

  ScopedFakeSoundServices fake;
};

TEST_F(RecordMixerTest, RefreshListsOneDevicePerSourceWithItsPortsAsLines) {
  CRecordMixer mixer(&GateClosed);
  mixer.Refresh();
  // A second Refresh must not add duplicates: the count is still one device per source.
  mixer.Refresh();
  ASSERT_EQ(mixer.Devices().size(), 2u);
  const auto& usb = *mixer.Devices()[1];
  EXPECT_EQ(usb.Name(), "USB Audio CODEC");
  EXPECT_EQ(usb.MixerIndex(), 1u);
  EXPECT_TRUE(usb.OtherLines().empty());
  ASSERT_EQ(usb.RecordingLines().size(), 3u);
  // Port types map to component types: Line gives SRC_LINE and Microphone gives SRC_MICROPHONE.
  // The built-in source's Other port, checked below, gives SRC_UNDEFINED.
  const std::uint32_t types[] = {MIXERLINE_COMPONENTTYPE_SRC_LINE,
                                 MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
                                 MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(usb.RecordingLines()[i]->SourceIndex(), i);
    EXPECT_EQ(usb.RecordingLines()[i]->ComponentType(), types[i]);
    EXPECT_EQ(usb.RecordingLines()[i]->Get().deviceName, "USB Audio CODEC");
  }
  EXPECT_EQ(usb.RecordingLines()[2]->Name(), "analog-input-mic2");  // no description: the name
  EXPECT_EQ(mixer.Devices()[0]->RecordingLines()[0]->ComponentType(),
            MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED);

  // A failed enumeration leaves the device list empty rather than keeping the devices found
  // before.
  fake->enumerateMixerResult = E_FAIL;
  mixer.Refresh();
  EXPECT_TRUE(mixer.Devices().empty());
}

TEST_F(RecordMixerTest, LinesOfTheCurrentDevice) {
  CRecordMixer mixer(&GateClosed);
  int id = -5;
  std::string name;
  EXPECT_EQ(mixer.GetLine(0, &id, &name), E_FAIL);  // no current device
  EXPECT_EQ(mixer.SelectLine(kFirstMicrophoneLine, nullptr), E_FAIL);
  EXPECT_EQ(mixer.GetCurrentLine(&id), E_FAIL);

  mixer.Refresh();
  EXPECT_EQ(mixer.SelectDeviceByName("USB Audio"), E_FAIL);  // exact names only
  ASSERT_EQ(mixer.SelectDeviceByName("USB Audio CODEC"), S_OK);
  // Out-of-range indices on a valid device, -1 and 3 (one past the three USB lines), answer
  // S_FALSE. E_FAIL is kept for having no current device at all.
  EXPECT_EQ(mixer.GetLine(-1, &id, &name), S_FALSE);
  EXPECT_EQ(mixer.GetLine(3, &id, &name), S_FALSE);
  ASSERT_EQ(mixer.GetLine(1, &id, &name), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "Microphone");

  // The default identifier takes the first microphone-type line, not the first line.
  ASSERT_EQ(mixer.SelectLine(kFirstMicrophoneLine, nullptr), S_OK);
  ASSERT_EQ(mixer.GetCurrentLine(&id), S_OK);
  EXPECT_EQ(id, 1);
  // The sentinel's value is pinned here, so any change to it shows up in this test.
  EXPECT_EQ(kFirstMicrophoneLine, -126976);

  ASSERT_EQ(mixer.SelectLine(0, nullptr), S_OK);
  // A failed SelectLine leaves the current line as it was, so it still reads 0 afterwards.
  EXPECT_EQ(mixer.SelectLine(3, nullptr), E_FAIL);  // no such source index: line kept
  EXPECT_EQ(mixer.SelectLine(-1, nullptr), E_FAIL);
  ASSERT_EQ(mixer.GetCurrentLine(&id), S_OK);
  EXPECT_EQ(id, 0);

  // A name that matches nothing keeps the current device.
  EXPECT_EQ(mixer.SelectDeviceByName("Webcam"), E_FAIL);
  ASSERT_EQ(mixer.GetLine(0, &id, &name), S_OK);
  EXPECT_EQ(name, "Line In");

  // A device without a microphone: the default identifier finds nothing.
  ASSERT_EQ(mixer.SelectDeviceByName("Built-in Audio"), S_OK);
  // The built-in source has only an Other port, so the microphone search has nothing to find. The
  // current line still reads 0.
  EXPECT_EQ(mixer.SelectLine(kFirstMicrophoneLine, nullptr), E_FAIL);
  ASSERT_EQ(mixer.GetCurrentLine(&id), S_OK);
  EXPECT_EQ(id, 0);

  // The level starts at 1.0, and SetLevel and GetLevel round-trip without touching the device.
  EXPECT_FLOAT_EQ(mixer.GetLevel(), 1.0f);
  mixer.SetLevel(0.25f);
  EXPECT_FLOAT_EQ(mixer.GetLevel(), 0.25f);
}

TEST_F(RecordMixerTest, ApplyingSetsTheActivePortAndAFractionOfTheVolumeRange) {
  const SupportedDevice* highLevel = FindSupportedDevice(SupportedDevices().highLevel);
  const SupportedDevice* ordinary = FindSupportedDevice(SupportedDevices().flatTurntable);
  ASSERT_NE(highLevel, nullptr);
  ASSERT_NE(ordinary, nullptr);
  const struct {
    const SupportedDevice* row;
    std::uint32_t volume;
  } cases[] = {{nullptr, 3276}, {ordinary, 3276}, {highLevel, 45874}};
  for (const auto& c : cases) {
    CRecordMixer mixer(&GateOpen);
    mixer.Refresh();
    ASSERT_EQ(mixer.SelectDeviceByName("USB Audio CODEC"), S_OK);
    // The counters are reset after the device is selected, so only the writes made by SelectLine
    // are counted.
    fake->setActivePortCalls = fake->setSourceVolumeCalls = 0;
    ASSERT_EQ(mixer.SelectLine(kFirstMicrophoneLine, c.row), S_OK);
    EXPECT_EQ(fake->setActivePortCalls, 1);
    EXPECT_EQ(fake->lastPortSource, "alsa_input.usb");
    EXPECT_EQ(fake->lastPort, "analog-input-mic");
    EXPECT_EQ(fake->setSourceVolumeCalls, 1);
    EXPECT_EQ(fake->lastVolumeSource, "alsa_input.usb");
    // One volume value per channel: two equal entries.
    EXPECT_EQ(fake->lastVolumes, std::vector<std::uint32_t>(2, c.volume));
  }
}

TEST_F(RecordMixerTest, ApplyFailuresAreQuietAndAClosedGateWritesNothing) {
  {
    CRecordMixer mixer(&GateClosed);
    mixer.Refresh();
    ASSERT_EQ(mixer.SelectDeviceByName("USB Audio CODEC"), S_OK);
    EXPECT_EQ(mixer.SelectLine(kFirstMicrophoneLine, nullptr), S_OK);
    EXPECT_EQ(fake->setActivePortCalls, 0);
    EXPECT_EQ(fake->setSourceVolumeCalls, 0);
  }
  {
    // The default gate is the platform's, which on Linux leaves the user's settings alone.
    CRecordMixer mixer;
    mixer.Refresh();
    ASSERT_EQ(mixer.SelectDeviceByName("USB Audio CODEC"), S_OK);
    EXPECT_EQ(mixer.SelectLine(1, nullptr), S_OK);
    EXPECT_EQ(fake->setActivePortCalls, 0);
    EXPECT_EQ(fake->setSourceVolumeCalls, 0);
  }
  CRecordMixer mixer(&GateOpen);
  mixer.Refresh();
  ASSERT_EQ(mixer.SelectDeviceByName("USB Audio CODEC"), S_OK);
  // Failed writes do not fail the selection.
  fake->setActivePortResult = E_FAIL;
  fake->setSourceVolumeResult = E_FAIL;
  EXPECT_EQ(mixer.SelectLine(0, nullptr), S_OK);
  EXPECT_EQ(fake->setActivePortCalls, 1);
  EXPECT_EQ(fake->setSourceVolumeCalls, 1);
  // The source went away since Refresh: nothing is written, the line is still chosen.
  fake->mixerSources.pop_back();
  EXPECT_EQ(mixer.SelectLine(1, nullptr), S_OK);
  EXPECT_EQ(fake->setActivePortCalls, 1);
  int id = 0;
  ASSERT_EQ(mixer.GetCurrentLine(&id), S_OK);
  EXPECT_EQ(id, 1);
  // The mixer cannot be read at all.
  fake->enumerateMixerResult = E_FAIL;
  // Even with enumeration failing, the selection still succeeds and both write counters stay where
  // they were.
  EXPECT_EQ(mixer.SelectLine(0, nullptr), S_OK);
  EXPECT_EQ(fake->setActivePortCalls, 1);
  EXPECT_EQ(fake->setSourceVolumeCalls, 1);
}

}  // namespace
}  // namespace orlaquin

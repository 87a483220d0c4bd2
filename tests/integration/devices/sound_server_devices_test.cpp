// SPDX-License-Identifier: GPL-3.0-or-later
// The device directory, the lookup, the monitor-output rule, the mono check and the mixer
// against a real PulseAudio server started privately for the test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/capture_directory.h"
#include "devices/mono_check.h"
#include "devices/playback_devices.h"
#include "devices/supported_devices.h"
#include "platform/pulse_sound_services.h"
#include "recording/record_mixer.h"
#include "tests/support/log_capture.h"
#include "tests/support/pulse_server.h"

namespace orlaquin {
namespace {

using ::orlaquin::testing::LogCapture;
using ::orlaquin::testing::PulseServer;
using ::testing::Contains;
using ::testing::ElementsAre;

// Each test starts its own PulseAudio server, adds pipe sources (capture devices) and null sinks
// (playback devices) through the helpers, and then checks what the device code reads from that
// server. SetUp installs fresh Pulse sound services after the server is up, so they connect to it.
// TearDown clears the services and the capture endpoint name, so no state carries into the next
// test. Failing helpers append the server's log to the assertion message.
class SoundServerDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_server = PulseServer::Start(&error);
    ASSERT_TRUE(m_server) << error;
    // Fresh services, so that they connect to this server and not to one met before.
    SetSoundServices(CreatePulseSoundServices());
  }
  void TearDown() override {
    SetSoundServices(nullptr);
    SetCaptureEndpointName("");
  }

  // The rate is fixed at 44100 and only the channel count varies, which lets the mono check build
  // a one-channel source.
  void AddSource(const std::string& name, const std::string& description,
                 std::uint32_t channels = 2) {
    std::string error;
    ASSERT_TRUE(m_server->AddPipeSource(name, description, 44100, channels, &error))
        << error << m_server->Log();
  }
  void AddSink(const std::string& name, const std::string& description) {
    std::string error;
    ASSERT_TRUE(m_server->AddNullSink(name, description, &error)) << error << m_server->Log();
  }

  std::unique_ptr<PulseServer> m_server;
};

TEST_F(SoundServerDevicesTest, DirectoryFindsTheCodecByItsFullDescription) {
  // Two sources whose descriptions both hold "USB Audio CODEC", so a lookup by that shorter name
  // cannot pick a single device.
  AddSource("usbcodec", "USB Audio CODEC");
  AddSource("usbmic", "Microphone (USB Audio CODEC )");
  AddSink("speakers", "Built-in Audio Analog Stereo");  // its monitor is no capture device

  CRecorderDSound directory;
  ASSERT_EQ(directory.EnumerateCaptureDevices(), S_OK);
  std::vector<std::string> names;
  // Ids run from 1 in enumeration order, so the first pass gives the two sources ids 1 and 2.
  for (int i = 0; i < static_cast<int>(directory.Count()); ++i) {
    int id = 0;
    std::string name;
    ASSERT_EQ(directory.GetDeviceAt(i, &id, &name), S_OK);
    EXPECT_EQ(id, i + 1);
    names.push_back(name);
  }
  EXPECT_THAT(names, ElementsAre("USB Audio CODEC", "Microphone (USB Audio CODEC )"));

  LogCapture log("orlaquin.devices");
  // The shorter name fits both sources, so the lookup returns GUID_NULL and logs why. The full
  // description matches only usbmic, even when written in lower case.
  EXPECT_EQ(FindSingleDSoundDeviceWithName(directory, "USB Audio CODEC"), GUID_NULL);
  EXPECT_EQ(FindSingleDSoundDeviceWithName(directory, "microphone (usb audio codec )"),
            PulseDeviceGuid("usbmic"));
  EXPECT_THAT(log.Lines(), Contains("Too many devices with that name"));

  // Enumerating again numbers the same devices anew.
  ASSERT_EQ(directory.EnumerateCaptureDevices(), S_OK);
  int id = 0;
  ASSERT_EQ(directory.FindDeviceIdByGuid(PulseDeviceGuid("usbmic"), &id), S_OK);
  // The second pass does not restart at 1: it hands out 3 and 4, and usbmic, listed second, gets
  // 4.
  EXPECT_EQ(id, 4);
}

TEST_F(SoundServerDevicesTest, LookUpFallsBackToTheRowsSecondName) {
  // With the udev hardware database the codec's source is described by its model; a second,
  // like-named device makes the row's first name ambiguous.
  AddSource("usbcodec", "USB Audio CODEC");
  AddSource("otherusb", "Microphone (USB Audio CODEC )");
  AddSource("pcm2902", "PCM2902 Audio Codec Analog Stereo");
  const UsbIdentity pcm2902{0x08BB, 0x2902};
  // The row's first name would fit two sources here, so this asserts the second name that the
  // lookup must fall back to.
  ASSERT_EQ(FindSupportedDevice(pcm2902)->captureNames[1], "PCM2902 Audio Codec");
  const DeviceSelection selection = LookUpDeviceSelection(pcm2902);
  EXPECT_EQ(selection.device, FindSupportedDevice(pcm2902));
  EXPECT_EQ(selection.captureGuid, PulseDeviceGuid("pcm2902"));
}

TEST_F(SoundServerDevicesTest, MonitorOutputSkipsUsbAndDigitalOutputs) {
  AddSink("usbout", "USB Audio Device");
  AddSink("spdif", "Digital Output (SPDIF)");
  RecMonDeviceList list;
  // With only the USB and SPDIF sinks present, every candidate matches an excluded name.
  EnumeratePlaybackDevices(&list);
  ASSERT_EQ(list.size(), 2u);
  GUID guid;
  EXPECT_EQ(
      FindPlaybackDeviceExcluding(list, "USB Audio Codec", "SPDIF", "USB Audio Device", &guid),
      S_FALSE);
  // On S_FALSE the output GUID is set to GUID_NULL, not left unset.
  EXPECT_EQ(guid, GUID_NULL);

  AddSink("speakers", "Built-in Audio Analog Stereo");
  // The list is enumerated again so that it includes the sink added just above.
  EnumeratePlaybackDevices(&list);
  EXPECT_EQ(
      FindPlaybackDeviceExcluding(list, "USB Audio Codec", "SPDIF", "USB Audio Device", &guid),
      S_OK);
  EXPECT_EQ(guid, PulseDeviceGuid("speakers"));
}

TEST_F(SoundServerDevicesTest, MonoCheckReadsTheSourcesChannelCount) {
  AddSource("mono", "PCM2901 Audio Codec Mono Input Source", 1);
  AddSource("stereo", "USB Audio CODEC", 2);
  // The endpoint name keeps 31 characters, and the mono check still finds the one-channel source
  // under that cut name.
  SetCaptureEndpointName("PCM2901 Audio Codec Mono Input Source");  // cut to 31 characters
  EXPECT_EQ(CaptureEndpointName(), "PCM2901 Audio Codec Mono Input ");
  EXPECT_TRUE(IsCaptureEndpointMono());
  SetCaptureEndpointName("USB Audio CODEC");
  EXPECT_FALSE(IsCaptureEndpointMono());
}

TEST_F(SoundServerDevicesTest, MixerListsEverySourceOnce) {
  AddSource("usbcodec", "USB Audio CODEC");
  AddSink("speakers", "Built-in Audio Analog Stereo");
  CRecordMixer mixer;
  // A second Refresh must not add the same source twice, which the count below checks.
  mixer.Refresh();
  mixer.Refresh();
  std::vector<std::string> names;
  for (const auto& device : mixer.Devices()) names.push_back(device->Name());
  EXPECT_EQ(std::count(names.begin(), names.end(), "USB Audio CODEC"), 1)
      << ::testing::PrintToString(names);
  ASSERT_EQ(mixer.SelectDeviceByName("USB Audio CODEC"), S_OK);
  int id = 0;
  std::string name;
  EXPECT_EQ(mixer.GetLine(0, &id, &name), S_FALSE);  // a pipe source has no ports
  EXPECT_EQ(mixer.SelectLine(kFirstMicrophoneLine, nullptr), E_FAIL);
}

}  // namespace
}  // namespace orlaquin

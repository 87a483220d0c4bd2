// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/playback_devices.h"

#include <gtest/gtest.h>

#include "tests/support/fake_sound_services.h"

namespace orlaquin {
namespace {

using ::orlaquin::testing::FakeSoundServices;
using ::orlaquin::testing::ScopedFakeSoundServices;

// The names the recorder passes to keep monitoring off the USB device and digital outputs.
HRESULT FindMonitorOutput(const RecMonDeviceList& list, GUID* guid) {
  // The order of arguments and the GUID out-parameter follow the call the recorder makes. The test
  // below shows that matching ignores case and also finds a name inside a longer one, as with
  // "Digital Output (SPDIF)".
  return FindPlaybackDeviceExcluding(list, "USB Audio Codec", "SPDIF", "USB Audio Device", guid);
}

TEST(PlaybackDevices, ListKeepsOrderAndDropsTrailingBlanks) {
  ScopedFakeSoundServices fake;
  // This entry is built directly with GUID_NULL and an empty second field. Its list name comes
  // from the third field.
  fake->playbackDevices = {SoundDevice{GUID_NULL, "", "Primary Sound Driver", 2},
                           FakeSoundServices::MakeDevice("a", "USB Audio CODEC  "),
                           FakeSoundServices::MakeDevice("b", " Speakers \t "),
                           FakeSoundServices::MakeDevice("c", "   ")};
  RecMonDeviceList list;
  // The list is replaced, not appended to: the stale entry is gone and 4 entries remain.
  list.push_back(ComPtr<CRecMonDevice>::Make(GUID_NULL, "stale"));
  EnumeratePlaybackDevices(&list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->Guid(), GUID_NULL);
  EXPECT_EQ(list[0]->Name(), "Primary Sound Driver");
  // The two trailing blanks are dropped.
  EXPECT_EQ(list[1]->Name(), "USB Audio CODEC");
  EXPECT_EQ(list[1]->Guid(), fake->playbackDevices[1].guid);
  EXPECT_EQ(list[2]->Name(), " Speakers \t");  // only U+0020 is removed, only at the end
  // A name made only of blanks becomes empty, but its entry stays in the list.
  EXPECT_EQ(list[3]->Name(), "");

  fake->enumeratePlaybackResult = E_FAIL;
  EnumeratePlaybackDevices(&list);
  // A failed enumeration leaves an empty list, not the previous one.
  EXPECT_TRUE(list.empty());
}

TEST(PlaybackDevices, MonitorOutputAvoidsTheUsbDeviceAndDigitalOutputs) {
  ScopedFakeSoundServices fake;
  fake->playbackDevices = {SoundDevice{GUID_NULL, "", "Primary Sound Driver", 2},
                           FakeSoundServices::MakeDevice("usb", "USB Audio Device"),
                           FakeSoundServices::MakeDevice("spdif", "Digital Output (SPDIF)")};
  RecMonDeviceList list;
  EnumeratePlaybackDevices(&list);
  // The GUID starts out as a real device's GUID, so the test can see it being overwritten.
  GUID guid = fake->playbackDevices[1].guid;
  // None of the three entries is chosen: the GUID_NULL entry is skipped and the other two match
  // exclusions. The result is S_FALSE, with the GUID reset to GUID_NULL.
  EXPECT_EQ(FindMonitorOutput(list, &guid), S_FALSE);
  EXPECT_EQ(guid, GUID_NULL);

  fake->playbackDevices.push_back(FakeSoundServices::MakeDevice("codec", "usb audio codec out"));
  fake->playbackDevices.push_back(FakeSoundServices::MakeDevice("hda", "Built-in Audio Analog"));
  fake->playbackDevices.push_back(FakeSoundServices::MakeDevice("hdmi", "HDMI Output"));
  EnumeratePlaybackDevices(&list);
  EXPECT_EQ(FindMonitorOutput(list, &guid), S_OK);
  // Index 3 is excluded because matching ignores case, so index 4 wins over the later index 5.
  EXPECT_EQ(guid, fake->playbackDevices[4].guid);  // the first acceptable one
}

}  // namespace
}  // namespace orlaquin

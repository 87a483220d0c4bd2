// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion flow with the real recorder on a private PulseAudio server: the deck is a
// umockdev USB device, its codec a pipe source fed with the counter signal while the recording
// page is up; the flow cuts, tags and exports with the real exporter into a private folder. The
// umockdev restart this needs comes with conversion_flow_test.cpp of the same executable.

// Before any Qt header: GLib names a struct member "signals", which Qt defines as a keyword.
#include <umockdev.h>
// clang-format off
#include "app/conversion_flow.h"
// clang-format on

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "audio/wave_reader.h"
#include "platform/pulse_sound_services.h"
#include "platform/sound_services.h"
#include "recording/recorder.h"
#include "settings/settings_store.h"
#include "tests/support/capture_waits.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scripted_wizard.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ::orlaquin::testing::FirstCounterMismatch;
using ::orlaquin::testing::FirstSoundFrame;
using ::orlaquin::testing::PipeFeeder;
using ::orlaquin::testing::PulseServer;
using ::orlaquin::testing::ReadWaveData;
using ::testing::ElementsAre;
using S = ConversionState;

constexpr std::uint32_t kRate = kCaptureFrameRate;
constexpr std::uint32_t kFrameBytes = kCaptureFrameBytes;
constexpr std::uint32_t kByteRate = kCaptureBytesPerSecond;

class ConversionFlowRealRecorderTest : public test::FlowOverRecorderTest {
 protected:
  void SetUp() override {
    m_testbed = umockdev_testbed_new();
    ASSERT_NE(m_testbed, nullptr);
    ASSERT_TRUE(umockdev_in_mock_environment()) << "the test could not restart under umockdev";
    std::string error;
    m_server = PulseServer::StartWithCodec(&error);
    ASSERT_TRUE(m_server) << error;
    m_source = m_server->Codec();
    SetSoundServices(CreatePulseSoundServices());
    MakeRecorder();

    gchar* path = umockdev_testbed_add_device(m_testbed, "usb", "1-1", nullptr, "idVendor", "08bb",
                                              "idProduct", "2902", "bcdDevice", "0100", nullptr,
                                              "DEVTYPE", "usb_device", nullptr);
    ASSERT_NE(path, nullptr);
    g_free(path);
  }
  void TearDown() override {
    recorder.Reset();
    SetSoundServices(nullptr);
    m_server.reset();
    if (m_testbed) g_object_unref(m_testbed);
  }

  UMockdevTestbed* m_testbed = nullptr;
  std::unique_ptr<PulseServer> m_server;
  std::optional<PulseServer::PipeSource> m_source;
};

TEST_F(ConversionFlowRealRecorderTest, FedSignalReachesTheExportedWavBitExact) {
  for (test::OutcomeScript* script :
       {&wizard.connect.script, &wizard.selectDevice.script, &wizard.tapeSelect.script,
        &wizard.startRecord.script, &wizard.recording.script, &wizard.tagSingle.script,
        &wizard.exporting.script, &wizard.finished.script}) {
    script->outcomes = {PageOutcome::Next};
  }
  // A normal tape records flat, so the file can hold the fed signal unchanged.
  wizard.selectDevice.tapePlayer = true;
  wizard.tapeSelect.chrome = false;
  wizard.tagSingle.typed = {"The Band", "Live", {"Intro"}};

  constexpr std::uint64_t kFrames = 3 * kRate / 2;
  std::unique_ptr<PipeFeeder> feeder;
  std::uint64_t lostBytes = 1;
  int recordingFlag = 0;
  wizard.recording.script.onShow = [&] {
    feeder = std::make_unique<PipeFeeder>(m_source->fifo, kByteRate, kFrameBytes, 1.0, kFrames);
    feeder->Start();
    ASSERT_TRUE(feeder->WaitDone(30));
    ASSERT_FALSE(feeder->Broken());
    // Silence may come before the signal: wait well past its length before the flow stops.
    testing::WaitWritten(*recorder->Input(), kFrames * kFrameBytes + 2 * kByteRate);
    int seconds = 0, splits = 0, reserved = 0;
    EXPECT_EQ(recorder->GetStatus(&seconds, &recordingFlag, &splits, &reserved), S_OK);
    lostBytes = recorder->GetCaptureStatus().lostBytes;
  };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(states, ElementsAre(S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export,
                                  S::Finished, S::End));
  for (const std::string& entry : log) EXPECT_NE(entry.rfind("box ", 0), 0u) << entry;
  EXPECT_EQ(recordingFlag, 1);
  EXPECT_EQ(lostBytes, 0u);
  EXPECT_EQ(recorder->CaptureGuid(), PulseDeviceGuid("usbcodec"));

  const fs::path exported = m_exportFolder / "The Band Live" / "Intro.wav";
  ASSERT_TRUE(fs::exists(exported));
  const std::vector<std::uint8_t> data = ReadWaveData(exported);
  // Frame 0 of the counter is silent itself, so the signal starts one frame before the first
  // sound.
  const std::size_t first = FirstSoundFrame(data);
  ASSERT_GE(first, 1u);
  const std::size_t start = (first - 1) * kFrameBytes;
  ASSERT_GE(data.size() - start, kFrames * kFrameBytes) << "the signal's end was cut off";
  const std::vector<std::uint8_t> signal(
      data.begin() + static_cast<long>(start),
      data.begin() + static_cast<long>(start + kFrames * kFrameBytes));
  EXPECT_EQ(FirstCounterMismatch(0, signal), std::nullopt);
  EXPECT_TRUE(fs::is_empty(m_tempFolder)) << "the run left temporary files behind";
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion flow with its real device detection (umockdev USB devices), its real
// capture-device lookup (a private PulseAudio server) and its real exporter (files moved into a
// private export folder); the pages are scripted and the recorder records its calls.

// Before any Qt header: GLib names a struct member "signals", which Qt defines as a keyword.
#include <umockdev.h>
// clang-format off
#include "app/conversion_flow.h"
// clang-format on

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/wave_format.h"
#include "devices/capture_directory.h"
#include "devices/supported_devices.h"
#include "platform/pulse_sound_services.h"
#include "platform/sound_services.h"
#include "settings/settings_store.h"
#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scripted_wizard.h"
#include "tests/support/umockdev_restart.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using ::orlaquin::testing::kUmockdevPreload;
using ::orlaquin::testing::PulseServer;
using ::testing::ElementsAre;

// Expected text of the warning box for the cases where the connect step finds no usable deck or no
// capture source for it; Boxes() entries are compared to it verbatim, so any change to the flow's
// wording must be made here too.
const std::string kText142 =
    "Unable to connect to the audio device\n\nPlease make sure your audio device is connected "
    "and turned on.";
// Expected warning text for the TwoDecks case, where two supported devices are plugged in at once.
const std::string kText146 =
    "Orlaquin is unable to initialize your audio recording device.\nPlease disconnect all other "
    "USB audio devices. Then hit the 'next' button again.";

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so comparing
// it with recorded data fails instead of throwing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ConversionFlowIntegrationTest : public ::testing::Test {
 protected:
  // The testbed comes first and the preload check second, so a missing preload fails before a
  // server starts; sound services are replaced only after the server is up, so they connect to it.
  void SetUp() override {
    m_testbed = umockdev_testbed_new();
    ASSERT_NE(m_testbed, nullptr);
    // umockdev_in_mock_environment is false unless the process runs with the umockdev preload
    // library, which the message says the test restarts itself with.
    ASSERT_TRUE(umockdev_in_mock_environment())
        << "the test could not restart itself with LD_PRELOAD=" << kUmockdevPreload;
    std::string error;
    m_server = PulseServer::Start(&error);
    ASSERT_TRUE(m_server) << error;
    // Fresh services, so that they connect to this server and not to one met before.
    SetSoundServices(CreatePulseSoundServices());

    // Both folders are made under the private home's root.
    m_home = std::make_unique<test::PrivateHome>();
    m_exportFolder = fs::path(m_home->Root().toStdString()) / "export";
    m_trackFolder = fs::path(m_home->Root().toStdString()) / "tracks";
    fs::create_directories(m_exportFolder);
    fs::create_directories(m_trackFolder);
    // The flow's exporter moves finished tracks into the folder saved here; the first test reads
    // the exported file from it.
    SaveExportFolder(QString::fromStdString(m_exportFolder.string()));
    // The recorder writes into the shared log and puts its track files in m_trackFolder, which the
    // first test expects to be empty after export.
    recorder = ComPtr<test::RecordingRecorder>::Make(log, m_trackFolder);
  }
  // Services are dropped before the testbed is released; the null check covers a SetUp that
  // stopped at its first assertion.
  void TearDown() override {
    SetSoundServices(nullptr);
    if (m_testbed) g_object_unref(m_testbed);
  }

  // A USB device as sysfs shows it.
  void PlugUsbDevice(const std::string& name, const char* idVendor, const char* idProduct) {
    // Attributes come in name/value pairs up to the first nullptr, then properties up to the
    // second: here only DEVTYPE usb_device.
    gchar* path = umockdev_testbed_add_device(m_testbed, "usb", name.c_str(), nullptr, "idVendor",
                                              idVendor, "idProduct", idProduct, "bcdDevice", "0100",
                                              nullptr, "DEVTYPE", "usb_device", nullptr);
    ASSERT_NE(path, nullptr);
    // The returned sysfs path belongs to the caller.
    g_free(path);
  }
  // The codec's capture source as the sound server lists it without the hardware database.
  void AddCodecSource() {
    std::string error;
    // A two-channel pipe source at the capture frame rate under the codec's name and description;
    // on failure the server log is printed as well.
    ASSERT_TRUE(m_server->AddPipeSource(PulseServer::kCodecSource, PulseServer::kCodecDescription,
                                        kCaptureFrameRate, 2, &error))
        << error << m_server->Log();
  }

  // Runs the whole flow once with the fixture's recorder and scripted pages; each state the flow
  // enters is appended to states in order.
  HRESULT Run() {
    ConversionServices services;
    services.owner = this;
    services.createRecorder = [this] { return ComPtr<IRecorderControl>(recorder); };
    services.createPages = [this] { return wizard.MakePageSet(log); };
    services.stateEntered = [this](ConversionState s) { states.push_back(s); };
    const HRESULT result = RunConversion(services);
    // A page shown more often than it has scripted outcomes is reported as a failure, but the
    // flow's result is still returned.
    EXPECT_FALSE(wizard.AnyOverrun()) << "a page was shown more often than scripted";
    return result;
  }

  // Keeps the log entries that start with "box ", without the prefix, in log order: "box
  // Unable..." gives "Unable...".
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& e : log)
      if (e.rfind("box ", 0) == 0) boxes.push_back(e.substr(4));
    return boxes;
  }

  UMockdevTestbed* m_testbed = nullptr;
  std::unique_ptr<PulseServer> m_server;
  std::unique_ptr<test::PrivateHome> m_home;
  fs::path m_exportFolder;
  fs::path m_trackFolder;
  test::Log log;
  test::ScriptedWizard wizard{log};
  ComPtr<test::RecordingRecorder> recorder;
  std::vector<ConversionState> states;
};

// One Next on each page walks the whole flow: connect, choose a record deck, record, tag, export
// and finish.
TEST_F(ConversionFlowIntegrationTest, PluggedDeckIsFoundRecordedAndExported) {
  PlugUsbDevice("1-1", "08bb", "2902");  // turntable and cassette deck, full phono curve
  AddCodecSource();
  wizard.connect.script.outcomes = {PageOutcome::Next};
  wizard.selectDevice.script.outcomes = {PageOutcome::Next};
  wizard.selectDevice.tapePlayer = false;
  wizard.startRecord.script.outcomes = {PageOutcome::Next};
  wizard.recording.script.outcomes = {PageOutcome::Next};
  wizard.tagSingle.script.outcomes = {PageOutcome::Next};
  wizard.tagSingle.typed = {"The Band", "Live", {"Intro"}};
  wizard.exporting.script.outcomes = {PageOutcome::Next};
  wizard.finished.script.outcomes = {PageOutcome::Next};
  std::string recorded;
  // Takes the recorder's first track content when the tagging page appears, before export moves
  // the file, so it can be compared with the exported copy.
  wizard.tagSingle.script.onShow = [&] { recorded = recorder->Content(0); };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_TRUE(Boxes().empty());
  // The selection must be the supported-device row for the plugged ids, and the capture GUID the
  // one the real directory lists under the codec's name.
  EXPECT_EQ(recorder->selection.device, FindSupportedDevice(UsbIdentity{0x08BB, 0x2902}));
  CRecorderDSound directory;
  directory.EnumerateCaptureDevices();
  const GUID codec = FindSingleDSoundDeviceWithName(directory, "USB Audio CODEC");
  EXPECT_FALSE(codec.IsNull());
  EXPECT_EQ(recorder->selection.captureGuid, codec);
  EXPECT_THAT(recorder->modes, ElementsAre(SourceMode::Phono, SourceMode::Phono));
  EXPECT_EQ(recorder->lastOwner, this);
  // The export folder joins artist and album with a space and names the file after the title: "The
  // Band" and "Live" give "The Band Live/Intro.wav".
  EXPECT_EQ(ReadFile(m_exportFolder / "The Band Live" / "Intro.wav"), recorded);
  EXPECT_TRUE(fs::is_empty(m_trackFolder)) << "the track file was moved, not copied";
}

// The first Next on connect finds nothing and shows the kText142 box; the device is plugged in on
// the second showing, so the second Next gets through.
TEST_F(ConversionFlowIntegrationTest, DevicePluggedInAfterTheFirstTryIsFoundOnTheNext) {
  AddCodecSource();
  wizard.connect.script.outcomes = {PageOutcome::Next, PageOutcome::Next};
  wizard.connect.script.onShow = [this] {
    // shown already counts this showing, so 2 means the retry.
    if (wizard.connect.script.shown == 2) PlugUsbDevice("1-1", "08bb", "2902");
  };
  wizard.selectDevice.script.outcomes = {PageOutcome::Next};
  wizard.selectDevice.tapePlayer = true;
  wizard.tapeSelect.script.outcomes = {PageOutcome::Next};
  wizard.tapeSelect.chrome = true;
  // Close on the start page ends the flow with S_OK, and the states show it got no further than
  // Ready.
  wizard.startRecord.script.outcomes = {PageOutcome::Close};

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(Boxes(), ElementsAre(kText142));
  EXPECT_THAT(recorder->modes, ElementsAre(SourceMode::ChromeTape));
  EXPECT_THAT(states, ElementsAre(ConversionState::Detect, ConversionState::Source,
                                  ConversionState::Ready, ConversionState::End));
}

// One failing connect case: the USB ids to plug in, whether the codec source exists, and the
// single warning expected.
struct ConnectFailure {
  const char* name;
  std::vector<std::pair<const char*, const char*>> devices;  // idVendor, idProduct
  bool codecSource;
  const std::string* message;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ConnectFailure& c, std::ostream* os) { *os << c.name; }

class ConversionFlowConnectFailureTest : public ConversionFlowIntegrationTest,
                                         public ::testing::WithParamInterface<ConnectFailure> {};

// Next fails with the warning, so the connect page is shown again and Close ends the flow; the
// recorder must never receive a device selection.
TEST_P(ConversionFlowConnectFailureTest, WarnsAndStaysOnConnect) {
  int n = 0;
  for (const auto& [vendor, product] : GetParam().devices)
    PlugUsbDevice("1-" + std::to_string(++n), vendor, product);
  if (GetParam().codecSource) AddCodecSource();
  wizard.connect.script.outcomes = {PageOutcome::Next, PageOutcome::Close};

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(Boxes(), ElementsAre(*GetParam().message));
  EXPECT_EQ(wizard.connect.script.shown, 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "SetDeviceSelection"), 0);
}

const ConnectFailure kConnectFailures[] = {
    {"NothingPlugged", {}, true, &kText142},
    {"OnlyAMouse", {{"046d", "c077"}}, true, &kText142},
    {"NoCaptureSourceForTheDeck", {{"08bb", "2902"}}, false, &kText142},
    {"TwoDecks", {{"08bb", "2902"}, {"08bb", "2900"}}, true, &kText146},
};

// The generator names each instantiated test after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, ConversionFlowConnectFailureTest,
                         ::testing::ValuesIn(kConnectFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace orlaquin

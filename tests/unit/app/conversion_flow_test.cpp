// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/conversion_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "devices/supported_devices.h"
#include "export/progress_status.h"
#include "settings/export_choices.h"
#include "settings/settings_store.h"
#include "tests/support/private_home.h"
#include "tests/support/scripted_wizard.h"
#include "tests/support/unwritable_folder.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using test::Log;
using test::RecordingRecorder;
using test::ScriptedWizard;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

using S = ConversionState;
constexpr PageOutcome kNext = PageOutcome::Next;
constexpr PageOutcome kBack = PageOutcome::Back;
constexpr PageOutcome kClose = PageOutcome::Close;
// The Ok outcome is what a page answers for the Enter key; the EnterKeyCountsAsNext case expects
// the flow to treat it exactly like Next.
constexpr PageOutcome kEnter = PageOutcome::Ok;

// Expected texts of the warning boxes, compared whole or as prefixes against the "box " entries of
// the log.
const std::string kText142 =
    "Unable to connect to the audio device\n\nPlease make sure your audio device is connected "
    "and turned on.";
const std::string kText146 =
    "Orlaquin is unable to initialize your audio recording device.\nPlease disconnect all other "
    "USB audio devices. Then hit the 'next' button again.";
const std::string kText162 = "Unable to export files.\n\nWould you like to try exporting again?";
const std::string kInvalidConfiguration = "Invalid device configuration detected.";

// Creates a fresh, uniquely named folder under the system temp directory: mkdtemp replaces the
// trailing XXXXXX of the pattern in place, which needs the writable buffer that std::string::data
// gives since C++17. It throws on failure, so a fixture whose folders cannot be made fails at
// once.
fs::path MakeTempFolder(const char* what) {
  std::string pattern =
      (fs::temp_directory_path() / (std::string("orlaquin-flow-") + what + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// One set of inputs handed to the exporter; the defaulted equality lets a retry be checked to have
// used exactly the inputs of the failed attempt.
struct ExportCall {
  std::vector<std::string> tracks;
  QString artist;
  QStringList titles;
  QString album;
  friend bool operator==(const ExportCall&, const ExportCall&) = default;
};

// The real exporter, with its inputs recorded on the way through.
class RecordingExporter final : public ITrackExporter {
 public:
  // The calls vector is held by reference and belongs to the fixture, so it must outlive this
  // exporter; the flow may destroy the exporter before the test reads the calls.
  explicit RecordingExporter(std::vector<ExportCall>& calls) : m_calls(calls) {}
  HRESULT Export(const std::vector<std::string>& tracks, const QString& artist,
                 const QStringList& titles, const QString& album,
                 ComPtr<IProgressStatus>& status) override {
    // The inputs are recorded before the real export runs, so they are present even when that
    // export fails.
    m_calls.push_back({tracks, artist, titles, album});
    return m_real->Export(tracks, artist, titles, album, status);
  }
  QString LastErrorText() override { return m_real->LastErrorText(); }

 private:
  std::vector<ExportCall>& m_calls;
  std::unique_ptr<ITrackExporter> m_real = CreateWavExporter();
};

// Members are public so that the transition table's lambdas can arrange a case.
class ConversionFlowTest : public ::testing::Test {
 public:
  // The PrivateHome is built first, because the field order puts it first, so SaveExportFolder
  // below writes into settings private to this test. The recorder is made after log and
  // m_trackFolder because those fields are declared earlier; reordering the fields would hand it
  // uninitialised members.
  ConversionFlowTest()
      : m_home(std::make_unique<test::PrivateHome>()),
        m_trackFolder(MakeTempFolder("tracks")),
        m_exportFolder(MakeTempFolder("export")),
        recorder(ComPtr<RecordingRecorder>::Make(log, m_trackFolder)) {
    SaveExportFolder(QString::fromStdString(m_exportFolder.string()));
    // The default row is a device with the phono input alone and the full phono curve, so without
    // further arrangement no source page is shown and the mode is Phono.
    row.vendorId = 0x08BB;
    row.productId = 0x2900;
    row.hasPhonoInput = true;
    row.fullPhonoCurve = true;
  }
  // Removes both temp folders; a test that makes another folder or makes one unwritable must undo
  // that itself before this runs.
  ~ConversionFlowTest() override {
    fs::remove_all(m_trackFolder);
    fs::remove_all(m_exportFolder);
  }

  // Replaces the whole queue, so a later call for the same page discards what an earlier one, such
  // as ScriptOneRecording, set.
  void SetOutcomes(test::OutcomeScript& script, std::initializer_list<PageOutcome> outcomes) {
    script.outcomes.assign(outcomes);
  }

  // One recording from connect to a finished page answered with "quit".
  void ScriptOneRecording(PageOutcome next = kNext) {
    SetOutcomes(wizard.connect.script, {next});
    SetOutcomes(wizard.startRecord.script, {next});
    SetOutcomes(wizard.recording.script, {next});
    SetOutcomes(wizard.tagSingle.script, {next});
    SetOutcomes(wizard.tagMultiple.script, {next});
    SetOutcomes(wizard.exporting.script, {next});
    SetOutcomes(wizard.finished.script, {next});
  }

  // Gives the row both inputs, which makes the flow show the select-device page; fullCurve picks
  // between the Phono and PhonoBass turntable modes.
  void UseBothInputs(bool fullCurve = true) {
    row.hasPhonoInput = true;
    row.hasTapeInput = true;
    row.fullPhonoCurve = fullCurve;
  }

  // Wires every service to the fixture: the recorder and exporter factories log their creation,
  // pages come from the scripted wizard, and each entered state is collected. After the run it
  // fails the test if any page was shown more often than its script allows, then returns the
  // flow's result.
  HRESULT Run() {
    ConversionServices services;
    services.owner = &m_owner;
    // Each call hands out a new reference to the same recorder, so the test can still read it
    // after the flow releases its own.
    services.createRecorder = [this] {
      log.push_back("recorder created");
      return ComPtr<IRecorderControl>(recorder);
    };
    services.createExporter = [this]() -> std::unique_ptr<ITrackExporter> {
      log.push_back("exporter created");
      // The override is moved out, so only the first export uses it; a later call gets a recording
      // WAV exporter.
      if (exporterOverride) return std::move(exporterOverride);
      return std::make_unique<RecordingExporter>(exports);
    };
    services.createPages = [this] { return wizard.MakePageSet(log); };
    services.detectDevices = [this] {
      // Counts every detection so tests can tell whether a path ran detection again. Each call
      // takes the next queued list; with the queue empty, the row's identity alone is found, which
      // is the single-device case the flow accepts.
      ++detections;
      if (detected.empty()) return std::vector<UsbIdentity>{{row.vendorId, row.productId}};
      auto next = detected.front();
      detected.pop_front();
      return next;
    };
    services.lookUpSelection = [this](const UsbIdentity&) {
      // A queued selection is used once; a default-constructed one stands for a device with no
      // capture endpoint. With the queue empty, the row is returned with a fixed capture GUID.
      if (!lookups.empty()) {
        const DeviceSelection next = lookups.front();
        lookups.pop_front();
        return next;
      }
      return DeviceSelection{&row, *GUID::Parse("8f1c1a5e-5d7e-5a4f-9a51-2c4b1f0e3d21")};
    };
    services.stateEntered = [this](ConversionState s) { states.push_back(s); };
    const HRESULT result = RunConversion(services);
    EXPECT_FALSE(wizard.AnyOverrun()) << "a page was shown more often than scripted";
    return result;
  }

  // Entries of the log that satisfy `keep`, in order.
  std::vector<std::string> LogOf(const std::function<bool(const std::string&)>& keep) const {
    std::vector<std::string> out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out), keep);
    return out;
  }
  std::vector<std::string> Boxes() const {
    // rfind with position 0 only matches at the start, so this is a prefix test for message boxes.
    return LogOf([](const std::string& e) { return e.rfind("box ", 0) == 0; });
  }
  std::vector<std::string> Shown() const {
    return LogOf([](const std::string& e) { return e.rfind("show ", 0) == 0; });
  }

  // Paths are made relative to the export folder and sorted, so comparisons do not depend on
  // directory iteration order. With a space before the dot, "Intro 1.wav" sorts before
  // "Intro.wav".
  std::vector<fs::path> ExportedFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(m_exportFolder))
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), m_exportFolder));
    std::sort(files.begin(), files.end());
    return files;
  }

  std::unique_ptr<test::PrivateHome> m_home;  // settings stay private to the test
  Log log;
  ScriptedWizard wizard{log};
  fs::path m_trackFolder;
  fs::path m_exportFolder;
  ComPtr<RecordingRecorder> recorder;
  SupportedDevice row;
  // Each queued list is consumed by one detection; afterwards detection finds the row alone.
  std::deque<std::vector<UsbIdentity>> detected;  // one per detection; then the row alone
  std::deque<DeviceSelection> lookups;            // one per lookup; then the row and a GUID
  int detections = 0;
  std::vector<ConversionState> states;
  std::vector<ExportCall> exports;
  std::unique_ptr<ITrackExporter> exporterOverride;

 private:
  // Only its address is used, as a non-null owner for the windows the flow opens; the first test
  // checks that the recorder received an owner.
  int m_owner = 0;
};

// --- The road of one recording ------------------------------------------------------------------

TEST_F(ConversionFlowTest, OneRecordingDrivesRecorderPagesAndExporterInOrder) {
  // split is set false so the recording is cut by hand and no review page appears; the default
  // single track leads to the single tag page.
  ScriptOneRecording();
  wizard.startRecord.split = false;
  wizard.tagSingle.typed = {"The Band", "Live", {"Intro"}};

  EXPECT_EQ(Run(), S_OK);

  // The full order of states for one pass that ends on the finished page: Detect through Finished,
  // then End.
  EXPECT_THAT(states, ElementsAre(S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export,
                                  S::Finished, S::End));
  // The log pins the whole sequence: both factories before the pages, the first Open(1) before the
  // start-record page and Open(0) after it with the split choice off, Stop inside the please-wait
  // window, click repair asked before Finish, tags cleared before the tag page, and Close before
  // the pages are destroyed.
  EXPECT_THAT(
      log,
      ElementsAre(  //
          "recorder created", "exporter created", "pages created", "show connect",
          "SetDeviceSelection",  //
          "Open(1)", "SetSourceMode(1)", "show start-record", "Open(0)", "SetSourceMode(1)",
          "Start", "auto-split off", "show recording", "please-wait shown", "Stop",
          "click-repair off", "Finish(0, 0)", "please-wait destroyed", "clear tags",
          "show tag-single", "show exporting", "show finished", "Close", "pages destroyed"));
  EXPECT_EQ(wizard.startRecord.recorder, recorder.Get());
  EXPECT_EQ(wizard.recording.recorder, recorder.Get());
  EXPECT_NE(recorder->lastOwner, nullptr);
  EXPECT_EQ(ExportedFiles(), std::vector<fs::path>{"The Band Live/Intro.wav"});
  // Only the test's reference is left: the flow released its recorder.
  EXPECT_EQ(recorder->RefCount(), 1u);
}

// The cover chosen for an album is not offered for the next recording, unless its choices
// continue that album; the other choices stay.
TEST_F(ConversionFlowTest, ACoverHoldsForOneRecordingUnlessTheAlbumContinues) {
  // Both branches run in one fixture, each first saving choices with a cover and then running a
  // pass closed on the recording page; only the cover's survival depends on addToAlbum.
  for (const bool addToAlbum : {false, true}) {
    SCOPED_TRACE(addToAlbum ? "added to the album" : "a new album");
    ExportChoices stored;
    stored.format = ExportFormat::Flac;
    stored.numberFiles = true;
    stored.addToAlbum = addToAlbum;
    stored.coverPath = "/home/listener/Pictures/side-a.png";
    SaveExportChoices(stored);
    // kClose on every page, then connect and start-record set to Next, so the run ends when the
    // recording page closes, before any tag or export page.
    ScriptOneRecording(kClose);
    SetOutcomes(wizard.connect.script, {kNext});
    SetOutcomes(wizard.startRecord.script, {kNext});
    EXPECT_EQ(Run(), S_OK);
    const ExportChoices offered = LoadExportChoices();
    EXPECT_EQ(offered.coverPath, addToAlbum ? stored.coverPath : QString());
    EXPECT_EQ(offered.format, ExportFormat::Flac);
    EXPECT_TRUE(offered.numberFiles);
    EXPECT_EQ(offered.addToAlbum, addToAlbum);
  }
}

// With no recorder factory and no page factory the flow refuses at once; it still refuses when
// only the recorder factory is given.
TEST_F(ConversionFlowTest, MissingRecorderOrPagesIsRefused) {
  ConversionServices services;
  EXPECT_EQ(RunConversion(services), E_INVALIDARG);
  services.createRecorder = [this] { return ComPtr<IRecorderControl>(recorder); };
  EXPECT_EQ(RunConversion(services), E_INVALIDARG);
  // A count of one means that the flow, refusing for want of pages, kept no reference to the
  // recorder it may have created.
  EXPECT_EQ(recorder->RefCount(), 1u);
}

// --- Every transition ---------------------------------------------------------------------------

struct TransitionCase {
  // name labels the generated test; arrange scripts the fixture and wizard; states is the exact
  // sequence expected from stateEntered.
  const char* name;
  std::function<void(ConversionFlowTest&, ScriptedWizard&)> arrange;
  std::vector<ConversionState> states;
};
// gtest prints a parameter with this overload; printing the name alone keeps failure output
// readable instead of dumping the lambda's bytes.
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

class ConversionFlowTransitionTest : public ConversionFlowTest,
                                     public ::testing::WithParamInterface<TransitionCase> {};

// Each case only scripts outcomes. Every path must end in End and close the recorder: Close is the
// entry before the last, because the pages are destroyed after it.
TEST_P(ConversionFlowTransitionTest, FollowsTheTable) {
  GetParam().arrange(*this, wizard);
  EXPECT_EQ(Run(), S_OK);
  EXPECT_THAT(states, ElementsAreArray(GetParam().states));
  EXPECT_EQ(states.back(), S::End);
  EXPECT_EQ(log.end()[-2], "Close") << "the recorder is closed at the end";
}

using F = ConversionFlowTest;
using W = ScriptedWizard;

// Each case names the page and outcome it tests; the expected states show where Back returns, to
// Detect from the source pages and the start-record page, to Ready from recording and tagging, to
// Tag from exporting, and that Close goes straight to End.
const TransitionCase kTransitions[] = {
    {"ConnectClosed",
     [](F& f, W& w) { f.SetOutcomes(w.connect.script, {kClose}); },
     {S::Detect, S::End}},
    {"RecorderRejectsSelection",
     [](F& f, W& w) {
       // The first SetDeviceSelection returns 1, which the flow takes as a refusal: it goes back
       // to Detect and the connect page, where the second outcome closes.
       f.recorder->selectionResults = {1};
       f.SetOutcomes(w.connect.script, {kNext, kClose});
     },
     {S::Detect, S::Detect, S::End}},
    {"BackOnSelectDevice",
     [](F& f, W& w) {
       f.UseBothInputs();
       f.SetOutcomes(w.connect.script, {kNext, kClose});
       f.SetOutcomes(w.selectDevice.script, {kBack});
     },
     {S::Detect, S::Source, S::Detect, S::End}},
    {"BackOnTapeSelect",
     [](F& f, W& w) {
       f.UseBothInputs();
       // Choosing the tape player brings the tape-select page after select-device, so Back there
       // is tested separately from Back on select-device.
       w.selectDevice.tapePlayer = true;
       f.SetOutcomes(w.connect.script, {kNext, kClose});
       f.SetOutcomes(w.selectDevice.script, {kNext});
       f.SetOutcomes(w.tapeSelect.script, {kBack});
     },
     {S::Detect, S::Source, S::Detect, S::End}},
    {"CloseOnSelectDevice",
     [](F& f, W& w) {
       f.UseBothInputs();
       f.SetOutcomes(w.connect.script, {kNext});
       f.SetOutcomes(w.selectDevice.script, {kClose});
     },
     {S::Detect, S::Source, S::End}},
    {"CloseOnTapeSelect",
     [](F& f, W& w) {
       f.UseBothInputs();
       w.selectDevice.tapePlayer = true;
       f.SetOutcomes(w.connect.script, {kNext});
       f.SetOutcomes(w.selectDevice.script, {kNext});
       f.SetOutcomes(w.tapeSelect.script, {kClose});
     },
     {S::Detect, S::Source, S::End}},
    {"TapeInputOnly",
     [](F& f, W& w) {
       // A tape-only device is not a valid configuration: the flow warns and ends after Source,
       // without returning to connect.
       f.row.hasPhonoInput = false;
       f.row.hasTapeInput = true;
       f.SetOutcomes(w.connect.script, {kNext});
     },
     {S::Detect, S::Source, S::End}},
    {"BackOnStartRecord",
     [](F& f, W& w) {
       f.SetOutcomes(w.connect.script, {kNext, kClose});
       f.SetOutcomes(w.startRecord.script, {kBack});
     },
     {S::Detect, S::Source, S::Ready, S::Detect, S::End}},
    {"CloseOnStartRecord",
     [](F& f, W& w) {
       f.SetOutcomes(w.connect.script, {kNext});
       f.SetOutcomes(w.startRecord.script, {kClose});
     },
     {S::Detect, S::Source, S::Ready, S::End}},
    {"BackOnRecording",
     [](F& f, W& w) {
       f.SetOutcomes(w.connect.script, {kNext});
       f.SetOutcomes(w.startRecord.script, {kNext, kClose});
       f.SetOutcomes(w.recording.script, {kBack});
     },
     {S::Detect, S::Source, S::Ready, S::Ready, S::End}},
    {"CloseOnRecording",
     [](F& f, W& w) {
       f.SetOutcomes(w.connect.script, {kNext});
       f.SetOutcomes(w.startRecord.script, {kNext});
       f.SetOutcomes(w.recording.script, {kClose});
     },
     {S::Detect, S::Source, S::Ready, S::End}},
    {"BackOnTag",
     [](F& f, W& w) {
       f.ScriptOneRecording();
       f.SetOutcomes(w.startRecord.script, {kNext, kClose});
       f.SetOutcomes(w.tagSingle.script, {kBack});
     },
     {S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Ready, S::End}},
    {"CloseOnTag",
     [](F& f, W& w) {
       f.ScriptOneRecording();
       f.SetOutcomes(w.tagSingle.script, {kClose});
     },
     {S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::End}},
    {"ExportFailsAndUserRetries",
     [](F& f, W& w) {
       f.ScriptOneRecording();
       // The recorder omits the first track file, so the first export fails; Yes retries into a
       // second Export state, whose failure is then answered No, and the finished page still
       // follows.
       f.recorder->firstTrackMissing = true;
       f.SetOutcomes(w.exporting.script, {kNext, kNext});
       w.messages.answers = {MessageAnswer::Yes, MessageAnswer::No};
     },
     {S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export, S::Export, S::Finished, S::End}},
    {"BackOnExporting",
     [](F& f, W& w) {
       f.ScriptOneRecording();
       f.SetOutcomes(w.exporting.script, {kBack});
       // Back on exporting returns to the tag page, hence a second tagSingle outcome that closes.
       f.SetOutcomes(w.tagSingle.script, {kNext, kClose});
     },
     {S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export, S::Tag, S::End}},
    {"CloseOnExporting",
     [](F& f, W& w) {
       f.ScriptOneRecording();
       f.SetOutcomes(w.exporting.script, {kClose});
     },
     {S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export, S::End}},
    {"EnterKeyCountsAsNext",
     [](F& f, W&) { f.ScriptOneRecording(kEnter); },
     {S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export, S::Finished, S::End}},
    {"CloseOnFinished",
     [](F& f, W& w) {
       f.ScriptOneRecording();
       // The finished page is closed, so its record-again answer is never read and the run ends.
       w.finished.recordAgain = {true};  // not asked: close wins
       f.SetOutcomes(w.finished.script, {kClose});
     },
     {S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export, S::Finished, S::End}},
    {"RecordSomethingElse",
     [](F& f, W& w) {
       f.ScriptOneRecording();
       // Recording again skips Detect and Source and goes straight to Ready with the device and
       // mode kept.
       w.finished.recordAgain = {true};
       f.SetOutcomes(w.startRecord.script, {kNext, kClose});
     },
     {S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export, S::Finished, S::Ready, S::End}},
};

// The third argument turns each case's name into the test name; names must stay alphanumeric for
// gtest to accept them.
INSTANTIATE_TEST_SUITE_P(Table, ConversionFlowTransitionTest, ::testing::ValuesIn(kTransitions),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- Detection and its messages -----------------------------------------------------------------

struct DetectionCase {
  // detected is the one list returned by the first detection; captureFound false makes the lookup
  // return an empty selection; message is the expected warning text.
  const char* name;
  std::vector<UsbIdentity> detected;
  bool captureFound;
  const std::string* message;
};
void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

class ConversionFlowDetectionTest : public ConversionFlowTest,
                                    public ::testing::WithParamInterface<DetectionCase> {};

// Each bad detection warns with a plain OK box and returns to connect without moving on to Source,
// and the recorder never receives a selection; the second connect showing closes, so detection
// runs only once.
TEST_P(ConversionFlowDetectionTest, WarnsAndReturnsToConnect) {
  const DetectionCase& c = GetParam();
  detected = {c.detected};
  // A default DeviceSelection stands for a device whose capture endpoint was not found.
  if (!c.captureFound) lookups = {DeviceSelection{}};
  SetOutcomes(wizard.connect.script, {kNext, kClose});

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(Boxes(), ElementsAre("box " + *c.message));
  const MessageBoxRequest& box = wizard.messages.requests.at(0);
  EXPECT_EQ(box.caption, "Orlaquin");  // string 159, not the program file's name
  EXPECT_EQ(box.icon, MessageIcon::Warning);
  EXPECT_EQ(box.buttons, MessageButtons::Ok);
  EXPECT_EQ(wizard.connect.script.shown, 2);
  EXPECT_EQ(detections, 1);  // closed the second time: no detection
  EXPECT_THAT(states, ElementsAre(S::Detect, S::End));
  EXPECT_EQ(std::count(log.begin(), log.end(), "SetDeviceSelection"), 0);
}

const UsbIdentity kDevice{0x08BB, 0x2900};
// No device and an unusable capture device share one message; two devices get the message that
// asks for other USB audio devices to be disconnected.
const DetectionCase kDetectionCases[] = {
    {"NoDevice", {}, true, &kText142},
    {"TwoDevices", {kDevice, kDevice}, true, &kText146},
    {"NoCaptureDevice", {kDevice}, false, &kText142},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConversionFlowDetectionTest, ::testing::ValuesIn(kDetectionCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The first selection is refused, so the user sees a warning, reconnects, and detection and
// SetDeviceSelection each run twice; the start-record page then closes.
TEST_F(ConversionFlowTest, RejectedSelectionWarnsAndDetectsAgain) {
  recorder->selectionResults = {1};
  SetOutcomes(wizard.connect.script, {kNext, kNext, kClose});
  SetOutcomes(wizard.startRecord.script, {kClose});

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(Boxes(), ElementsAre("box " + kText142));
  EXPECT_EQ(detections, 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "SetDeviceSelection"), 2);
}

TEST_F(ConversionFlowTest, RecorderGetsTheLookedUpSelection) {
  // A distinct GUID proves the recorder gets the looked-up selection rather than the fixture's
  // default.
  const DeviceSelection selection{&row, *GUID::Parse("00000000-0000-0000-0000-0000000000aa")};
  lookups = {selection};
  SetOutcomes(wizard.connect.script, {kNext});
  SetOutcomes(wizard.startRecord.script, {kClose});
  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(recorder->selection.device, &row);
  EXPECT_EQ(recorder->selection.captureGuid, selection.captureGuid);
}

// --- Source mode ---------------------------------------------------------------------------------

struct SourceCase {
  const char* name;
  // phono, tape and fullCurve shape the row; designated swaps in the flat turntable's identity
  // from SupportedDevices; choseTape and choseChrome are the answers on the two source pages.
  bool phono, tape, fullCurve, designated;
  bool choseTape, choseChrome;
  SourceMode mode;
  std::vector<std::string> pages;  // source pages shown
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class ConversionFlowSourceTest : public ConversionFlowTest,
                                 public ::testing::WithParamInterface<SourceCase> {};

// Every page answers Next until the recording page closes. The recorder must be given the expected
// mode twice, once before the start-record page and once before recording, and only source pages
// that fit the row's inputs appear, with no warning box.
TEST_P(ConversionFlowSourceTest, ChoosesTheMode) {
  const SourceCase& c = GetParam();
  row.hasPhonoInput = c.phono;
  row.hasTapeInput = c.tape;
  row.fullPhonoCurve = c.fullCurve;
  // Only the USB identity changes; the row's other fields still come from the case.
  if (c.designated) {
    row.vendorId = SupportedDevices().flatTurntable.vendorId;
    row.productId = SupportedDevices().flatTurntable.productId;
  }
  wizard.selectDevice.tapePlayer = c.choseTape;
  wizard.tapeSelect.chrome = c.choseChrome;
  SetOutcomes(wizard.connect.script, {kNext});
  SetOutcomes(wizard.selectDevice.script, {kNext});
  SetOutcomes(wizard.tapeSelect.script, {kNext});
  SetOutcomes(wizard.startRecord.script, {kNext});
  SetOutcomes(wizard.recording.script, {kClose});

  EXPECT_EQ(Run(), S_OK);

  // Before the start-record page and again before recording.
  EXPECT_THAT(recorder->modes, ElementsAre(c.mode, c.mode));
  std::vector<std::string> sourcePages;
  for (const std::string& shown : Shown())
    if (shown == "show select-device" || shown == "show tape-select") sourcePages.push_back(shown);
  EXPECT_EQ(sourcePages, c.pages);
  EXPECT_TRUE(Boxes().empty());
}

const std::vector<std::string> kBothPages{"show select-device", "show tape-select"};
const std::vector<std::string> kSelectPage{"show select-device"};
// Worked cases: with both inputs, the chrome answer gives ChromeTape and a normal tape gives Flat;
// a turntable gives Phono, PhonoBass without the full curve, and Flat on the designated device
// whatever the curve. A phono-only row shows no page and keeps Phono even when designated; a row
// with neither input records Flat.
const SourceCase kSourceCases[] = {
    {"TapeChrome", true, true, true, false, true, true, SourceMode::ChromeTape, kBothPages},
    {"TapeNormal", true, true, true, false, true, false, SourceMode::Flat, kBothPages},
    {"TapeNormalNoFullCurve", true, true, false, false, true, false, SourceMode::Flat, kBothPages},
    {"TurntableFullCurve", true, true, true, false, false, false, SourceMode::Phono, kSelectPage},
    {"TurntableBassOnly", true, true, false, false, false, false, SourceMode::PhonoBass,
     kSelectPage},
    {"TurntableDesignatedDevice", true, true, true, true, false, false, SourceMode::Flat,
     kSelectPage},
    {"TurntableDesignatedBassOnly", true, true, false, true, false, false, SourceMode::Flat,
     kSelectPage},
    {"PhonoOnlyFullCurve", true, false, true, false, false, false, SourceMode::Phono, {}},
    {"PhonoOnlyBassOnly", true, false, false, false, false, false, SourceMode::PhonoBass, {}},
    {"PhonoOnlyDesignated", true, false, true, true, false, false, SourceMode::Phono, {}},
    {"NeitherInput", false, false, false, false, false, false, SourceMode::Flat, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConversionFlowSourceTest, ::testing::ValuesIn(kSourceCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Unlike the table cases this one warns, and the recorder is never opened: no Open(1) appears and
// connect is the only page shown.
TEST_F(ConversionFlowTest, TapeInputOnlyIsAnInvalidConfiguration) {
  row.hasPhonoInput = false;
  row.hasTapeInput = true;
  SetOutcomes(wizard.connect.script, {kNext});

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(Boxes(), ElementsAre("box " + kInvalidConfiguration));
  EXPECT_EQ(wizard.messages.requests.at(0).caption, "Orlaquin");
  EXPECT_EQ(wizard.messages.requests.at(0).buttons, MessageButtons::Ok);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Open(1)"), 0);
  EXPECT_THAT(Shown(), ElementsAre("show connect"));
}

// Back on tape-select runs detection again and shows the source pages afresh. The onShow hook sets
// chrome before each showing, so the second pass picks ChromeTape; the first pass's Back sets no
// mode because the start-record page was not reached.
TEST_F(ConversionFlowTest, BackOnTapeSelectRunsDetectionAgain) {
  UseBothInputs();
  wizard.selectDevice.tapePlayer = true;
  SetOutcomes(wizard.connect.script, {kNext, kNext});
  SetOutcomes(wizard.selectDevice.script, {kNext, kNext});
  SetOutcomes(wizard.tapeSelect.script, {kBack, kNext});
  wizard.tapeSelect.script.onShow = [this] { wizard.tapeSelect.chrome = true; };
  SetOutcomes(wizard.startRecord.script, {kClose});

  EXPECT_EQ(Run(), S_OK);

  EXPECT_EQ(detections, 2);
  EXPECT_THAT(Shown(),
              ElementsAre("show connect", "show select-device", "show tape-select", "show connect",
                          "show select-device", "show tape-select", "show start-record"));
  // One mode only, because start-record closes before the recording page, where the second
  // SetSourceMode would come.
  EXPECT_THAT(recorder->modes, ElementsAre(SourceMode::ChromeTape));
}

// --- Recording
// ------------------------------------------------------------------------------------

TEST_F(ConversionFlowTest, SplitOptionReachesRecorderAndRecordingPage) {
  // With split on, both Opens pass 1 and auto-split is switched on after Start; the recording page
  // then closes, so nothing is cut.
  ScriptOneRecording();
  wizard.startRecord.split = true;
  SetOutcomes(wizard.recording.script, {kClose});
  EXPECT_EQ(Run(), S_OK);
  EXPECT_THAT(LogOf([](const std::string& e) {
                return e.rfind("Open", 0) == 0 || e == "Start" || e.rfind("auto-split", 0) == 0;
              }),
              ElementsAre("Open(1)", "Open(1)", "Start", "auto-split on"));
}

// --- Click repair ----------------------------------------------------------------------------

struct ClickRepairCase {
  const char* name;
  // With phonoOnly false the row has both inputs and tapePlayer decides the source chosen.
  bool phonoOnly;  // a device with the phono input alone; else both inputs, the source chosen
  bool tapePlayer;
  // turntable is what the start-record page must be told before it shows; asked is the
  // click-repair entry expected in the log just before Finish.
  bool ticked;  // what the page answers, whatever it was told
  bool turntable;
  const char* asked;
};
void PrintTo(const ClickRepairCase& c, std::ostream* os) { *os << c.name; }

class ConversionFlowClickRepairTest : public ConversionFlowTest,
                                      public ::testing::WithParamInterface<ClickRepairCase> {};

// The page learns the source before it shows; the recorder is asked to repair, before Finish,
// only when the source is a turntable and the box was ticked.
TEST_P(ConversionFlowClickRepairTest, ChoiceReachesTheRecorderBeforeFinish) {
  // ticked is the page's answer whatever it was told, so the tape case shows the flow itself
  // refusing repair for a non-turntable source.
  const ClickRepairCase& c = GetParam();
  ScriptOneRecording();
  if (!c.phonoOnly) {
    UseBothInputs();
    SetOutcomes(wizard.selectDevice.script, {kNext});
    SetOutcomes(wizard.tapeSelect.script, {kNext});
    wizard.selectDevice.tapePlayer = c.tapePlayer;
  }
  wizard.startRecord.removeClicks = c.ticked;

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(wizard.startRecord.turntable, ElementsAre(c.turntable));
  EXPECT_THAT(LogOf([](const std::string& e) {
                return e.rfind("click-repair", 0) == 0 || e.rfind("Finish", 0) == 0;
              }),
              ElementsAre(c.asked, "Finish(0, 0)"));
  EXPECT_TRUE(Boxes().empty());
}

// The repair is asked for only when the source is a turntable and the box is ticked; a ticked box
// on a tape source still gives "click-repair off".
const ClickRepairCase kClickRepairCases[] = {
    {"PhonoOnlyTicked", true, false, true, true, "click-repair on"},
    {"TurntableTicked", false, false, true, true, "click-repair on"},
    {"TurntableNotTicked", false, false, false, true, "click-repair off"},
    {"TapeTicked", false, true, true, false, "click-repair off"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConversionFlowClickRepairTest,
                         ::testing::ValuesIn(kClickRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A repair that could not be done: the user is told once, with the cause, and goes on to tag and
// export the unrepaired tracks.
TEST_F(ConversionFlowTest, FailedClickRepairIsReportedOnceAndTheTracksGoOn) {
  // The recorder reports a failed repair with a system message; the box must quote it after a
  // fixed explanation, and the single track must still be exported under the typed tags.
  ScriptOneRecording();
  wizard.startRecord.removeClicks = true;
  recorder->clickRepairError = "No space left on device";
  wizard.tagSingle.typed = {"The Band", "Live", {"Intro"}};

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(Boxes(), ElementsAre("box The clicks could not be removed from this recording. Its "
                                   "tracks are saved without the repair; nothing is lost.\n\nThe "
                                   "system reported: No space left on device"));
  const MessageBoxRequest& box = wizard.messages.requests.at(0);
  EXPECT_EQ(box.caption, "Orlaquin");
  EXPECT_EQ(box.buttons, MessageButtons::Ok);
  // Told after the please-wait window is gone, before tagging.
  EXPECT_THAT(LogOf([](const std::string& e) {
                return e.rfind("box", 0) == 0 || e.rfind("please-wait", 0) == 0 ||
                       e.rfind("show tag", 0) == 0;
              }),
              ElementsAre("please-wait shown", "please-wait destroyed", StartsWith("box "),
                          "show tag-single"));
  EXPECT_EQ(ExportedFiles(), std::vector<fs::path>{"The Band Live/Intro.wav"});
}

// --- Reviewing the cuts of a recording split automatically

constexpr std::uint64_t kSecond = 44100;

// A 16-bit stereo WAV file of `seconds` of a loud tone, silent from each of `gaps` (in seconds)
// for two seconds.
void WriteSide(const fs::path& path, int seconds, const std::vector<int>& gaps) {
  // Frames are seconds times 44100; each frame holds two 16-bit samples, so 30 seconds gives
  // 1323000 frames and 5292000 data bytes.
  const std::uint32_t frames = static_cast<std::uint32_t>(seconds * kSecond);
  std::vector<std::int16_t> samples(std::size_t{frames} * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kSecond;
    // A frame is quiet when its time lies in [gap, gap + 2) for any gap, so gaps {7, 18} silence 7
    // to 9 s and 18 to 20 s.
    const bool quiet =
        std::any_of(gaps.begin(), gaps.end(), [t](int gap) { return t >= gap && t < gap + 2; });
    const auto value =
        static_cast<std::int16_t>(quiet ? (i % 3) : 12000 * std::sin(2 * M_PI * 440 * t));
    samples[2 * i] = samples[2 * i + 1] = value;
  }
  // Writes the low `bytes` bytes of v, least significant first, as the RIFF format requires.
  const auto le = [](std::ofstream& out, std::uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out.put(static_cast<char>((v >> (8 * b)) & 0xFF));
  };
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t data = frames * 4;
  // A canonical 44-byte PCM header: RIFF size is 36 plus the data size, a 16-byte fmt chunk of
  // format 1 (PCM), 2 channels, 44100 Hz, 176400 bytes per second, 4-byte frames and 16 bits per
  // sample, then the data chunk.
  out << "RIFF";
  le(out, 36 + data, 4);
  out << "WAVEfmt ";
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, 2, 2);
  le(out, 44100, 4);
  le(out, 44100 * 4, 4);
  le(out, 4, 2);
  le(out, 16, 2);
  out << "data";
  le(out, data, 4);
  // Copies the samples in host byte order, which matches the little-endian WAV layout only on a
  // little-endian host.
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data));
}

// The page comes after Stop and before the cut, with the detector's positions as frames, the
// overview and the length of the recording's file; the positions the user accepts reach the
// recorder before Finish, and the tag pages get that many titles.
TEST_F(ConversionFlowTest, AutomaticSplittingIsReviewedBeforeTheCut) {
  // The recorder detects boundaries at 10 s and 20 s but reports the tracks ending at 28 s while
  // its file lasts 30 s, so the page's length must come from tracksEnd. The page accepts four
  // boundaries: 5 s gives 220500, 12 s plus 4410 frames gives 533610, 20 s gives 882000 and 25 s
  // gives 1102500, making five tracks.
  ScriptOneRecording();
  wizard.startRecord.split = true;
  recorder->detectedSplits = {10 * kSecond, 20 * kSecond};
  recorder->overview = std::vector<std::uint16_t>(300, 9000);
  recorder->tracksEnd = 28 * kSecond;  // the run-out left out
  const fs::path side = m_trackFolder / "side.wav";
  WriteSide(side, 30, {7, 18});
  recorder->recordingFile = RecordingFile{side.string(), 30 * kSecond};
  SetOutcomes(wizard.review.script, {kNext});
  wizard.review.accepted = {{5 * kSecond, 12 * kSecond + 4410, 20 * kSecond, 25 * kSecond}};
  std::vector<std::uint64_t> found;
  QString error;
  // The gap finder is exercised while the page is up, as the page would use it: three tracks need
  // two gaps and succeed, while 41 tracks fail with an error text.
  wizard.review.script.onShow = [&] {
    const ReviewInput& input = wizard.review.inputs.back();
    ASSERT_TRUE(input.findGaps);
    EXPECT_TRUE(input.findGaps(3, &found, &error)) << error.toStdString();
    EXPECT_FALSE(input.findGaps(41, &found, &error));
    EXPECT_FALSE(error.isEmpty());
  };

  EXPECT_EQ(Run(), S_OK);

  ASSERT_EQ(wizard.review.inputs.size(), 1u);
  const ReviewInput& input = wizard.review.inputs[0];
  EXPECT_EQ(input.frameCount, 28 * kSecond);
  EXPECT_THAT(input.boundaries, ElementsAre(10 * kSecond, 20 * kSecond));
  EXPECT_EQ(input.overviewPeaks, recorder->overview);
  EXPECT_EQ(input.player, nullptr);  // the double has none
  // The gap finder over the recording's file: each boundary in its silence.
  ASSERT_EQ(found.size(), 2u);
  // Each found boundary must lie inside one of the silences WriteSide made, 7 to 9 s and 18 to 20
  // s.
  EXPECT_GT(found[0], 7 * kSecond);
  EXPECT_LT(found[0], 9 * kSecond);
  EXPECT_GT(found[1], 18 * kSecond);
  EXPECT_LT(found[1], 20 * kSecond);

  // Detection of splits and the player are set up inside the first please-wait window after Stop;
  // the page follows it, and the accepted boundaries reach the recorder before the second
  // please-wait window in which Finish cuts.
  EXPECT_THAT(
      LogOf([](const std::string& e) {
        return e.rfind("show ", 0) == 0 || e.rfind("please-wait", 0) == 0 || e == "Stop" ||
               e == "DetectedSplits" || e == "CreatePlayer" ||
               e.rfind("UseReviewedSplits", 0) == 0 || e.rfind("Finish", 0) == 0;
      }),
      ElementsAre("show connect", "show start-record", "show recording", "please-wait shown",
                  "Stop", "DetectedSplits", "CreatePlayer", "please-wait destroyed", "show review",
                  "UseReviewedSplits(220500,533610,882000,1102500)", "please-wait shown",
                  "Finish(0, 0)", "please-wait destroyed", "show tag-multiple", "show exporting",
                  "show finished"));
  // Four accepted boundaries give five tracks, which is the count the multiple tag page and the
  // exporter see.
  EXPECT_THAT(wizard.tagMultiple.counts, ElementsAre(5));
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].tracks.size(), 5u);
}

// Without an end of the tracks from the recorder, the recording's file gives the length.
TEST_F(ConversionFlowTest, ReviewLengthFallsBackToTheRecordingFile) {
  ScriptOneRecording();
  wizard.startRecord.split = true;
  // With no tracksEnd and an empty path, the length of 12 s, 529200 frames, comes from the
  // recording file, and the gap finder is left empty because there is no file to read.
  recorder->recordingFile = RecordingFile{{}, 12 * kSecond};
  SetOutcomes(wizard.review.script, {kNext});
  EXPECT_EQ(Run(), S_OK);
  ASSERT_EQ(wizard.review.inputs.size(), 1u);
  EXPECT_EQ(wizard.review.inputs[0].frameCount, 12 * kSecond);
  EXPECT_FALSE(wizard.review.inputs[0].findGaps);  // no file to look in
}

// The page's counts share one reading of the recording's file: once a count is answered the
// file is not read again, however often the count changes. The reading belongs to the review:
// the page's copy finds nothing once the review has ended.
TEST_F(ConversionFlowTest, ReviewCountsReadTheRecordingOnce) {
  // The first count reads the file, which is then deleted; later counts of 2 and 3 still succeed
  // from the reading held, giving one and two boundaries, and 3 repeats the first answer exactly.
  ScriptOneRecording();
  wizard.startRecord.split = true;
  recorder->detectedSplits = {10 * kSecond};
  recorder->overview = std::vector<std::uint16_t>(300, 9000);
  const fs::path side = m_trackFolder / "side.wav";
  WriteSide(side, 30, {7, 18});
  recorder->recordingFile = RecordingFile{side.string(), 30 * kSecond};
  SetOutcomes(wizard.review.script, {kNext});
  std::vector<std::vector<std::uint64_t>> found(3);
  QString error;
  wizard.review.script.onShow = [&] {
    const ReviewInput& input = wizard.review.inputs.back();
    ASSERT_TRUE(input.findGaps);
    EXPECT_TRUE(input.findGaps(3, &found[0], &error)) << error.toStdString();
    fs::remove(side);
    EXPECT_TRUE(input.findGaps(2, &found[1], &error)) << error.toStdString();
    EXPECT_TRUE(input.findGaps(3, &found[2], &error)) << error.toStdString();
  };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_EQ(found[0].size(), 2u);
  EXPECT_EQ(found[1].size(), 1u);
  EXPECT_EQ(found[2], found[0]);
  ASSERT_EQ(wizard.review.inputs.size(), 1u);
  std::vector<std::uint64_t> after;
  // After the run the page's copy of the gap finder must fail and leave its output empty, because
  // the reading ended with the review.
  EXPECT_FALSE(wizard.review.inputs[0].findGaps(3, &after, &error));
  EXPECT_TRUE(after.empty());
}

// A recording split by hand (or not at all) goes on to the cut without the page.
TEST_F(ConversionFlowTest, ManualSplittingIsNotReviewed) {
  ScriptOneRecording();
  wizard.startRecord.split = false;
  // Three tracks split by hand: no detected splits are asked for and the multiple tag page is told
  // three.
  recorder->trackCount = 3;
  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(wizard.review.script.shown, 0);
  EXPECT_TRUE(LogOf([](const std::string& e) {
                return e == "DetectedSplits" || e.rfind("UseReviewedSplits", 0) == 0;
              }).empty());
  EXPECT_THAT(wizard.tagMultiple.counts, ElementsAre(3));
}

// Back (which the page has asked about) returns to the start-record page, whose next Open
// discards the recording; close ends the run. Neither cuts anything.
TEST_F(ConversionFlowTest, ReviewBackRecordsAgainAndCloseEnds) {
  // Back on the first review returns to start-record, whose Open discards the recording; close on
  // the second review ends the run. No Finish appears, so nothing was cut, and the recorder is
  // closed last.
  ScriptOneRecording();
  wizard.startRecord.split = true;
  SetOutcomes(wizard.startRecord.script, {kNext, kNext});
  SetOutcomes(wizard.recording.script, {kNext, kNext});
  SetOutcomes(wizard.review.script, {kBack, kClose});
  EXPECT_EQ(Run(), S_OK);
  EXPECT_THAT(states, ElementsAre(S::Detect, S::Source, S::Ready, S::Ready, S::End));
  EXPECT_THAT(LogOf([](const std::string& e) {
                return e.rfind("Open", 0) == 0 || e.rfind("show", 0) == 0 ||
                       e.rfind("Finish", 0) == 0 || e == "Close";
              }),
              ElementsAre("show connect", "Open(1)", "show start-record", "Open(1)",
                          "show recording", "show review", "Open(1)", "show start-record",
                          "Open(1)", "show recording", "show review", "Close"));
}

// Positions the recorder refuses are never replaced by the detector's: the user is told, with
// the code, and the page comes back with the user's boundaries.
TEST_F(ConversionFlowTest, RefusedReviewedSplitsShowThePageAgain) {
  ScriptOneRecording();
  wizard.startRecord.split = true;
  // The first accepted boundary, 3 s or 132300, is refused with E_INVALIDARG, whose code
  // 0x80070057 the box must show. The second showing switches the recorder to success before the
  // page answers 4 s, 176400, which gives two tracks.
  recorder->detectedSplits = {10 * kSecond};
  recorder->reviewedResult = E_INVALIDARG;
  SetOutcomes(wizard.review.script, {kNext, kNext});
  wizard.review.accepted = {{3 * kSecond}, {4 * kSecond}};
  wizard.messages.onQuestion = [] {};
  int showings = 0;
  wizard.review.script.onShow = [&] {
    // Counting showings lets the hook change the recorder's answer only on the second showing,
    // before that page's answer is used.
    if (++showings == 2) recorder->reviewedResult = S_OK;
  };
  EXPECT_EQ(Run(), S_OK);
  ASSERT_EQ(wizard.review.inputs.size(), 2u);
  // The page is shown again with the user's refused boundary, not the detector's 10 s.
  EXPECT_THAT(wizard.review.inputs[1].boundaries, ElementsAre(3 * kSecond));
  EXPECT_THAT(Boxes(), ElementsAre(MatchesRegex(
                           "box The recording cannot be cut at these boundaries \\(error "
                           "0x80070057\\)\\..*")));
  EXPECT_THAT(
      LogOf([](const std::string& e) {
        return e.rfind("UseReviewedSplits", 0) == 0 || e.rfind("Finish", 0) == 0;
      }),
      ElementsAre("UseReviewedSplits(132300)", "UseReviewedSplits(176400)", "Finish(0, 0)"));
  EXPECT_THAT(wizard.tagMultiple.counts, ElementsAre(2));
}

// A recorder that cannot open or start would leave the user recording into nothing.
TEST_F(ConversionFlowTest, RecorderThatCannotOpenSendsUserBackToConnect) {
  // A failing Open warns with the connect message and returns to Detect before the start-record
  // page is ever shown.
  recorder->openResult = E_FAIL;
  SetOutcomes(wizard.connect.script, {kNext, kClose});
  EXPECT_EQ(Run(), S_OK);
  EXPECT_THAT(Boxes(), ElementsAre("box " + kText142));
  EXPECT_THAT(Shown(), ElementsAre("show connect", "show connect"));
  EXPECT_THAT(states, ElementsAre(S::Detect, S::Source, S::Ready, S::Detect, S::End));
}

TEST_F(ConversionFlowTest, RecorderThatCannotStartSendsUserBackToConnect) {
  // Here Open succeeds and the start-record page is shown; the failing Start then warns and
  // returns to connect.
  recorder->startResult = E_FAIL;
  SetOutcomes(wizard.connect.script, {kNext, kClose});
  SetOutcomes(wizard.startRecord.script, {kNext});
  EXPECT_EQ(Run(), S_OK);
  EXPECT_THAT(Boxes(), ElementsAre("box " + kText142));
  EXPECT_THAT(Shown(), ElementsAre("show connect", "show start-record", "show connect"));
}

// --- Tagging
// --------------------------------------------------------------------------------------

TEST_F(ConversionFlowTest, OneTrackUsesTheSingleTagPageClearedFirst) {
  ScriptOneRecording();
  // Back on the first tag page records again, so a second pass reaches the single tag page; the
  // tags are typed on both showings, and the flow must clear them each time.
  SetOutcomes(wizard.startRecord.script, {kNext, kNext});
  SetOutcomes(wizard.recording.script, {kNext, kNext});
  SetOutcomes(wizard.tagSingle.script, {kBack, kNext});
  wizard.tagSingle.typed = {"AC/DC", "Live", {"Don't Stop (Live)."}};

  EXPECT_EQ(Run(), S_OK);

  // Typed twice on a page that keeps its fields: the second showing starts empty again.
  ASSERT_EQ(exports.size(), 1u);
  // Slash, apostrophe, parentheses and full stop are dropped from the typed texts, so the exporter
  // gets the stripped artist and title.
  EXPECT_EQ(exports[0].artist, "ACDC");
  EXPECT_EQ(exports[0].album, "Live");
  EXPECT_THAT(exports[0].titles, ElementsAre("Dont Stop Live"));
  EXPECT_EQ(exports[0].tracks.size(), 1u);
  EXPECT_TRUE(wizard.tagMultiple.counts.empty());
  EXPECT_EQ(std::count(log.begin(), log.end(), "clear tags"), 2);
}

TEST_F(ConversionFlowTest, SeveralTracksUseTheMultipleTagFlowWithTheCount) {
  ScriptOneRecording();
  // Three tracks with one title repeated: the titles list is padded to kMaxTracks entries, only
  // three tracks are exported, and the duplicate title gets a " 1" suffix in its file name.
  recorder->trackCount = 3;
  wizard.tagMultiple.typed = {"The Band", "Live", {"Intro", "Intro", "Outro"}};

  EXPECT_EQ(Run(), S_OK);

  EXPECT_THAT(wizard.tagMultiple.counts, ElementsAre(3));
  EXPECT_EQ(wizard.tagSingle.script.shown, 0);
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].titles.size(), std::size_t{kMaxTracks});
  EXPECT_EQ(exports[0].tracks.size(), 3u);
  EXPECT_EQ(ExportedFiles(),
            (std::vector<fs::path>{"The Band Live/Intro 1.wav", "The Band Live/Intro.wav",
                                   "The Band Live/Outro.wav"}));
}

TEST_F(ConversionFlowTest, EmptyTextsReachTheExporterAsPlaceholders) {
  // Both branches share one export folder, so the second album, named like the first, lands in
  // "Album 1".
  for (const int trackCount : {1, 2}) {
    SCOPED_TRACE(trackCount);
    exports.clear();
    ScriptOneRecording();
    recorder->trackCount = trackCount;
    wizard.tagSingle.typed = {};
    // The title "?!" is made only of dropped characters, so it too reaches the exporter as the
    // placeholder.
    wizard.tagMultiple.typed = {"", "", {"", "?!"}};

    EXPECT_EQ(Run(), S_OK);

    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].artist, "<Unknown artist>");
    EXPECT_EQ(exports[0].album, "<Unknown album>");
    for (const QString& title : exports[0].titles) EXPECT_EQ(title, "<Unknown title>");
  }
  EXPECT_EQ(ExportedFiles(), (std::vector<fs::path>{"Album/Track 1.wav", "Album 1/Track 1.wav",
                                                    "Album 1/Track 2.wav"}));
}

TEST_F(ConversionFlowTest, NoTracksStillTagsAndTheExportFails) {
  ScriptOneRecording();
  // With no tracks the tag page is still shown with a count of zero; the export fails with a box,
  // and the finished page follows.
  recorder->trackCount = 0;
  EXPECT_EQ(Run(), S_OK);
  EXPECT_THAT(wizard.tagMultiple.counts, ElementsAre(0));
  EXPECT_THAT(Boxes(), ElementsAre(StartsWith("box " + kText162 + "\n\n")));
  EXPECT_EQ(wizard.finished.script.shown, 1);
}

// --- Export
// ---------------------------------------------------------------------------------------

TEST_F(ConversionFlowTest, FailedExportRetriedWithTheSameInputsFinishesTheAlbum) {
  // The first track file is missing, so the first move fails. The question hook recreates that
  // file before Yes is answered, and the retry, with the same inputs, exports both tracks.
  ScriptOneRecording();
  recorder->trackCount = 2;
  recorder->firstTrackMissing = true;
  wizard.tagMultiple.typed = {"The Band", "Live", {"Intro", "Outro"}};
  SetOutcomes(wizard.exporting.script, {kNext, kNext});
  wizard.messages.answers = {MessageAnswer::Yes};
  // The user fixes what was wrong before answering.
  wizard.messages.onQuestion = [this] {
    std::ofstream(exports.at(0).tracks.at(0)) << "found again";
  };

  EXPECT_EQ(Run(), S_OK);

  // The question, and beneath it the cause the system gave for the failed move.
  ASSERT_EQ(Boxes().size(), 1u);
  const MessageBoxRequest& box = wizard.messages.requests.at(0);
  // The box quotes the system's cause after a blank line; the regex pins the missing temporary
  // track's name and the error text.
  EXPECT_THAT(box.text.toStdString(),
              AllOf(StartsWith(kText162 + "\n\nThe system reported: move failed for "),
                    MatchesRegex(".*temp1_0\\.wav.*: No such file or directory.*")));
  EXPECT_EQ(box.buttons, MessageButtons::YesNo);
  EXPECT_EQ(box.otherButton, "Choose Another Folder...");
  EXPECT_FALSE(box.yesDiscards);  // Yes tries again; nothing is thrown away
  EXPECT_EQ(box.icon, MessageIcon::Warning);
  EXPECT_EQ(box.caption, "Orlaquin");  // string 159, not the program file's name
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[1], exports[0]);
  EXPECT_EQ(ExportedFiles(),
            (std::vector<fs::path>{"The Band Live/Intro.wav", "The Band Live/Outro.wav"}));
  EXPECT_EQ(wizard.finished.script.shown, 1);
  // An empty keptIn value tells the finished page that the recording was exported completely.
  EXPECT_THAT(wizard.finished.keptIn, ElementsAre(""));  // exported: the page says complete
}

TEST_F(ConversionFlowTest, FailedExportNotRetriedKeepsTheTracksAndTheFinishedPageSaysWhere) {
  ScriptOneRecording();
  recorder->trackCount = 2;
  recorder->firstTrackMissing = true;
  // No declines the retry, so the tracks stay in the recorder's folder, which the finished page
  // must name, and Close must not delete them.
  wizard.messages.answers = {MessageAnswer::No};

  EXPECT_EQ(Run(), S_OK);

  ASSERT_EQ(wizard.messages.requests.size(), 1u);
  EXPECT_THAT(wizard.messages.requests[0].text.toStdString(), StartsWith(kText162));
  EXPECT_EQ(exports.size(), 1u);
  // The finished page is told where the tracks are kept, instead of a complete recording...
  EXPECT_THAT(Shown(), ::testing::Contains("show finished"));
  EXPECT_THAT(wizard.finished.keptIn, ElementsAre(QString::fromStdString(m_trackFolder.string())));
  // ...and the recorder's closing at the end deleted none of them.
  EXPECT_TRUE(fs::exists(exports.at(0).tracks.at(1)));
}

// A later export after one that failed starts with a finished page that says complete again.
TEST_F(ConversionFlowTest, TheFinishedPageForgetsKeptTracksWithTheNextExport) {
  // Two passes: the first export fails, and the hook on the second recording showing restores the
  // missing track before the second export. The finished page must be told the track folder only
  // the first time.
  ScriptOneRecording();
  recorder->firstTrackMissing = true;
  wizard.finished.recordAgain = {true};
  SetOutcomes(wizard.startRecord.script, {kNext, kNext});
  SetOutcomes(wizard.recording.script, {kNext, kNext});
  SetOutcomes(wizard.tagSingle.script, {kNext, kNext});
  SetOutcomes(wizard.exporting.script, {kNext, kNext});
  SetOutcomes(wizard.finished.script, {kNext, kNext});
  wizard.recording.script.onShow = [this] {
    if (wizard.recording.script.shown == 2) recorder->firstTrackMissing = false;
  };

  EXPECT_EQ(Run(), S_OK);

  ASSERT_EQ(wizard.finished.keptIn.size(), 2u);
  EXPECT_FALSE(wizard.finished.keptIn[0].isEmpty());
  EXPECT_TRUE(wizard.finished.keptIn[1].isEmpty());
}

// The export folder cannot take the album: the box names the cause, the user chooses another
// folder (cancelling the first chooser asks again), and the export goes there.
TEST_F(ConversionFlowTest, FailedExportIntoAnotherFolderChosenFromTheBox) {
  // The export folder is made unwritable, and both boxes are answered with another folder. The
  // first chooser is cancelled with an empty folder, which brings the same box back; the second
  // chooser supplies the other folder, which is saved and receives the retry.
  ScriptOneRecording();
  recorder->trackCount = 2;
  wizard.tagMultiple.typed = {"The Band", "Live", {"Intro", "Outro"}};
  SetOutcomes(wizard.exporting.script, {kNext, kNext});
  const QString unwritable = QString::fromStdString(test::UnwritableFolder(m_exportFolder));
  SaveExportFolder(unwritable);
  const fs::path other = MakeTempFolder("other");
  wizard.messages.answers = {MessageAnswer::Other, MessageAnswer::Other};
  wizard.messages.folders = {"", QString::fromStdString(other.string())};

  EXPECT_EQ(Run(), S_OK);
  // Restored right after the run, so the fixture's destructor can remove the export folder.
  test::RestoreFolder(m_exportFolder);

  ASSERT_EQ(wizard.messages.requests.size(), 2u);
  EXPECT_THAT(wizard.messages.requests[0].text.toStdString(),
              AllOf(StartsWith(kText162 + "\n\nThe system reported: "),
                    MatchesRegex(test::kUnwritableCause)));
  EXPECT_EQ(wizard.messages.requests[1].text, wizard.messages.requests[0].text);
  // Both choosers start from the unwritable folder, because the cancelled one changed nothing.
  EXPECT_THAT(wizard.messages.chooserStarts, ElementsAre(unwritable, unwritable));
  EXPECT_EQ(LoadExportFolder(), QString::fromStdString(other.string()));
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[1], exports[0]);
  EXPECT_TRUE(fs::exists(other / "The Band Live" / "Intro.wav"));
  EXPECT_TRUE(fs::exists(other / "The Band Live" / "Outro.wav"));
  EXPECT_THAT(wizard.finished.keptIn, ElementsAre(""));
  // The fixture does not know this folder, so the test removes it itself.
  fs::remove_all(other);
}

// The gate and findings of HeldExporter, owned by the test so that they outlive the exporter.
struct HeldExport {
  // The flag is set under the mutex and the waiter woken after it is released, so the worker can
  // neither miss the wakeup nor wake to a stale flag.
  void LetGo() {
    {
      std::lock_guard lock(mutex);
      go = true;
    }
    released.notify_all();
  }
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  // Atomic because the worker writes them while the test thread reads them from the recorder's
  // close hook.
  std::atomic<bool> finished{false};
  std::atomic<bool> lostTracks{false};
};

// A stand-in for the exporter whose worker waits until the test lets it go, so that the exporting
// page certainly closes while the worker still runs. It reports through a real progress status.
class HeldExporter final : public ITrackExporter {
 public:
  explicit HeldExporter(HeldExport& held) : m_held(held) {}
  // Joins the worker, so destroying this exporter waits for the held export to end.
  ~HeldExporter() override {
    if (m_worker.joinable()) m_worker.join();
  }
  HRESULT Export(const std::vector<std::string>& tracks, const QString&, const QStringList&,
                 const QString&, ComPtr<IProgressStatus>& status) override {
    // A fresh status is handed out for each call, and the track list is copied because the worker
    // reads it after Export has returned.
    m_status->Reset();
    m_tracks = tracks;
    status = m_status;
    m_worker = std::thread([this] {
      std::unique_lock lock(m_held.mutex);
      // The worker blocks until LetGo; it then checks that every track is still where the recorder
      // put it before marking itself finished.
      m_held.released.wait(lock, [this] { return m_held.go; });
      // Stands in for the moves: the track files must still be where the recorder put them.
      for (const std::string& track : m_tracks)
        if (!fs::exists(track)) m_held.lostTracks = true;
      m_held.finished = true;
      m_status->SetFinished();
    });
    return S_OK;
  }

 private:
  HeldExport& m_held;
  ComPtr<IProgressStatus> m_status = ComPtr<CProgressStatus>::Make();
  std::vector<std::string> m_tracks;
  std::thread m_worker;
};

TEST_F(ConversionFlowTest, ClosingTheExportingPageWaitsForTheWorkerBeforeClosingTheRecorder) {
  ScriptOneRecording();
  HeldExport held;
  // The held exporter's worker keeps running after the page closes, so the flow's close path must
  // wait for it before closing the recorder.
  exporterOverride = std::make_unique<HeldExporter>(held);
  wizard.exporting.closeAtOnce = true;
  SetOutcomes(wizard.exporting.script, {kClose});
  std::thread releaser;
  wizard.exporting.script.onShow = [&] {
    // The releaser lets the worker go 200 ms after the page shows, long after the page has closed
    // at once; it is joined after Run because it is started inside the hook.
    releaser = std::thread([&held] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      held.LetGo();
    });
  };
  bool finishedAtClose = false;
  // Records whether the worker had finished at the moment the recorder closed.
  recorder->onClose = [&] { finishedAtClose = held.finished; };

  EXPECT_EQ(Run(), S_OK);
  releaser.join();

  EXPECT_TRUE(wizard.exporting.sawRunning) << "the page should have closed during the export";
  EXPECT_TRUE(finishedAtClose) << "the recorder was closed while the worker still ran";
  EXPECT_FALSE(held.lostTracks);
  EXPECT_THAT(states,
              ElementsAre(S::Detect, S::Source, S::Ready, S::Cut, S::Tag, S::Export, S::End));
  // The second please-wait window, after the exporting page, is where the flow waits for the
  // worker; Close comes only after it is destroyed.
  const auto tail = LogOf([](const std::string& e) {
    return e == "show exporting" || e.rfind("please-wait", 0) == 0 || e == "Close";
  });
  EXPECT_THAT(tail, ElementsAre("please-wait shown", "please-wait destroyed", "show exporting",
                                "please-wait shown", "please-wait destroyed", "Close"));
}

// The same with the real exporter: whatever the worker had left when the page closed, it finishes
// before the recorder deletes what is still in its temporary folder.
TEST_F(ConversionFlowTest, ClosingTheExportingPageAtOnceStillExportsEveryTrack) {
  // With the most tracks allowed and the page closing at once, the close hook lists any track
  // still in the temporary folder; none may remain, and all of them must arrive.
  ScriptOneRecording();
  recorder->trackCount = kMaxTracks;
  wizard.exporting.closeAtOnce = true;
  SetOutcomes(wizard.exporting.script, {kClose});
  std::vector<std::string> leftAtClose;
  recorder->onClose = [&] {
    for (const std::string& track : exports.at(0).tracks)
      if (fs::exists(track)) leftAtClose.push_back(track);
  };

  EXPECT_EQ(Run(), S_OK);

  EXPECT_TRUE(leftAtClose.empty()) << leftAtClose.size() << " tracks not yet moved at Close";
  EXPECT_EQ(ExportedFiles().size(), std::size_t{kMaxTracks});
  EXPECT_TRUE(Boxes().empty());
}

// --- Recording something else -------------------------------------------------------------------

TEST_F(ConversionFlowTest, RecordSomethingElseKeepsDeviceAndModeWithoutDetection) {
  // Bass-only turntable on a two-input device: the source page is answered once, the finished page
  // asks to record again once, and both passes must use PhonoBass.
  UseBothInputs(/*fullCurve=*/false);
  ScriptOneRecording();
  SetOutcomes(wizard.selectDevice.script, {kNext});
  SetOutcomes(wizard.startRecord.script, {kNext, kNext});
  SetOutcomes(wizard.recording.script, {kNext, kNext});
  SetOutcomes(wizard.tagSingle.script, {kNext, kNext});
  SetOutcomes(wizard.exporting.script, {kNext, kNext});
  SetOutcomes(wizard.finished.script, {kNext, kNext});
  wizard.finished.recordAgain = {true, false};
  wizard.tagSingle.typed = {"A", "B", {"Side"}};

  EXPECT_EQ(Run(), S_OK);

  EXPECT_EQ(detections, 1);
  EXPECT_EQ(wizard.selectDevice.script.shown, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "SetDeviceSelection"), 1);
  EXPECT_THAT(recorder->modes, ::testing::Each(SourceMode::PhonoBass));
  // Four modes, two for each recording: before the start-record page and before recording.
  EXPECT_EQ(recorder->modes.size(), 4u);
  const auto around = std::find(log.begin(), log.end(), "show finished");
  ASSERT_NE(around, log.end());
  // Recording again closes and reopens the recorder and sets the kept mode, printed as 3, before
  // the start-record page, with no detection or device selection in between.
  EXPECT_THAT(std::vector<std::string>(around, around + 4),
              ElementsAre("show finished", "Close", "Open(1)", "SetSourceMode(3)"));
  EXPECT_EQ(around[4], "show start-record");
  // The second album has the same tags, so it lands in a folder with a " 1" suffix.
  EXPECT_EQ(ExportedFiles(), (std::vector<fs::path>{"A B/Side.wav", "A B 1/Side.wav"}));
}

}  // namespace
}  // namespace orlaquin

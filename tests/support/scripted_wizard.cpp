// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/scripted_wizard.h"

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "settings/settings_store.h"

namespace orlaquin::test {

// Logs "show <name>" and counts the showing, then runs onShow before taking an outcome, so the
// hook sees the page as up. Once `outcomes` is exhausted, each further showing sets `overrun` and
// answers Close.
PageOutcome OutcomeScript::Show() {
  m_log.push_back("show " + m_name);
  ++shown;
  if (onShow) onShow();
  if (outcomes.empty()) {
    overrun = true;
    return PageOutcome::Close;
  }
  const PageOutcome outcome = outcomes.front();
  outcomes.pop_front();
  return outcome;
}

// The boundaries come from the last SetReview input, or are empty if none was given. A scripted
// `accepted` entry, taken one per showing, replaces them. They are set before Show, so an onShow
// hook already reads them through Boundaries().
PageOutcome ScriptedReviewPage::DoModal() {
  m_boundaries = inputs.empty() ? std::vector<std::uint64_t>() : inputs.back().boundaries;
  if (!accepted.empty()) {
    m_boundaries = accepted.front();
    accepted.pop_front();
  }
  return script.Show();
}

// The page appends to the fields rather than replacing them, so text from an earlier showing stays
// unless ClearTags ran in between; only the first typed title is used.
PageOutcome ScriptedTagSinglePage::DoModal() {
  // The user adds to whatever the fields hold, as a real edit would.
  m_artist += typed.artist;
  m_album += typed.album;
  if (!typed.titles.empty()) m_title += typed.titles[0];
  return script.Show();
}

void ScriptedTagSinglePage::ClearTags() {
  m_log.push_back("clear tags");
  m_artist.clear();
  m_title.clear();
  m_album.clear();
}

// The caller decides the size of `titles`. Entries past the typed titles become empty, and extra
// typed titles are dropped: three slots with one typed title give [t0, "", ""].
PageOutcome ScriptedTagMultipleFlow::TagMultipleTracks(int trackCount, QString* artist,
                                                       QString* album, TrackTitles* titles) {
  counts.push_back(trackCount);
  *artist = typed.artist;
  *album = typed.album;
  for (std::size_t i = 0; i < titles->size(); ++i)
    (*titles)[i] = i < typed.titles.size() ? typed.titles[i] : QString();
  return script.Show();
}

// GetState answering S_FALSE counts as still running; the page polls it every millisecond for at
// most 30 seconds.
PageOutcome ScriptedExportingPage::DoModal() {
  if (!closeAtOnce && status) {
    // A worker that never ends fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status->GetState() == S_FALSE && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // True when the wait hit its deadline, or when `closeAtOnce` skipped the wait while the worker
  // still ran.
  sawRunning = status && status->GetState() == S_FALSE;
  return script.Show();
}

// The method is const, yet it consumes an answer through the mutable deque.
bool ScriptedFinishedPage::WantsRecordAgain() const {
  if (recordAgain.empty()) return false;
  const bool again = recordAgain.front();
  recordAgain.pop_front();
  return again;
}

// Ok-only boxes answer Ok without running onQuestion or consuming an answer; only Yes/No boxes
// draw from `answers`.
MessageAnswer ScriptedMessageBoxes::Show(const MessageBoxRequest& request) {
  m_log.push_back("box " + request.text.toStdString());
  requests.push_back(request);
  if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  if (onQuestion) onQuestion();
  if (answers.empty()) return MessageAnswer::No;
  const MessageAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

// The caption is ignored; an empty QString stands for the user cancelling.
QString ScriptedMessageBoxes::ChooseFolder(const QString&, const QString& start) {
  m_log.push_back("choose folder");
  chooserStarts.push_back(start);
  if (folders.empty()) return {};
  QString folder = folders.front();
  folders.pop_front();
  return folder;
}

ScriptedWizard::ScriptedWizard(Log& log)
    : connect(log),
      startRecord(log),
      recording(log),
      review(log),
      tagSingle(log),
      exporting(log),
      finished(log),
      selectDevice(log),
      tapeSelect(log),
      tagMultiple(log),
      pleaseWait(log),
      messages(log) {}

WizardPages ScriptedWizard::Pages() {
  return {connect,  startRecord,  recording,  review,      tagSingle,  exporting,
          finished, selectDevice, tapeSelect, tagMultiple, pleaseWait, messages};
}

// The page set holds references to this wizard and the log, so both must outlive it. Its logged
// creation and destruction let tests check when the flow builds and drops its pages.
std::unique_ptr<IWizardPageSet> ScriptedWizard::MakePageSet(Log& log) {
  class ReferencedPageSet final : public IWizardPageSet {
   public:
    ReferencedPageSet(ScriptedWizard& wizard, Log& log) : m_wizard(wizard), m_log(log) {
      m_log.push_back("pages created");
    }
    ~ReferencedPageSet() override { m_log.push_back("pages destroyed"); }
    WizardPages Pages() override { return m_wizard.Pages(); }

   private:
    ScriptedWizard& m_wizard;
    Log& m_log;
  };
  return std::make_unique<ReferencedPageSet>(*this, log);
}

// pleaseWait and messages have no OutcomeScript and are left out.
bool ScriptedWizard::AnyOverrun() const {
  return connect.script.overrun || startRecord.script.overrun || recording.script.overrun ||
         review.script.overrun || tagSingle.script.overrun || exporting.script.overrun ||
         finished.script.overrun || selectDevice.script.overrun || tapeSelect.script.overrun ||
         tagMultiple.script.overrun;
}

// The selection is stored first in either case. Queued results take precedence; after them, a null
// capture GUID gives S_FALSE.
HRESULT RecordingRecorder::SetDeviceSelection(const DeviceSelection& s) {
  m_log.push_back("SetDeviceSelection");
  selection = s;
  if (!selectionResults.empty()) {
    const HRESULT result = selectionResults.front();
    selectionResults.pop_front();
    return result;
  }
  return s.captureGuid.IsNull() ? S_FALSE : S_OK;
}

void RecordingRecorder::SetSourceMode(SourceMode mode) {
  m_log.push_back("SetSourceMode(" + std::to_string(static_cast<int>(mode)) + ")");
  modes.push_back(mode);
}

// Deletes the files that an earlier Finish left in place before the new recording.
HRESULT RecordingRecorder::Open(OwnerWindow owner, int autoSplit) {
  m_log.push_back("Open(" + std::to_string(autoSplit) + ")");
  lastOwner = owner;
  DeleteTracks();
  return openResult;
}

HRESULT RecordingRecorder::Start() {
  m_log.push_back("Start");
  return startResult;
}

HRESULT RecordingRecorder::Stop() {
  m_log.push_back("Stop");
  return S_OK;
}

// The recording number is raised first, so names and Content count from 1: a second recording with
// trackCount 2 writes temp2_0.wav and temp2_1.wav, holding "track 0 of recording 2" and "track 1
// of recording 2". With firstTrackMissing, the first path is still listed but its file is never
// written.
HRESULT RecordingRecorder::Finish(int normalise, int rewrite, std::vector<std::string>* tracks) {
  m_log.push_back("Finish(" + std::to_string(normalise) + ", " + std::to_string(rewrite) + ")");
  ++m_recordings;
  m_tracks.clear();
  for (int i = 0; i < trackCount; ++i) {
    const auto path =
        m_folder / ("temp" + std::to_string(m_recordings) + "_" + std::to_string(i) + ".wav");
    if (!(i == 0 && firstTrackMissing)) std::ofstream(path, std::ios::binary) << Content(i);
    m_tracks.push_back(path.string());
  }
  *tracks = m_tracks;
  return S_OK;
}

// Two splits, 100 and 200, log "UseReviewedSplits(100,200)". On success the next Finish cuts three
// tracks; a failing result leaves trackCount unchanged.
HRESULT RecordingRecorder::UseReviewedSplits(const std::vector<std::uint64_t>& splits) {
  std::string entry = "UseReviewedSplits(";
  for (std::size_t i = 0; i < splits.size(); ++i) {
    entry += (i ? "," : "") + std::to_string(splits[i]);
  }
  m_log.push_back(entry + ")");
  if (Succeeded(reviewedResult)) trackCount = static_cast<int>(splits.size()) + 1;
  return reviewedResult;
}

std::string RecordingRecorder::Content(int i) const {
  return "track " + std::to_string(i) + " of recording " + std::to_string(m_recordings);
}

// onClose runs while the track files still exist. `kept` is reset so that the next recording is
// deleted at its Close unless it is kept again.
HRESULT RecordingRecorder::Close() {
  m_log.push_back("Close");
  if (onClose) onClose();
  // Tracks kept for recovery outlive the close, as the real recorder's run folder does.
  if (!kept) DeleteTracks();
  m_tracks.clear();
  kept = false;
  return S_OK;
}

// Every call is counted, even a failing one; a failure leaves the outputs untouched.
HRESULT RecordingRecorder::GetLevels(float* leftPeak, float* rightPeak, float* leftHold,
                                     float* rightHold, int) {
  ++levelCalls;
  if (Failed(levelsResult)) return levelsResult;
  *leftPeak = levels[0];
  *rightPeak = levels[1];
  *leftHold = levels[2];
  *rightHold = levels[3];
  return levelsResult;
}

std::string RecordingRecorder::KeepForRecovery() {
  m_log.push_back("KeepForRecovery");
  kept = true;
  return m_folder.string();
}

// Removal errors are ignored, so a listed track that was never written, or was already removed,
// does not throw.
void RecordingRecorder::DeleteTracks() {
  std::error_code ignored;
  for (const std::string& track : m_tracks) std::filesystem::remove(track, ignored);
  m_tracks.clear();
}

// m_home is declared before both folders, so it is constructed first and its root is ready here.
// The export setting is saved into that private home.
FlowOverRecorderTest::FlowOverRecorderTest()
    : m_tempFolder(std::filesystem::path(m_home.Root().toStdString()) / "temp"),
      m_exportFolder(std::filesystem::path(m_home.Root().toStdString()) / "export") {
  std::filesystem::create_directories(m_tempFolder);
  std::filesystem::create_directories(m_exportFolder);
  SaveExportFolder(QString::fromStdString(m_exportFolder.string()));
}

// The recorder factory hands out `recorder`, so MakeRecorder must run before Run. The overrun
// check comes after the flow returns, so it covers every page shown during the run.
HRESULT FlowOverRecorderTest::Run(std::function<std::vector<UsbIdentity>()> detectDevices) {
  ConversionServices services;
  services.createRecorder = [this] { return ComPtr<IRecorderControl>(recorder); };
  services.createPages = [this] { return wizard.MakePageSet(log); };
  if (detectDevices) services.detectDevices = std::move(detectDevices);
  services.stateEntered = [this](ConversionState s) { states.push_back(s); };
  const HRESULT result = RunConversion(services);
  EXPECT_FALSE(wizard.AnyOverrun()) << "a page was shown more often than scripted";
  return result;
}

}  // namespace orlaquin::test

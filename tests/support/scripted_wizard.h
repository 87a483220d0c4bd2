// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Doubles for the conversion flow's tests: pages that return scripted outcomes and record what
// they were given, and a recorder that records its calls and makes real track files. Every call
// lands in one shared log, so tests can check the order across pages, boxes and recorder.
// Used on the test's (user-interface) thread only.

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion_flow.h"
#include "app/pages.h"
#include "base/unknown.h"
#include "export/progress_status.h"
#include "recording/recorder.h"
#include "recording/recorder_interface.h"
#include "tests/support/private_home.h"

namespace orlaquin::test {

using Log = std::vector<std::string>;

// Outcomes a page returns, one per showing. A page shown more often than scripted answers close,
// so a wrong transition ends the run instead of looping, and the test sees `overrun`.
class OutcomeScript {
 public:
  OutcomeScript(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}

  PageOutcome Show();

  std::deque<PageOutcome> outcomes;
  std::function<void()> onShow;  // runs while the page is "up"
  int shown = 0;
  bool overrun = false;

 private:
  Log& m_log;
  std::string m_name;
};

class ScriptedConnectPage final : public IConnectPage {
 public:
  explicit ScriptedConnectPage(Log& log) : script(log, "connect") {}
  PageOutcome DoModal() override { return script.Show(); }
  OutcomeScript script;
};

class ScriptedSelectDevicePage final : public ISelectDevicePage {
 public:
  explicit ScriptedSelectDevicePage(Log& log) : script(log, "select-device") {}
  PageOutcome DoModal() override { return script.Show(); }
  bool IsTapePlayer() const override { return tapePlayer; }
  OutcomeScript script;
  bool tapePlayer = false;
};

class ScriptedTapeSelectPage final : public ITapeSelectPage {
 public:
  explicit ScriptedTapeSelectPage(Log& log) : script(log, "tape-select") {}
  PageOutcome DoModal() override { return script.Show(); }
  bool IsChrome() const override { return chrome; }
  OutcomeScript script;
  bool chrome = false;
};

class ScriptedStartRecordPage final : public IStartRecordPage {
 public:
  explicit ScriptedStartRecordPage(Log& log) : script(log, "start-record") {}
  PageOutcome DoModal() override { return script.Show(); }
  void SetRecorder(IRecorder* r) override { recorder = r; }
  bool IsSplitEnabled() const override { return split; }
  void SetTurntableSource(bool t) override { turntable.push_back(t); }
  bool IsRemoveClicksEnabled() const override { return removeClicks; }
  OutcomeScript script;
  IRecorder* recorder = nullptr;
  bool split = false;
  bool removeClicks = false;
  std::vector<bool> turntable;  // what the page was told before each showing
};

class ScriptedRecordingPage final : public IRecordingPage {
 public:
  explicit ScriptedRecordingPage(Log& log) : script(log, "recording"), m_log(log) {}
  PageOutcome DoModal() override { return script.Show(); }
  void SetRecorder(IRecorder* r) override { recorder = r; }
  void SetAutoSplit(bool autoSplit) override {
    m_log.push_back(autoSplit ? "auto-split on" : "auto-split off");
  }
  OutcomeScript script;
  IRecorder* recorder = nullptr;

 private:
  Log& m_log;
};

// The review page: records what it was given, and accepts the boundaries scripted for each
// showing (the ones it was given when none are scripted).
class ScriptedReviewPage final : public IReviewPage {
 public:
  explicit ScriptedReviewPage(Log& log) : script(log, "review") {}
  PageOutcome DoModal() override;
  void SetReview(const ReviewInput& input) override { inputs.push_back(input); }
  std::vector<std::uint64_t> Boundaries() const override { return m_boundaries; }
  OutcomeScript script;
  std::vector<ReviewInput> inputs;                  // one per showing
  std::deque<std::vector<std::uint64_t>> accepted;  // what the user leaves on the page

 private:
  std::vector<std::uint64_t> m_boundaries;
};

// What the user types on a tag page.
struct TypedTags {
  QString artist;
  QString album;
  std::vector<QString> titles;
};

class ScriptedTagSinglePage final : public ITagSinglePage {
 public:
  explicit ScriptedTagSinglePage(Log& log) : script(log, "tag-single"), m_log(log) {}
  PageOutcome DoModal() override;
  void ClearTags() override;
  QString Artist() const override { return m_artist; }
  QString Title() const override { return m_title; }
  QString Album() const override { return m_album; }
  OutcomeScript script;
  TypedTags typed;

 private:
  Log& m_log;
  QString m_artist, m_title, m_album;
};

class ScriptedTagMultipleFlow final : public ITagMultipleFlow {
 public:
  explicit ScriptedTagMultipleFlow(Log& log) : script(log, "tag-multiple") {}
  PageOutcome TagMultipleTracks(int trackCount, QString* artist, QString* album,
                                TrackTitles* titles) override;
  OutcomeScript script;
  TypedTags typed;
  std::vector<int> counts;
};

class ScriptedExportingPage final : public IExportingPage {
 public:
  explicit ScriptedExportingPage(Log& log) : script(log, "exporting") {}
  // Like the real page, stays up until the status leaves the running state, unless
  // `closeAtOnce` (the user closes the page while the worker still runs).
  PageOutcome DoModal() override;
  void SetProgressStatus(IProgressStatus* s) override { status = s; }
  OutcomeScript script;
  IProgressStatus* status = nullptr;
  bool closeAtOnce = false;
  bool sawRunning = false;  // the status read running when the page ended
};

class ScriptedFinishedPage final : public IFinishedPage {
 public:
  explicit ScriptedFinishedPage(Log& log) : script(log, "finished") {}
  PageOutcome DoModal() override { return script.Show(); }
  bool WantsRecordAgain() const override;
  void SetTracksKeptIn(const QString& folder) override { keptIn.push_back(folder); }
  OutcomeScript script;
  std::vector<QString> keptIn;           // one per showing: what the page was told before it
  mutable std::deque<bool> recordAgain;  // one answer per question; false when exhausted
};

class ScriptedPleaseWait final : public IPleaseWaitWindow {
 public:
  explicit ScriptedPleaseWait(Log& log) : m_log(log) {}
  void CreateAndShow() override { m_log.push_back("please-wait shown"); }
  void Destroy() override { m_log.push_back("please-wait destroyed"); }

 private:
  Log& m_log;
};

class ScriptedMessageBoxes final : public IMessageBoxes {
 public:
  explicit ScriptedMessageBoxes(Log& log) : m_log(log) {}
  MessageAnswer Show(const MessageBoxRequest& request) override;
  QString ChooseFolder(const QString& caption, const QString& start) override;
  std::vector<MessageBoxRequest> requests;
  std::deque<MessageAnswer> answers;   // for Yes/No boxes; No when exhausted
  std::function<void()> onQuestion;    // runs before a Yes/No box is answered
  std::deque<QString> folders;         // folder chooser answers; cancel when exhausted
  std::vector<QString> chooserStarts;  // where each folder chooser started

 private:
  Log& m_log;
};

// The full set, owned by the test so that it can be inspected after the run; the flow's page set
// only refers to it.
struct ScriptedWizard {
  explicit ScriptedWizard(Log& log);

  WizardPages Pages();
  // The flow's page set: refers to these pages and logs its creation and destruction.
  std::unique_ptr<IWizardPageSet> MakePageSet(Log& log);
  bool AnyOverrun() const;

  ScriptedConnectPage connect;
  ScriptedStartRecordPage startRecord;
  ScriptedRecordingPage recording;
  ScriptedReviewPage review;
  ScriptedTagSinglePage tagSingle;
  ScriptedExportingPage exporting;
  ScriptedFinishedPage finished;
  ScriptedSelectDevicePage selectDevice;
  ScriptedTapeSelectPage tapeSelect;
  ScriptedTagMultipleFlow tagMultiple;
  ScriptedPleaseWait pleaseWait;
  ScriptedMessageBoxes messages;
};

// A recorder that records its calls. Finish makes `trackCount` small real files in `folder`, as
// the real recorder cuts its recording; Open and Close delete those still in place, as the real
// recorder does with its temporary files. GetLevels and GetStatus answer what the test set
// (failing until it sets them); SetGain and NewTrack are recorded.
class RecordingRecorder final : public IRecorderControl, public CUnknownStandAlone {
 public:
  RecordingRecorder(Log& log, std::filesystem::path folder)
      : m_log(log), m_folder(std::move(folder)) {}
  ORLAQUIN_FORWARD_IUNKNOWN

  HRESULT SetDeviceSelection(const DeviceSelection& s) override;
  void SetSourceMode(SourceMode mode) override;
  HRESULT Open(OwnerWindow owner, int autoSplit) override;
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT Finish(int normalise, int rewrite, std::vector<std::string>* tracks) override;
  // What Finish writes into track i of the current recording.
  std::string Content(int i) const;
  HRESULT Close() override;
  std::string KeepForRecovery() override;
  void SetClickRepair(bool on) override {
    m_log.push_back(on ? "click-repair on" : "click-repair off");
  }
  std::string ClickRepairError() const override { return clickRepairError; }
  std::string CaptureStopCause() const override { return {}; }
  void NoteTags(const QString&, const QString&, const QStringList&) override {}
  void NoteAlbumFolder(const QString&) override {}
  void NoteFileChoices(const RunFileChoices&) override {}
  void NoteTrackNumberOffset(int) override {}
  HRESULT GetLevels(float* leftPeak, float* rightPeak, float* leftHold, float* rightHold,
                    int) override;
  HRESULT GetCaptureDevice(int, int*, std::string*) override { return S_FALSE; }
  HRESULT SelectCaptureDevice(int) override { return E_FAIL; }
  HRESULT GetCurrentCaptureDevice(int*) override { return E_FAIL; }
  HRESULT GetStatus(int* seconds, int* recording, int* splitCount, int*) override {
    if (Failed(statusResult)) return statusResult;
    *seconds = status.seconds;
    *recording = status.recording;
    *splitCount = status.splits;
    return statusResult;
  }
  HRESULT GetInputLine(int, int*, std::string*) override { return S_FALSE; }
  HRESULT SelectInputLine(int, const SupportedDevice*) override { return E_FAIL; }
  HRESULT GetCurrentInputLine(int*) override { return E_FAIL; }
  HRESULT GetRecordLevel(float* level) override {
    *level = 1.0f;
    return S_OK;
  }
  HRESULT SetRecordLevel(float) override { return S_OK; }
  HRESULT NewTrack() override {
    ++newTrackCalls;
    return S_OK;
  }
  HRESULT SetGain(float db) override {
    gains.push_back(db);
    return S_OK;
  }
  std::vector<std::uint16_t> OverviewPeaks() const override { return overview; }
  std::vector<std::uint64_t> DetectedSplits() const override {
    m_log.push_back("DetectedSplits");
    return detectedSplits;
  }
  HRESULT CompleteRecording() override { return S_OK; }
  std::uint64_t TracksEnd() const override { return tracksEnd; }
  // The file the test gave; without one, a recording without a file of its own as long as the
  // overview (a peak per 100 ms).
  RecordingFile StoppedRecording() const override {
    if (recordingFile) return *recordingFile;
    return {{}, overview.size() * std::uint64_t{kCaptureFrameRate / 10}};
  }
  // Logged with the positions; a success makes the next Finish cut that many tracks.
  HRESULT UseReviewedSplits(const std::vector<std::uint64_t>& splits) override;
  std::unique_ptr<IRecordingPlayer> CreatePlayer() override {
    m_log.push_back("CreatePlayer");
    return nullptr;
  }

  // The paths the last Finish produced.
  const std::vector<std::string>& Tracks() const { return m_tracks; }

  DeviceSelection selection;
  std::deque<HRESULT> selectionResults;  // one per call, before the null-GUID rule applies
  HRESULT openResult = S_OK;
  HRESULT startResult = S_OK;
  int trackCount = 1;
  bool firstTrackMissing = false;  // Finish lists a first track that does not exist
  std::vector<SourceMode> modes;
  OwnerWindow lastOwner = nullptr;
  std::function<void()> onClose;  // runs before Close deletes anything
  bool kept = false;              // KeepForRecovery was asked since the last Close
  std::string clickRepairError;   // what ClickRepairError answers
  // What the pages read and send while a recording is open.
  HRESULT levelsResult = E_FAIL;
  float levels[4] = {-144, -144, -144, -144};  // left peak, right peak, left hold, right hold
  int levelCalls = 0;
  struct {
    int seconds = 0;
    int recording = 0;
    int splits = 0;
  } status;
  HRESULT statusResult = E_FAIL;
  std::vector<float> gains;  // every SetGain
  int newTrackCalls = 0;
  // What a recording split automatically shows on the review page.
  std::vector<std::uint16_t> overview;
  std::vector<std::uint64_t> detectedSplits;   // frames
  std::uint64_t tracksEnd = 0;                 // frames; 0: none
  std::optional<RecordingFile> recordingFile;  // what StoppedRecording answers
  HRESULT reviewedResult = S_OK;               // what UseReviewedSplits answers

 private:
  void DeleteTracks();

  Log& m_log;
  std::filesystem::path m_folder;
  std::vector<std::string> m_tracks;
  int m_recordings = 0;
};

// The flow over the real recorder: a private home with a folder for the recordings and an export
// folder (the setting points at it), the scripted wizard, and RunConversion over `recorder`. The
// test's fixture derives from it, makes the sound services the recorder talks to and then the
// recorder (MakeRecorder), and resets the recorder before the services go.
class FlowOverRecorderTest : public ::testing::Test {
 protected:
  FlowOverRecorderTest();

  void MakeRecorder() { recorder = ComPtr<CRecorder>::Make(m_tempFolder.string()); }
  // Runs the flow; `detectDevices`, when given, stands in for USB detection.
  HRESULT Run(std::function<std::vector<UsbIdentity>()> detectDevices = {});

  PrivateHome m_home;  // settings and folders stay private to the test
  const std::filesystem::path m_tempFolder;
  const std::filesystem::path m_exportFolder;
  Log log;
  ScriptedWizard wizard{log};
  std::vector<ConversionState> states;
  ComPtr<CRecorder> recorder;
};

}  // namespace orlaquin::test

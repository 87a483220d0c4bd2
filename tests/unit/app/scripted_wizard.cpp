/*
 * Test doubles for the export wizard. A scripted exporting page waits for a background worker
 * before it answers. A page set hands out the wizard's pages and logs its own creation and
 * destruction. A recorder writes placeholder track files into a folder and can delete them again.
 * The page set and the recorder both append to a Log they share, so a test can check the order of
 * page creation, Finish calls and page destruction.
 */
#include "scripted_wizard.h"

#include <chrono>
#include <thread>

#include "export/progress_status.h"

namespace orlaquin::test {

// The wait is skipped when closeAtOnce is set or there is no status. Otherwise it lasts until the
// state leaves S_FALSE or 30 seconds pass. Only then does the scripted answer come back.
PageOutcome ScriptedExportingPage::DoModal() {
  if (!closeAtOnce && status) {
    // The real page polls every 100 ms; a worker that never ends fails the test, not hangs it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status->GetState() == S_FALSE && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // This is read after any wait, so it is true only when the worker was still at S_FALSE: the
  // deadline passed, or closeAtOnce skipped the wait while it ran.
  sawRunning = status && status->GetState() == S_FALSE;
  return script.Show();
}

namespace {

// It holds references to both the wizard and the log, so both must outlive it. Its two log lines
// let a test see when the pages are made and when they are dropped.
class ReferencedPageSet final : public IWizardPageSet {
 public:
  ReferencedPageSet(ScriptedWizard& wizard, Log& log) : m_wizard(wizard), m_log(log) {
    m_log.push_back("pages created");
  }
  ~ReferencedPageSet() override { m_log.push_back("pages destroyed"); }
  // It asks the wizard on every call rather than keeping a copy of its pages.
  WizardPages Pages() override { return m_wizard.Pages(); }

 private:
  ScriptedWizard& m_wizard;
  Log& m_log;
};

}  // namespace

std::unique_ptr<IWizardPageSet> ScriptedWizard::MakePageSet(Log& log) {
  return std::make_unique<ReferencedPageSet>(*this, log);
}

// Each call counts one more recording, and the files are named after that count and the track
// index. For example, the second call with trackCount 2 lists temp2_0.wav and temp2_1.wav, so
// names never repeat across recordings. With firstTrackMissing, track 0 is listed but its file is
// not written.
HRESULT RecordingRecorder::Finish(int normalise, int rewrite, std::vector<std::string>* tracks) {
  m_log.push_back("Finish(" + std::to_string(normalise) + ", " + std::to_string(rewrite) + ")");
  ++m_recordings;
  // The previous recording's list is dropped without deleting its files. DeleteTracks later
  // removes only the files of the latest call.
  m_tracks.clear();
  for (int i = 0; i < trackCount; ++i) {
    const auto path =
        m_folder / ("temp" + std::to_string(m_recordings) + "_" + std::to_string(i) + ".wav");
    if (!(i == 0 && firstTrackMissing)) {
      std::ofstream file(path, std::ios::binary);
      file << "track " << i << " of recording " << m_recordings;
    }
    m_tracks.push_back(path.string());
  }
  *tracks = m_tracks;
  return S_OK;
}

void RecordingRecorder::DeleteTracks() {
  std::error_code ignored;
  // Each error, such as a file that is already gone, is ignored, so every listed track is
  // attempted and the list is still cleared.
  for (const std::string& track : m_tracks) std::filesystem::remove(track, ignored);
  m_tracks.clear();
}

}  // namespace orlaquin::test

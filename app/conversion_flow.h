// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/pages.h"
#include "base/status.h"
#include "base/unknown.h"
#include "devices/supported_device.h"
#include "export/progress_status.h"
#include "recording/recorder_interface.h"

namespace orlaquin {

// The states of one run, entered first in this order.
enum class ConversionState { Detect, Source, Ready, Cut, Tag, Export, Finished, End };

// The exporter as the flow drives it. Export starts a worker and returns at once; the status it
// hands out (a new reference) reports the worker's progress and result. Used on the
// user-interface thread only.
class ITrackExporter {
 public:
  virtual ~ITrackExporter() = default;
  virtual HRESULT Export(const std::vector<std::string>& tracks, const QString& artist,
                         const QStringList& titles, const QString& album,
                         ComPtr<IProgressStatus>& status) = 0;
  // Told the album folder on the export worker as soon as it exists (the recorder keeps it
  // beside the recording, so that recovery can finish that album).
  virtual void SetAlbumFolderObserver(std::function<void(const QString&)> /*observer*/) {}
  // How the next export makes and tags the files, as the run's journal keeps them: format, tags
  // in WAV files, numbering, joining an existing album, the user's texts, the medium and the
  // cover. Not given: plain WAV files named after their titles. Returns what could not be done
  // as chosen (a cover that can no longer be read is left out), empty when all is as chosen.
  virtual QString SetFileChoices(const RunFileChoices& /*files*/) { return {}; }
  // How many tracks the album that the export joined held before it (0 when it made a new one);
  // readable from the album folder observer.
  virtual int TrackNumberOffset() const { return 0; }
  // What went wrong in the last export that failed, with the cause the system gave; empty when
  // the exporter cannot tell. Called once the status has left the running state.
  virtual QString LastErrorText() { return {}; }
};

// The real exporter (CWavExporter): moves the tracks into a new album folder in the export folder.
std::unique_ptr<ITrackExporter> CreateWavExporter();

// What the flow creates and calls. Empty functions mean the real ones: USB detection, the
// capture-device lookup, the track exporter. The recorder and the pages have no default: start-up
// passes the real recorder and the Qt pages, tests pass doubles.
struct ConversionServices {
  // Owner of the recorder's output; the hidden main window.
  OwnerWindow owner = nullptr;
  // Caption of the flow's message boxes; empty means the product name (string 159).
  QString messageCaption;

  std::function<ComPtr<IRecorderControl>()> createRecorder;
  std::function<std::unique_ptr<ITrackExporter>()> createExporter;
  std::function<std::unique_ptr<IWizardPageSet>()> createPages;

  std::function<std::vector<UsbIdentity>()> detectDevices;
  std::function<DeviceSelection(const UsbIdentity&)> lookUpSelection;

  // Told each state as it is entered; for diagnostics and tests.
  std::function<void(ConversionState)> stateEntered;
};

// The wizard from connecting the device to the finished page, looping for further recordings
// until the user closes a page or chooses not to record again. Every failure is reported to the
// user inside it. Runs on the user-interface thread and returns only when the run is over and
// no export worker runs any more. E_INVALIDARG when the recorder or the pages cannot be created.
HRESULT RunConversion(const ConversionServices& services);

}  // namespace orlaquin

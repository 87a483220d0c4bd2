// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/recording_limits.h"
#include "recording/recorder_interface.h"

namespace orlaquin {

class IProgressStatus;

// What a page's modal loop returns. The flow reads 1000 as back, 2 as close and every other
// value as next: a page ended by the Enter key's default button returns 1.
enum class PageOutcome : int {
  Ok = 1,  // the Enter key; counts as next
  Close = 2,
  Back = 1000,
  Next = 1001,
};

constexpr bool IsBack(PageOutcome outcome) { return outcome == PageOutcome::Back; }
constexpr bool IsClose(PageOutcome outcome) { return outcome == PageOutcome::Close; }
constexpr bool IsNext(PageOutcome outcome) { return !IsBack(outcome) && !IsClose(outcome); }

// A wizard page as the conversion flow drives it. One object per page lives for the whole run,
// so a page keeps its controls' values between showings. Every page is used on the
// user-interface thread only.
class IWizardPage {
 public:
  // Shows the page modally and returns when the user leaves it (or the page ends itself).
  virtual PageOutcome DoModal() = 0;

 protected:
  ~IWizardPage() = default;
};

class IConnectPage : public IWizardPage {
 protected:
  ~IConnectPage() = default;
};

// Turntable or tape player, for devices that offer both.
class ISelectDevicePage : public IWizardPage {
 public:
  virtual bool IsTapePlayer() const = 0;  // false means turntable

 protected:
  ~ISelectDevicePage() = default;
};

// Normal or chrome tape.
class ITapeSelectPage : public IWizardPage {
 public:
  virtual bool IsChrome() const = 0;

 protected:
  ~ITapeSelectPage() = default;
};

// Level setting against live meters before the recording starts.
class IStartRecordPage : public IWizardPage {
 public:
  // Non-owning; the recorder outlives the page's use of it.
  virtual void SetRecorder(IRecorder* recorder) = 0;
  // The "Split recording into tracks" option.
  virtual bool IsSplitEnabled() const = 0;
  // Whether the recording comes from a turntable; told before every showing. Only a turntable
  // is offered the "Remove clicks" option.
  virtual void SetTurntableSource(bool turntable) = 0;
  // The "Remove clicks" option; false whenever the source is not a turntable.
  virtual bool IsRemoveClicksEnabled() const = 0;

 protected:
  ~IStartRecordPage() = default;
};

// The running recording: elapsed time, track number, the new-track button.
class IRecordingPage : public IWizardPage {
 public:
  // Non-owning; the recorder outlives the page's use of it.
  virtual void SetRecorder(IRecorder* recorder) = 0;
  virtual void SetAutoSplit(bool autoSplit) = 0;

 protected:
  ~IRecordingPage() = default;
};

// What the review page shows and edits: the recording's overview and the boundaries to start from.
struct ReviewInput {
  std::vector<std::uint16_t> overviewPeaks;  // peak (0 to 32768) of every 100 ms
  std::uint64_t frameCount = 0;              // frames of the whole recording (44100 per second)
  std::vector<std::uint64_t> boundaries;     // first frame of each track but the first, ascending
  // Plays a stretch of the recording on the monitor device; null: the page cannot play.
  IRecordingPlayer* player = nullptr;
  // The boundaries for exactly trackCount tracks, chosen afresh by the gap finder; false with
  // `error` set (the cause, for the user) when it cannot choose them.
  std::function<bool(int trackCount, std::vector<std::uint64_t>* boundaries, QString* error)>
      findGaps;
};

// The cuts of a recording split automatically, shown before it is cut: the user moves, removes,
// adds and listens to boundaries, or asks for a number of tracks.
class IReviewPage : public IWizardPage {
 public:
  // Given before every showing; the player must outlive DoModal.
  virtual void SetReview(const ReviewInput& input) = 0;
  // The boundaries the user accepted with Next (first frame of each track but the first).
  virtual std::vector<std::uint64_t> Boundaries() const = 0;

 protected:
  ~IReviewPage() = default;
};

// Tags of a recording that holds exactly one track, as typed (uncleaned).
class ITagSinglePage : public IWizardPage {
 public:
  // Empties the artist, title and album fields.
  virtual void ClearTags() = 0;
  virtual QString Artist() const = 0;
  virtual QString Title() const = 0;
  virtual QString Album() const = 0;

 protected:
  ~ITagSinglePage() = default;
};

using TrackTitles = std::array<QString, std::size_t{kMaxTracks}>;

// The several-track tag pages (ten titles per page), created afresh for each tagging step.
class ITagMultipleFlow {
 public:
  // Collects artist, album and the titles of tracks 1 to 40; titles of tracks beyond
  // trackCount stay empty. Texts as typed (uncleaned).
  virtual PageOutcome TagMultipleTracks(int trackCount, QString* artist, QString* album,
                                        TrackTitles* titles) = 0;

 protected:
  ~ITagMultipleFlow() = default;
};

// Follows a running export and ends itself when the status is no longer running.
class IExportingPage : public IWizardPage {
 public:
  // Non-owning; the status stays valid while the page is shown.
  virtual void SetProgressStatus(IProgressStatus* status) = 0;

 protected:
  ~IExportingPage() = default;
};

class IFinishedPage : public IWizardPage {
 public:
  // True when the user chose to record something else with the same device.
  virtual bool WantsRecordAgain() const = 0;
  // The folder that keeps the tracks of an export that failed and was not tried again; the page
  // then says so in place of the recording being complete. Empty: the export went well. Given
  // before every showing.
  virtual void SetTracksKeptIn(const QString& folder) = 0;

 protected:
  ~IFinishedPage() = default;
};

// A notice shown while the user-interface thread waits for work: painted at once, so that it
// shows even while the thread is blocked, and repainted whenever the wait handles events (the
// cut and the export worker are waited for so).
class IPleaseWaitWindow {
 public:
  // Creates the window (no parent), shows it and paints it at once.
  virtual void CreateAndShow() = 0;
  virtual void Destroy() = 0;

 protected:
  ~IPleaseWaitWindow() = default;
};

enum class MessageIcon { Warning, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok = 1, Yes = 6, No = 7, Other = 100 };

struct MessageBoxRequest {
  MessageBoxRequest() = default;
  MessageBoxRequest(QString caption_, QString text_, MessageIcon icon_ = MessageIcon::Warning,
                    MessageButtons buttons_ = MessageButtons::Ok, bool noCloseBox_ = false)
      : caption(std::move(caption_)),
        text(std::move(text_)),
        icon(icon_),
        buttons(buttons_),
        noCloseBox(noCloseBox_) {}

  QString caption;
  QString text;  // "\n" breaks lines
  MessageIcon icon = MessageIcon::Warning;
  MessageButtons buttons = MessageButtons::Ok;
  bool noCloseBox = false;  // answered only by its buttons
  // Yes throws audio away: No is the default answer (Enter and Space on the box give No).
  bool yesDiscards = false;
  // The caption of a third button beside Yes and No, which answers Other; empty for none.
  QString otherButton;
};

// Standard modal message boxes, and the folder chooser that a box may lead to.
class IMessageBoxes {
 public:
  virtual MessageAnswer Show(const MessageBoxRequest& request) = 0;
  // Lets the user choose a folder, starting at `start`; the chosen folder's path, or an empty
  // string when the user cancelled.
  virtual QString ChooseFolder(const QString& /*caption*/, const QString& /*start*/) { return {}; }

 protected:
  ~IMessageBoxes() = default;
};

// Every page and window the conversion flow shows, by reference.
struct WizardPages {
  IConnectPage& connect;
  IStartRecordPage& startRecord;
  IRecordingPage& recording;
  IReviewPage& review;
  ITagSinglePage& tagSingle;
  IExportingPage& exporting;
  IFinishedPage& finished;
  ISelectDevicePage& selectDevice;
  ITapeSelectPage& tapeSelect;
  ITagMultipleFlow& tagMultiple;
  IPleaseWaitWindow& pleaseWait;
  IMessageBoxes& messages;
};

// Owns one object of every page for one run of the flow; destroying it destroys the pages.
class IWizardPageSet {
 public:
  virtual ~IWizardPageSet() = default;
  virtual WizardPages Pages() = 0;
};

}  // namespace orlaquin

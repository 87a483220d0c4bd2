// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>

#include "app/pages.h"
#include "wizard/wizard_dlg.h"

namespace orlaquin {

class CQvStatic;

// The running recording: level meters, the elapsed time, the track number and the "new track"
// button (hidden, and the track field reading "Automatic", when splitting is automatic). Next
// ends the recording; closing and going back (which throws the recording away) ask first and
// keep recording on No.
class CWizRecordingDlg final : public CWizardDlg, public IRecordingPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 133;
  static constexpr int kNewTrackButton = 1002;
  static constexpr int kTimeText = 1013;
  static constexpr int kTrackText = 1014;
  static constexpr int kHeading = 1051;
  static constexpr int kTimeCaption = 1052;
  static constexpr int kIntro = 1053;
  static constexpr int kTrackCaption = 1054;
  static constexpr int kMeterIntervalMs = 50;
  // One recording holds at most this many tracks made with the button.

  explicit CWizRecordingDlg(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
  void SetRecorder(IRecorder* recorder) override { m_recorder = recorder; }
  void SetAutoSplit(bool autoSplit) override { m_autoSplit = autoSplit; }

  // The time field's text for `seconds` of recording: hours, minutes and seconds, at least two
  // digits each (100 hours read 100:00:00).
  static QString ElapsedText(unsigned seconds);

 protected:
  void OnInitDialog() override;
  bool MayLeave(PageOutcome outcome) override;
  void OnDestroy() override;

 private:
  void OnMeterTimer();
  void OnNewTrack();

  IRecorder* m_recorder = nullptr;  // not owned
  bool m_autoSplit = false;
  unsigned m_trackIndex = 0;  // split points of the recording, as the recorder last said
  QTimer m_meterTimer;
  CQvStatic* m_timeText;
  CQvStatic* m_trackText;
  CQvButton* m_newTrackButton;
};

}  // namespace orlaquin

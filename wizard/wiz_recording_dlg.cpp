// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_recording_dlg.h"

#include "base/recording_limits.h"
#include "res/resource_ids.h"
#include "res/string_table.h"
#include "ui/qv_static.h"

namespace orlaquin {
namespace {

// This is the text colour of the new-track button.
const QColor kTrackTextColor(223, 0, 0);

}  // namespace

// The meter timer is wired here but started only in OnInitDialog, so ticks run only while the page
// is shown.
CWizRecordingDlg::CWizRecordingDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true, .back = true}, parent) {
  m_backgroundId = ImageId::kPanelMeterBay;
  AddControl<CQvRichText>(kHeading, 32, 24, 440, 20);
  AddControl<CQvRichText>(kIntro, 36, 62, 400, 28);
  AddControl<CQvRichText>(kTimeCaption, 36, 141, 124, 16);
  m_timeText = AddControl<CQvStatic>(kTimeText, 161, 142, 112, 12);
  AddControl<CQvRichText>(kTrackCaption, 36, 170, 124, 16);
  m_trackText = AddControl<CQvStatic>(kTrackText, 162, 171, 112, 12);
  m_newTrackButton = AddControl<CQvButton>(kNewTrackButton, 298, 144, 120, 37);
  connect(m_newTrackButton, &QAbstractButton::clicked, this, &CWizRecordingDlg::OnNewTrack);
  m_meterTimer.setInterval(kMeterIntervalMs);
  connect(&m_meterTimer, &QTimer::timeout, this, &CWizRecordingDlg::OnMeterTimer);
}

// The hours are not wrapped and each part is padded to two digits. For example, 3725 seconds gives
// 1, 62 % 60 = 2 and 5, which reads "01:02:05".
QString CWizRecordingDlg::ElapsedText(unsigned seconds) {
  return QString::asprintf("%.2u:%.2u:%.2u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void CWizRecordingDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  m_meterTimer.start();
  CreateLevelMeters();
  // The fields start with the layout's texts on every display, until the first tick.
  m_timeText->setText(DialogText(kTimeText));
  m_trackText->setText(DialogText(kTrackText));
  m_timeText->UseLargeFont(BackgroundMode::Opaque);
  m_trackText->UseLargeFont(BackgroundMode::Opaque);
  // With automatic splitting, the track field keeps this text, because OnMeterTimer then never
  // writes the track number.
  if (m_autoSplit) m_trackText->setText(LoadString(StringId::kAutomatic));
  LoadText(kHeading, RichTextId::kStepRecording);
  LoadText(kIntro, RichTextId::kRecordingIntro);
  LoadText(kTimeCaption, RichTextId::kRecordingTime);
  LoadText(kTrackCaption, RichTextId::kRecordingTrack);
  // Screen readers name each value field after the plain text of its caption.
  m_timeText->setAccessibleName(PlainText(kTimeCaption));
  m_trackText->setAccessibleName(PlainText(kTrackCaption));
  m_newTrackButton->UseBoldFont();
  m_newTrackButton->LoadImages(ImageId::kTrack, ImageId::kTrackPressed);
  m_newTrackButton->SetTextColor(kTrackTextColor);
  m_newTrackButton->setVisible(!m_autoSplit);
}

// Ticks do nothing until a recorder is set. If the levels cannot be shown, the status read is
// skipped too.
void CWizRecordingDlg::OnMeterTimer() {
  if (!m_recorder) return;
  if (!ShowRecorderLevels(*m_recorder)) return;  // the whole tick waits for the next one

  // `splits` starts at the last known count, so a status read that leaves it untouched keeps the
  // track index as it was.
  int seconds = 0, recording = 0, splits = static_cast<int>(m_trackIndex), reserved = 0;
  m_recorder->GetStatus(&seconds, &recording, &splits, &reserved);
  m_trackIndex = static_cast<unsigned>(splits);
  const auto elapsed = static_cast<unsigned>(seconds);
  // The "finished" text appears only once some time has passed and the recorder reports it is no
  // longer recording. At zero seconds the field reads 00:00:00 either way.
  m_timeText->setText(elapsed > 0 && recording == 0 ? LoadString(StringId::kRecordingFinished)
                                                    : ElapsedText(elapsed));
  // With `m_trackIndex` split points the current track is `m_trackIndex + 1`, so a recording with
  // no splits shows "1".
  if (!m_autoSplit) m_trackText->setText(QString::number(m_trackIndex + 1));
}

// A split is requested only while the track count, `m_trackIndex + 1`, is below kMaxTracks, and
// only when a recorder is set.
void CWizRecordingDlg::OnNewTrack() {
  // The field follows at the next tick; the page does not wait for the recorder.
  if (m_trackIndex + 1 < static_cast<unsigned>(kMaxTracks) && m_recorder) m_recorder->NewTrack();
}

// A close asks with the quit text, while Back or Next asks with the discard text. The page is left
// only if AskDiscard returns true.
bool CWizRecordingDlg::MayLeave(PageOutcome outcome) {
  return AskDiscard(
      LoadString(IsClose(outcome) ? StringId::kQuitRecording : StringId::kDiscardRecording));
}

// Stopping the timer first keeps a tick from reading the recorder or the fields while the base
// destroys the page.
void CWizRecordingDlg::OnDestroy() {
  m_meterTimer.stop();
  CWizardDlg::OnDestroy();
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_review_dlg.h"

#include <QApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "res/resource_ids.h"
#include "res/string_table.h"
#include "ui/qv_static.h"
#include "ui/track_overview.h"

namespace orlaquin {
namespace {

// This is the text colour shared by the four wide buttons.
const QColor kWideTextColor(255, 0, 0);
const QColor kErrorColor(223, 0, 5);  // the red of the pages' labels

// A play that shows no frame within this time has not started.
constexpr qint64 kPlayStartMs = 2000;

// The code is shown as eight lowercase hex digits with zero padding, so 0x5 reads "00000005".
QString ErrorCode(HRESULT result) {
  return QStringLiteral("%1").arg(static_cast<quint32>(result), 8, 16, QLatin1Char('0'));
}

}  // namespace

// The page has Back and Next. Signals from the overview and the buttons are connected once here;
// their state is reset in OnInitDialog.
CWizReviewDlg::CWizReviewDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true, .back = true}, parent) {
  m_backgroundId = ImageId::kPanel;
  AddControl<CQvRichText>(kTitle, 32, 24, 440, 20);
  AddControl<CQvRichText>(kHelp, 36, 56, 464, 28);
  m_overview = AddControl<CTrackOverview>(kOverview, 27, 86, 479, 110);
  m_infoText = AddControl<CQvStatic>(kInfoText, 29, 198, 470, 10);
  m_playButton = AddControl<CQvButton>(kPlayButton, 27, 211, 150, 21);
  m_addButton = AddControl<CQvButton>(kAddButton, 182, 211, 150, 21);
  m_removeButton = AddControl<CQvButton>(kRemoveButton, 337, 211, 150, 21);
  AddControl<CQvRichText>(kTrackCountLabel, 32, 252, 128, 14);
  m_trackCountField = AddControl<QLineEdit>(kTrackCountField, 162, 250, 28, 14);
  // The validator and the length of 2 limit typing, but an empty field still passes them, so
  // OnFindGaps checks the range again.
  m_trackCountField->setValidator(new QIntValidator(1, kMaxTracks, this));
  m_trackCountField->setMaxLength(2);
  m_trackCountField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_findGapsButton = AddControl<CQvButton>(kFindGapsButton, 196, 248, 130, 20);
  m_errorText = AddControl<CQvStatic>(kErrorText, 32, 270, 296, 24);
  m_errorText->setWordWrap(true);
  m_errorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The colour is set for every palette group so the error stays red when the page is inactive or
  // the label is disabled.
  QPalette red = m_errorText->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    red.setColor(group, QPalette::WindowText, kErrorColor);
  }
  m_errorText->setPalette(red);

  m_playMarkTimer.setInterval(kPlayMarkIntervalMs);
  connect(&m_playMarkTimer, &QTimer::timeout, this, &CWizReviewDlg::OnPlayMarkTimer);
  connect(m_playButton, &QAbstractButton::clicked, this, &CWizReviewDlg::OnPlay);
  // A press of the button and a request from the overview both go to OnPlay, which stops playback
  // when it is already running.
  connect(m_overview, &CTrackOverview::PlayRequested, this, &CWizReviewDlg::OnPlay);
  connect(m_addButton, &QAbstractButton::clicked, this, [this] {
    // The new boundary goes at the overview's cursor. Focus returns to the overview so keyboard
    // editing continues there.
    m_overview->AddBoundary(m_overview->Cursor());
    m_overview->setFocus(Qt::OtherFocusReason);
  });
  connect(m_removeButton, &QAbstractButton::clicked, this, [this] {
    m_overview->RemoveSelected();
    m_overview->setFocus(Qt::OtherFocusReason);
  });
  connect(m_findGapsButton, &QAbstractButton::clicked, this, &CWizReviewDlg::OnFindGaps);
  // Any change to the boundaries rewrites the track count, clears an error that may no longer
  // apply, and refreshes the info line.
  connect(m_overview, &CTrackOverview::BoundariesChanged, this, [this] {
    m_trackCountField->setText(QString::number(m_overview->TrackCount()));
    m_errorText->clear();
    UpdateInfo();
  });
  connect(m_overview, &CTrackOverview::SelectionChanged, this, &CWizReviewDlg::UpdateInfo);
}

// The input is copied and used at the next OnInitDialog.
void CWizReviewDlg::SetReview(const ReviewInput& input) { m_input = input; }

void CWizReviewDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  LoadText(kTitle, RichTextId::kStepReview);
  LoadText(kHelp, RichTextId::kReviewIntro);
  LoadText(kTrackCountLabel, RichTextId::kTracksOnSide);
  for (CQvButton* button : {m_playButton, m_addButton, m_removeButton, m_findGapsButton}) {
    button->UseBoldFont();
    button->LoadImages(ImageId::kWide, ImageId::kWidePressed);
    button->SetTextColor(kWideTextColor);
  }
  // The play button is a toggle. Each display resets it to unchecked with its layout text.
  m_playButton->SetToggle(true);
  m_playButton->SetChecked(false);
  m_playButton->setText(DialogText(kPlayButton));
  m_overview->setAccessibleName(LoadString(StringId::kTrackOverviewName));
  m_trackCountField->setAccessibleName(PlainText(kTrackCountLabel));

  // The overview is reloaded from the input on every display. Play needs a player, and both gap
  // controls need a findGaps callable.
  m_playing = false;
  m_overview->SetRecording(m_input.overviewPeaks, m_input.frameCount);
  m_overview->SetBoundaries(m_input.boundaries);
  m_playButton->setEnabled(m_input.player != nullptr);
  m_trackCountField->setEnabled(static_cast<bool>(m_input.findGaps));
  m_findGapsButton->setEnabled(static_cast<bool>(m_input.findGaps));
  m_errorText->clear();
  UpdateInfo();
}

// Only on save are the overview's boundaries copied out, so cancelled edits never reach
// `m_boundaries`.
void CWizReviewDlg::DoDataExchange(bool save) {
  CWizardDlg::DoDataExchange(save);
  if (save) m_boundaries = m_overview->Boundaries();
}

// With no selection a prompt is shown. Otherwise the placeholders are filled: %1 is the one-based
// index, %2 the boundary count and %3 the position, so selection 0 of 3 gives "1" and "3".
void CWizReviewDlg::UpdateInfo() {
  const int selected = m_overview->Selected();
  const auto& boundaries = m_overview->Boundaries();
  if (selected < 0) {
    m_infoText->setText(LoadString(StringId::kSelectBoundary));
  } else {
    m_infoText->setText(
        LoadString(StringId::kBoundaryAt)
            .replace(QStringLiteral("%1"), QString::number(selected + 1))
            .replace(QStringLiteral("%2"), QString::number(boundaries.size()))
            .replace(QStringLiteral("%3"), CTrackOverview::PositionText(boundaries[selected])));
  }
  // The overview's accessible description mirrors the info line. Remove needs a selection, and Add
  // is enabled only while there are fewer than kMaxTracks tracks.
  m_overview->setAccessibleDescription(m_infoText->text());
  m_removeButton->setEnabled(selected >= 0);
  m_addButton->setEnabled(m_overview->TrackCount() < kMaxTracks);
}

void CWizReviewDlg::ShowError(const QString& text) { m_errorText->setText(text); }

void CWizReviewDlg::OnPlay() {
  if (m_playing) {
    StopPlaying();
    return;
  }
  if (!m_input.player) return;
  const int selected = m_overview->Selected();
  // Playback centres on the selected boundary, or on the cursor when nothing is selected.
  const std::uint64_t at =
      selected >= 0 ? m_overview->Boundaries()[selected] : m_overview->Cursor();
  // `std::min` stops the start from going below frame 0. For example, at 100 with a larger
  // kPlayBeforeFrames, first is 0 and the length is 100 + kPlayAfterFrames.
  const std::uint64_t first = at - std::min(at, kPlayBeforeFrames);
  const HRESULT played = m_input.player->Play(first, at - first + kPlayAfterFrames);
  // On failure the page stays in the not-playing state, and the error names the code.
  if (Failed(played)) {
    ShowError(LoadString(StringId::kCannotPlay).replace(QStringLiteral("%1"), ErrorCode(played)));
    return;
  }
  m_errorText->clear();
  m_playing = true;
  // These two values let the timer tell a finished stretch from one that never started.
  m_sawPlayingFrame = false;
  m_playStarted.start();
  m_playButton->SetChecked(true);
  m_playButton->setText(LoadString(StringId::kStopPlaying));
  m_playMarkTimer.start();
}

// A frame of 0 or more moves the mark. A negative frame ends playback once a frame has been seen,
// or once more than kPlayStartMs (2000 ms) have passed with none seen.
void CWizReviewDlg::OnPlayMarkTimer() {
  if (!m_playing || !m_input.player) return StopPlaying();
  const std::int64_t frame = m_input.player->PlayingFrame();
  if (frame >= 0) {
    m_sawPlayingFrame = true;
    m_overview->SetPlayMark(frame);
  } else if (m_sawPlayingFrame || m_playStarted.elapsed() > kPlayStartMs) {
    StopPlaying();  // the stretch has been played
  }
}

// This can be called when nothing is playing; the player's Stop runs only while `m_playing` is
// set. The button and the mark are reset in every case.
void CWizReviewDlg::StopPlaying() {
  if (m_playing && m_input.player) m_input.player->Stop();
  m_playing = false;
  m_playMarkTimer.stop();
  m_overview->SetPlayMark(-1);
  m_playButton->SetChecked(false);
  m_playButton->setText(DialogText(kPlayButton));
}

// The count is checked before anything else, so an empty or out-of-range field gives the range
// error even without a findGaps callable.
void CWizReviewDlg::OnFindGaps() {
  bool number = false;
  const int count = m_trackCountField->text().trimmed().toInt(&number);
  if (!number || count < 1 || count > kMaxTracks) {
    ShowError(LoadString(StringId::kTrackCountRange));
    return;
  }
  if (!m_input.findGaps) return;
  // Playback stops before the search. The call is synchronous, so a wait cursor is shown around it
  // and restored before any message.
  StopPlaying();
  std::vector<std::uint64_t> boundaries;
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool found = m_input.findGaps(count, &boundaries, &error);
  QApplication::restoreOverrideCursor();
  if (!found) {
    ShowError(LoadString(StringId::kGapsNotFound).replace(QStringLiteral("%1"), error));
    return;
  }
  m_overview->SetBoundaries(boundaries);
}

void CWizReviewDlg::keyPressEvent(QKeyEvent* event) {
  // Enter in the number field finds the gaps; everywhere else it accepts the page.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && focusWidget() == m_trackCountField) {
    OnFindGaps();
    return;
  }
  // Every other key, and Enter outside the number field, goes to the base page.
  CWizardDlg::keyPressEvent(event);
}

// Playback stops before the question is asked, and it stays stopped even when the user chooses to
// stay.
bool CWizReviewDlg::MayLeave(PageOutcome outcome) {
  StopPlaying();
  return AskDiscard(
      LoadString(IsClose(outcome) ? StringId::kQuitRecording : StringId::kDiscardRecording));
}

// Stopping here keeps the player and the timer from running on after the page is gone.
void CWizReviewDlg::OnDestroy() {
  StopPlaying();
  CWizardDlg::OnDestroy();
}

}  // namespace orlaquin

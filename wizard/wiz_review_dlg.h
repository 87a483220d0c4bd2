// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "app/pages.h"
#include "base/recording_limits.h"
#include "wizard/wizard_dlg.h"

class QLineEdit;

namespace orlaquin {

class CQvStatic;
class CTrackOverview;

// The cuts of a recording split automatically, before it is cut: the overview of the whole side
// with its track boundaries, which the user moves, removes and adds (see CTrackOverview), a play
// button (Space) that plays the selected boundary with a few seconds before and after it, and
// "Tracks on this side", a number that has the gap finder choose the boundaries afresh. Next and
// Enter accept the boundaries; back and close ask first, since they throw the recording away.
class CWizReviewDlg final : public CWizardDlg, public IReviewPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 140;
  static constexpr int kTitle = 1090;
  static constexpr int kHelp = 1091;
  static constexpr int kOverview = 1092;
  static constexpr int kInfoText = 1093;
  static constexpr int kPlayButton = 1094;
  static constexpr int kAddButton = 1095;
  static constexpr int kRemoveButton = 1096;
  static constexpr int kTrackCountLabel = 1097;
  static constexpr int kTrackCountField = 1098;
  static constexpr int kFindGapsButton = 1099;
  static constexpr int kErrorText = 1100;

  // How much of the recording a play of a boundary covers around it.
  static constexpr std::uint64_t kPlayBeforeFrames = 4 * kCaptureFrameRate;
  static constexpr std::uint64_t kPlayAfterFrames = 3 * kCaptureFrameRate;
  static constexpr int kPlayMarkIntervalMs = 40;

  explicit CWizReviewDlg(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
  void SetReview(const ReviewInput& input) override;
  std::vector<std::uint64_t> Boundaries() const override { return m_boundaries; }

  bool IsPlaying() const { return m_playing; }

 protected:
  void OnInitDialog() override;
  void DoDataExchange(bool save) override;
  bool MayLeave(PageOutcome outcome) override;
  void OnDestroy() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnPlay();
  void StopPlaying();
  void OnPlayMarkTimer();
  void OnFindGaps();
  void ShowError(const QString& text);
  void UpdateInfo();

  ReviewInput m_input;
  std::vector<std::uint64_t> m_boundaries;  // read back from the overview when the page ends
  bool m_playing = false;
  bool m_sawPlayingFrame = false;  // the player has shown a frame of this play
  QElapsedTimer m_playStarted;
  QTimer m_playMarkTimer;
  CTrackOverview* m_overview;
  CQvStatic* m_infoText;
  CQvStatic* m_errorText;
  CQvButton* m_playButton;
  CQvButton* m_addButton;
  CQvButton* m_removeButton;
  CQvButton* m_findGapsButton;
  QLineEdit* m_trackCountField;
};

}  // namespace orlaquin

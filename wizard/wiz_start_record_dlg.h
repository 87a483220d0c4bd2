// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>

#include "app/pages.h"
#include "wizard/wizard_dlg.h"

class QCheckBox;
class QScrollBar;

namespace orlaquin {

class CQvStatic;

// Getting the music ready: live level meters, the record gain (-3.0 to +9.0 dB in tenths) on a
// vertical scroll bar with its value beside it, and the option to split the recording into
// tracks automatically; for a turntable also the option to remove the record's clicks, kept as a
// setting. Next ("record") starts the recording. The first time the page is shown in a run it
// checks that the capture device records in stereo. When the sound server runs at another rate
// than the recording's, a note beneath the options says so, with the rate and the setting
// that changes it.
class CWizStartRecordDlg final : public CWizardDlg, public IStartRecordPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 132;
  static constexpr int kSplitBox = 1032;
  static constexpr int kGainText = 1037;
  static constexpr int kGainBar = 1038;
  static constexpr int kHeading = 1050;
  static constexpr int kIntro = 1051;
  static constexpr int kSplitCaption = 1052;
  static constexpr int kRemoveClicksBox = 1110;
  static constexpr int kRemoveClicksCaption = 1111;
  static constexpr int kResampleNote = 1112;
  static constexpr int kMeterIntervalMs = 50;

  explicit CWizStartRecordDlg(QWidget* parent = nullptr);

  PageOutcome DoModal() override { return CWizardDlg::DoModal(); }
  void SetRecorder(IRecorder* recorder) override { m_recorder = recorder; }
  bool IsSplitEnabled() const override { return m_split == 1; }
  void SetTurntableSource(bool turntable) override { m_turntable = turntable; }
  bool IsRemoveClicksEnabled() const override { return m_turntable && m_removeClicks; }

  // The record gain in tenths of a dB, -30 to 90.
  int LevelTenths() const { return m_levelTenths; }

 protected:
  void OnInitDialog() override;
  void DoDataExchange(bool save) override;
  void OnDestroy() override;

 private:
  // What a notification of the gain scroll bar asks for, as its position moves: the top of the
  // bar is +9.0 dB, the bottom -3.0 dB.
  enum class GainScroll { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom, Other };
  void OnGainScroll(GainScroll code);
  void OnMeterTimer();

  IRecorder* m_recorder = nullptr;  // not owned
  int m_split = 1;
  bool m_turntable = false;
  bool m_removeClicks = false;
  int m_levelTenths = 0;
  bool m_monoCheckPending = true;  // once per run: only the first display's first tick checks
  QTimer m_meterTimer;
  QCheckBox* m_splitBox;
  QCheckBox* m_removeClicksBox;
  QWidget* m_removeClicksCaption;
  CQvRichText* m_resampleNote;
  QScrollBar* m_gainBar;
  CQvStatic* m_gainText;
};

}  // namespace orlaquin

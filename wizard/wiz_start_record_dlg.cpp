// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_start_record_dlg.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "devices/server_rate.h"
#include "res/resource_ids.h"
#include "res/string_table.h"
#include "settings/settings_store.h"
#include "ui/qv_static.h"
#include "wizard/desktop_shell.h"
#include "wizard/mono_warning.h"

namespace orlaquin {
namespace {

const QColor kRecordTextColor(127, 0, 0);

// The gain in tenths of a dB and the scroll bar's position: position = 60 - tenths.
constexpr int kMinTenths = -30;
constexpr int kMaxTenths = 90;
constexpr int kPositionOfZero = 60;

}  // namespace

CWizStartRecordDlg::CWizStartRecordDlg(QWidget* parent)
    : CWizardDlg(kTemplateId, PageButtons{.next = true, .back = true}, parent) {
  m_backgroundId = ImageId::kPanelGainBay;
  AddControl<CQvRichText>(kHeading, 32, 24, 440, 20);
  AddControl<CQvRichText>(kIntro, 36, 62, 400, 60);
  m_splitBox = AddControl<QCheckBox>(kSplitBox, 31, 164, 8, 10);
  AddControl<CQvRichText>(kSplitCaption, 44, 163, 250, 12);
  m_removeClicksBox = AddControl<QCheckBox>(kRemoveClicksBox, 31, 180, 8, 10);
  m_removeClicksCaption = AddControl<CQvRichText>(kRemoveClicksCaption, 44, 179, 250, 12);
  // Beneath the options, clear of the gain bay and of the buttons.
  m_resampleNote = AddControl<CQvRichText>(kResampleNote, 36, 200, 390, 40);
  m_gainBar = AddControl<QScrollBar>(kGainBar, 449, 106, 10, 72);
  m_gainBar->setOrientation(Qt::Vertical);
  m_gainBar->setFocusPolicy(Qt::StrongFocus);  // the arrow and page keys move it
  m_gainText = AddControl<CQvStatic>(kGainText, 445, 186, 18, 11);
  m_gainText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_gainText->setFrameShape(QFrame::Box);

  m_meterTimer.setInterval(kMeterIntervalMs);
  connect(&m_meterTimer, &QTimer::timeout, this, &CWizStartRecordDlg::OnMeterTimer);
  connect(m_gainBar, &QAbstractSlider::actionTriggered, this, [this](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub:
        return OnGainScroll(GainScroll::LineUp);
      case QAbstractSlider::SliderSingleStepAdd:
        return OnGainScroll(GainScroll::LineDown);
      case QAbstractSlider::SliderPageStepSub:
        return OnGainScroll(GainScroll::PageUp);
      case QAbstractSlider::SliderPageStepAdd:
        return OnGainScroll(GainScroll::PageDown);
      case QAbstractSlider::SliderMove:
        return OnGainScroll(GainScroll::Thumb);
      case QAbstractSlider::SliderToMinimum:
        return OnGainScroll(GainScroll::Top);
      case QAbstractSlider::SliderToMaximum:
        return OnGainScroll(GainScroll::Bottom);
      default:
        return OnGainScroll(GainScroll::Other);
    }
  });
  // Letting go of the thumb is one more notification of where it stands.
  connect(m_gainBar, &QAbstractSlider::sliderReleased, this,
          [this] { OnGainScroll(GainScroll::Thumb); });
}

void CWizStartRecordDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  m_nextButton->LoadImages(ImageId::kRecord, ImageId::kRecordPressed);
  m_nextButton->SetTextColor(kRecordTextColor);
  m_meterTimer.start();
  CreateLevelMeters();
  m_gainBar->setRange(kMinTenths, kMaxTenths);
  // Offered for a turntable only; hidden, it takes no focus.
  m_removeClicksBox->setVisible(m_turntable);
  m_removeClicksCaption->setVisible(m_turntable);
  m_removeClicks = LoadRemoveClicks();
  UpdateData(false);
  LoadText(kHeading, RichTextId::kStepGetReady);
  LoadText(kIntro, RichTextId::kGetReadyIntro);
  LoadText(kSplitCaption, RichTextId::kSplitTracks);
  LoadText(kRemoveClicksCaption, RichTextId::kRemoveClicks);
  // Asked at every display: the server's settings may have changed since the last one.
  const auto resampling = CheckServerResampling();
  m_resampleNote->setVisible(resampling.has_value());
  if (resampling) {
    LoadText(kResampleNote, RichTextId::kResampleNote);
    // The server's rate in place of its placeholder, in the formatting the text gives it.
    QTextCursor placeholder = m_resampleNote->document()->find(QStringLiteral("%1"));
    if (!placeholder.isNull()) placeholder.insertText(QString::number(resampling->serverRate));
  }
  m_splitBox->setAccessibleName(PlainText(kSplitCaption));
  m_removeClicksBox->setAccessibleName(PlainText(kRemoveClicksCaption));
  m_gainBar->setAccessibleName(LoadString(StringId::kGainName));
}

void CWizStartRecordDlg::DoDataExchange(bool save) {
  CWizardDlg::DoDataExchange(save);
  if (save) {
    // Only the check boxes are read back; the gain changes through the scroll bar's notifications.
    m_split = m_splitBox->isChecked() ? 1 : 0;
    if (m_turntable) {
      m_removeClicks = m_removeClicksBox->isChecked();
      SaveRemoveClicks(m_removeClicks);
    }
    return;
  }
  m_splitBox->setChecked(m_split == 1);
  m_removeClicksBox->setChecked(m_removeClicks);
  m_gainBar->setValue(kPositionOfZero - m_levelTenths);
  const QString db = QString::asprintf("%+.1f", m_levelTenths / 10.0);
  m_gainText->setText(db);
  m_gainBar->setAccessibleDescription(db);
}

void CWizStartRecordDlg::OnGainScroll(GainScroll code) {
  UpdateData(true);
  switch (code) {
    case GainScroll::LineUp:
      if (m_levelTenths < kMaxTenths) ++m_levelTenths;
      break;
    case GainScroll::LineDown:
      if (m_levelTenths > kMinTenths) --m_levelTenths;
      break;
    case GainScroll::PageUp:
      if (m_levelTenths < kMaxTenths) m_levelTenths = std::min(m_levelTenths + 10, kMaxTenths);
      break;
    case GainScroll::PageDown:
      if (m_levelTenths > kMinTenths) m_levelTenths = std::max(m_levelTenths - 10, kMinTenths);
      break;
    case GainScroll::Thumb:
      m_levelTenths =
          std::clamp(kPositionOfZero - m_gainBar->sliderPosition(), kMinTenths, kMaxTenths);
      break;
    case GainScroll::Top:
      m_levelTenths = kMaxTenths;
      break;
    case GainScroll::Bottom:
      m_levelTenths = kMinTenths;
      break;
    case GainScroll::Other:
      break;
  }
  // Sent on every notification, also when the gain stayed where it was.
  if (m_recorder) m_recorder->SetGain(static_cast<float>(m_levelTenths / 10.0));
  UpdateData(false);
}

void CWizStartRecordDlg::OnMeterTimer() {
  if (m_monoCheckPending) {
    m_monoCheckPending = false;
    if (WarnIfCaptureIsMono(this)) {
      DesktopShell().OpenUrl(SupportPageUrl());
      EndDialog(PageOutcome::Close);
      return;
    }
  }
  if (m_recorder) ShowRecorderLevels(*m_recorder);
}

void CWizStartRecordDlg::OnDestroy() {
  m_meterTimer.stop();
  CWizardDlg::OnDestroy();
}

}  // namespace orlaquin

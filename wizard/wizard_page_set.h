// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/pages.h"
#include "wizard/message_boxes.h"
#include "wizard/please_wait.h"
#include "wizard/tag_multiple_flow.h"
#include "wizard/wiz_connect_dlg.h"
#include "wizard/wiz_exporting_dlg.h"
#include "wizard/wiz_finished_dlg.h"
#include "wizard/wiz_recording_dlg.h"
#include "wizard/wiz_review_dlg.h"
#include "wizard/wiz_select_device_dlg.h"
#include "wizard/wiz_start_record_dlg.h"
#include "wizard/wiz_tag_single.h"
#include "wizard/wiz_tape_select_dlg.h"

namespace orlaquin {

// Every page and window of one run of the conversion flow, as RunConversion shows them:
//
//   ConversionServices services;
//   services.createPages = [main] { return std::make_unique<CWizardPageSet>(main); };
//
// `parent` owns the pages' windows while they are shown (the program's hidden main window; none
// in tests) and is the owner of the flow's message boxes; it must outlive the set. The pages
// are made when the set is made and destroyed with it, so each keeps its values for the whole
// run; the several-track tag pages are made afresh for each tagging step. UI thread only.
class CWizardPageSet final : public IWizardPageSet {
 public:
  explicit CWizardPageSet(QWidget* parent = nullptr);
  ~CWizardPageSet() override;
  CWizardPageSet(const CWizardPageSet&) = delete;
  CWizardPageSet& operator=(const CWizardPageSet&) = delete;

  WizardPages Pages() override;

  // In the order of creation; destroyed in reverse.
  CWizConnectDlg connect;
  CWizStartRecordDlg startRecord;
  CWizRecordingDlg recording;
  CWizReviewDlg review;
  CWizTagSingle tagSingle;
  CWizExportingDlg exporting;
  CWizFinishedDlg finished;
  CWizSelectDeviceDlg selectDevice;
  CWizTapeSelectDlg tapeSelect;
  CTagMultipleFlow tagMultiple;
  CPleaseWait pleaseWait;
  CMessageBoxes messages;
};

}  // namespace orlaquin

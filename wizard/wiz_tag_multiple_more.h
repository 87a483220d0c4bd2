// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "wizard/wiz_tag_titles_dlg.h"

namespace orlaquin {

// A further tag page of a recording of more than ten tracks: the titles of tracks 11 to 20,
// 21 to 30 or 31 to 40 (row 1 always open, the others only for tracks the recording has). The
// artist and album fields are on the first page; here only their captions show.
class CWizTagMultipleMore final : public CWizTagTitlesDlg {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 158;
  static constexpr int kHeading = 1070;
  static constexpr int kIntro = 1071;

  explicit CWizTagMultipleMore(QWidget* parent = nullptr);

  // The number of tracks on the pages before this one: 10, 20 or 30.
  void SetFirstTrack(int tracksBefore) { m_firstTrack = tracksBefore; }

 protected:
  int FirstTrackNumber() const override { return m_firstTrack + 1; }
  bool RowEnabled(int row) const override { return row == 1 || m_trackCount >= m_firstTrack + row; }
  void OnInitDialog() override;

 private:
  int m_firstTrack = 10;
};

}  // namespace orlaquin

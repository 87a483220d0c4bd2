// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>

#include "wizard/wizard_dlg.h"

class QLineEdit;

namespace orlaquin {

class CQvStatic;

// What the pages of a recording of several tracks share: the artist and album fields with their
// captions, and ten numbered title rows in two columns (1 to 5 on the left, 6 to 10 on the
// right). Rows for tracks the recording does not have are disabled. The titles are kept while
// the pages live, so moving back and forth between them keeps what was typed.
class CWizTagTitlesDlg : public CWizardDlg {
  Q_OBJECT

 public:
  static constexpr int kRows = 10;
  static constexpr int kArtist = 1002;
  static constexpr int kAlbum = 1004;
  static constexpr int kFirstTitle = 1005;   // 1005 to 1014, tracks in order
  static constexpr int kFirstNumber = 1072;  // 1072 to 1081, the rows' numbers
  static constexpr int kArtistCaption = 1055;
  static constexpr int kAlbumCaption = 1056;
  static constexpr int kLeftTitlesCaption = 1057;   // above the titles of rows 1 to 5
  static constexpr int kRightTitlesCaption = 1082;  // above rows 6 to 10

  using Titles = std::array<QString, kRows>;

  void SetTrackCount(int count) { m_trackCount = count; }
  void ClearTitles();
  const Titles& PageTitles() const { return m_titles; }

 protected:
  // `leftTitleWidth`: the left column's fields, in dialog units.
  CWizTagTitlesDlg(int templateId, int leftTitleWidth, QWidget* parent);

  // Number of the track in the first row.
  virtual int FirstTrackNumber() const = 0;
  // Whether row `row` (1 to 10) belongs to a track of the recording.
  virtual bool RowEnabled(int row) const = 0;

  void OnInitDialog() override;
  void DoDataExchange(bool save) override;
  // Close throws the recording away, and so does back on the first page: both ask first. Back
  // on a further page only shows the page before it.
  bool MayLeave(PageOutcome outcome) override;

  int m_trackCount = 0;
  Titles m_titles;
  QLineEdit* m_artistEdit;
  QLineEdit* m_albumEdit;
  std::array<QLineEdit*, kRows> m_titleEdits{};
  std::array<CQvStatic*, kRows> m_numbers{};
};

}  // namespace orlaquin

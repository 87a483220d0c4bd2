// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_tag_titles_dlg.h"

#include <QLineEdit>

#include "naming/export_names.h"
#include "res/resource_ids.h"
#include "res/string_table.h"
#include "ui/qv_static.h"
#include "wizard/tag_page_parts.h"

namespace orlaquin {
namespace {

// Rows of the left and the right column (dialog units): fields and their numbers.
constexpr std::array<int, 5> kLeftFieldY = {147, 166, 184, 203, 221};
// Number labels sit two units below their fields. The right column's labels differ by one at its
// third and fifth rows. For example, row 7 has its field at y 184 and its number at y 185.
constexpr std::array<int, 5> kLeftNumberY = {149, 168, 186, 205, 223};
constexpr std::array<int, 5> kRightNumberY = {149, 168, 185, 205, 222};

}  // namespace

// Only the left column's titles take leftTitleWidth. Artist, album and the right column's titles
// are fixed at 209.
CWizTagTitlesDlg::CWizTagTitlesDlg(int templateId, int leftTitleWidth, QWidget* parent)
    : CWizardDlg(templateId, PageButtons{.next = true, .back = true}, parent) {
  m_backgroundId = ImageId::kPanel;
  // The fields first, in their tab order: artist, album, then the titles in track order.
  m_artistEdit = AddControl<QLineEdit>(kArtist, 38, 103, 209, 14);
  m_albumEdit = AddControl<QLineEdit>(kAlbum, 307, 102, 209, 14);
  // Rows 0 to 4 go to the left column and the rest to the right, each using row % 5 for its
  // height. For example, row 6 is created with id kFirstTitle + 6 at x 307 and y 166.
  for (int row = 0; row < kRows; ++row) {
    const bool left = row < 5;
    const int y = kLeftFieldY[static_cast<std::size_t>(row % 5)];
    m_titleEdits[static_cast<std::size_t>(row)] =
        left ? AddControl<QLineEdit>(kFirstTitle + row, 38, y, leftTitleWidth, 14)
             : AddControl<QLineEdit>(kFirstTitle + row, 307, y, 209, 14);
  }
  for (int row = 0; row < kRows; ++row) {
    const bool left = row < 5;
    const auto i = static_cast<std::size_t>(row % 5);
    auto* number = left ? AddControl<CQvStatic>(kFirstNumber + row, 11, kLeftNumberY[i], 19, 10)
                        : AddControl<CQvStatic>(kFirstNumber + row, 280, kRightNumberY[i], 19, 10);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_numbers[static_cast<std::size_t>(row)] = number;
  }
  // The typed texts and their numbers in the size of the page's body text.
  for (QWidget* text : findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(text) || qobject_cast<CQvStatic*>(text))
      text->setFont(TagFieldFont());
  }
  AddControl<CQvRichText>(kArtistCaption, 40, 86, 200, 12);
  AddControl<CQvRichText>(kAlbumCaption, 309, 86, 200, 12);
  AddControl<CQvRichText>(kLeftTitlesCaption, 40, 131, 200, 12);
  AddControl<CQvRichText>(kRightTitlesCaption, 309, 131, 200, 12);
}

// Only the stored titles are emptied. The fields show this at the next DoDataExchange(false).
void CWizTagTitlesDlg::ClearTitles() {
  for (QString& title : m_titles) title.clear();
}

void CWizTagTitlesDlg::OnInitDialog() {
  CWizardDlg::OnInitDialog();
  LoadText(kArtistCaption, RichTextId::kArtistCaption);
  LoadText(kAlbumCaption, RichTextId::kAlbumCaption);
  LoadText(kLeftTitlesCaption, RichTextId::kTrackTitleCaption);
  LoadText(kRightTitlesCaption, RichTextId::kTrackTitleCaption);
  m_artistEdit->setAccessibleName(PlainText(kArtistCaption));
  m_albumEdit->setAccessibleName(PlainText(kAlbumCaption));
  const QString titleName = LoadString(StringId::kTrackTitleName);
  for (int row = 0; row < kRows; ++row) {
    QLineEdit* edit = m_titleEdits[static_cast<std::size_t>(row)];
    // RowEnabled takes 1-based rows. The accessible name carries the real track number; for
    // example, with FirstTrackNumber() 21, row 0 is named with 21.
    edit->setEnabled(RowEnabled(row + 1));
    edit->setAccessibleName(FormatNumber(titleName, FirstTrackNumber() + row));
  }
}

void CWizTagTitlesDlg::DoDataExchange(bool save) {
  CWizardDlg::DoDataExchange(save);
  // This walks m_titles, so it relies on it having as many entries as m_titleEdits. Disabled rows
  // are exchanged too, so their texts are kept.
  for (std::size_t row = 0; row < m_titles.size(); ++row) {
    if (save) {
      m_titles[row] = m_titleEdits[row]->text();
    } else {
      m_titleEdits[row]->setText(m_titles[row]);
    }
  }
}

bool CWizTagTitlesDlg::MayLeave(PageOutcome outcome) {
  // Back from a further page, whose first track is above 1, leaves without asking. Back from the
  // first tag page, and every other outcome, asks before the recording is thrown away.
  if (IsBack(outcome) && FirstTrackNumber() > 1) return true;
  return AskDiscard(LoadString(StringId::kDiscardRecording));
}

}  // namespace orlaquin

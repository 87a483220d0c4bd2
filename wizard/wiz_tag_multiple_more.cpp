// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wiz_tag_multiple_more.h"

#include <QLineEdit>

#include "res/resource_ids.h"
#include "ui/qv_static.h"

namespace orlaquin {

CWizTagMultipleMore::CWizTagMultipleMore(QWidget* parent)
    : CWizTagTitlesDlg(kTemplateId, 211, parent) {
  // Artist and album are typed on the first page: their fields are hidden here, while the
  // captions above their places stay as the layout has them.
  for (int id : {kArtist, kAlbum}) Control<QWidget>(id)->hide();
  AddControl<CQvRichText>(kHeading, 32, 24, 400, 20);
  AddControl<CQvRichText>(kIntro, 36, 53, 400, 28);
}

void CWizTagMultipleMore::OnInitDialog() {
  CWizTagTitlesDlg::OnInitDialog();
  LoadText(kHeading, RichTextId::kStepTagMoreTracks);
  LoadText(kIntro, RichTextId::kTagMoreTracksIntro);
  // The layout numbers its rows 11 to 20.
  if (m_firstTrack > 10) {
    for (int row = 0; row < kRows; ++row) {
      m_numbers[static_cast<std::size_t>(row)]->setText(QString::number(m_firstTrack + 1 + row));
    }
  }
}

}  // namespace orlaquin

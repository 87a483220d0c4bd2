// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/tag_multiple_flow.h"

#include <memory>
#include <vector>

#include "base/recording_limits.h"
#include "wizard/wiz_tag_multiple.h"
#include "wizard/wiz_tag_multiple_more.h"

namespace orlaquin {

PageOutcome CTagMultipleFlow::TagMultipleTracks(int trackCount, QString* artist, QString* album,
                                                TrackTitles* titles) {
  static_assert(kMaxTracks % CWizTagTitlesDlg::kRows == 0, "the pages hold every track's title");
  // With kMaxTracks 40 and kRows 10, for example, kPages is 4, and the static_assert above ensures
  // no tracks are left over.
  constexpr int kPages = kMaxTracks / CWizTagTitlesDlg::kRows;
  CWizTagMultiple first(m_parent);
  std::vector<std::unique_ptr<CWizTagMultipleMore>> more;
  std::vector<CWizTagTitlesDlg*> pages = {&first};
  for (int page = 1; page < kPages; ++page) {
    more.push_back(std::make_unique<CWizTagMultipleMore>(m_parent));
    // Further page `page` starts at track index page * kRows; page 2 with 10 rows starts at index
    // 20, shown as track 21.
    more.back()->SetFirstTrack(page * CWizTagTitlesDlg::kRows);
    pages.push_back(more.back().get());
  }
  for (CWizTagTitlesDlg* page : pages) {
    page->SetTrackCount(trackCount);
    page->ClearTitles();  // every step starts with empty pages
  }

  // A page is shown when the recording has a track for its first row.
  const auto exists = [trackCount](int page) {
    // With 11 tracks and 10 rows, page 1 exists (11 > 10) but page 2 does not (11 > 20 is false).
    return page < kPages && trackCount > page * CWizTagTitlesDlg::kRows;
  };
  int shown = 0;
  while (true) {
    // `shown` stays in range: it only rises after exists(shown + 1) and only falls while above 0.
    const PageOutcome outcome = pages[static_cast<std::size_t>(shown)]->DoModal();
    if (IsClose(outcome)) return PageOutcome::Close;
    if (IsBack(outcome)) {
      if (shown == 0) return PageOutcome::Back;
      --shown;
      continue;
    }
    // Next on the last page that exists ends the step.
    if (!exists(shown + 1)) break;
    ++shown;
  }

  *artist = first.Artist();
  *album = first.Album();
  std::size_t track = 0;
  for (const CWizTagTitlesDlg* page : pages) {
    // Titles are gathered from every page in order, shown or not, so a page never shown
    // contributes what ClearTitles left in it.
    for (const QString& title : page->PageTitles()) (*titles)[track++] = title;
  }
  return PageOutcome::Next;
}

}  // namespace orlaquin

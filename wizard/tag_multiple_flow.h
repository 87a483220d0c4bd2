// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/pages.h"

namespace orlaquin {

// The tag pages of a recording of several tracks, made afresh for each tagging step: the first
// page (artist, album, tracks 1 to 10) and as many further pages as the track count needs
// (11 to 20, 21 to 30, 31 to 40). Back on a further page shows the previous one with what was
// typed there; back on the first page leaves the step. UI thread only.
class CTagMultipleFlow final : public ITagMultipleFlow {
 public:
  // `parent`: the window that owns the pages while they are shown.
  explicit CTagMultipleFlow(QWidget* parent = nullptr) : m_parent(parent) {}

  PageOutcome TagMultipleTracks(int trackCount, QString* artist, QString* album,
                                TrackTitles* titles) override;

 private:
  QPointer<QWidget> m_parent;
};

}  // namespace orlaquin

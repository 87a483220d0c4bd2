// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/review_gap_finder.h"

#include <utility>

namespace orlaquin {

CReviewGapFinder::CReviewGapFinder(std::string path, std::uint64_t frameLimit)
    : m_path(std::move(path)), m_frameLimit(frameLimit) {
  // The lambda writes m_read, m_levels and m_readError; they are read only after WaitForLevels has
  // joined this thread.
  m_reader = std::thread([this] {
    m_read = GapFinder::LevelsOfFile(m_path, &m_levels, &m_readError, m_frameLimit, &m_stop);
  });
}

CReviewGapFinder::~CReviewGapFinder() { Stop(); }

void CReviewGapFinder::Stop() {
  // The flag is set before the join, so the reader can end early instead of reading the rest of
  // the file.
  m_stop = true;
  WaitForLevels();
}

void CReviewGapFinder::WaitForLevels() {
  // joinable is false after the first join, so Stop, the destructor and each Find may all call
  // this any number of times.
  if (m_reader.joinable()) m_reader.join();
}

bool CReviewGapFinder::Find(int trackCount, std::vector<std::uint64_t>* boundaries,
                            QString* error) {
  // A number out of range is refused before the file counts, as GapFinder::FromFile does.
  std::string why;
  GapChoice choice;
  // The count is checked first, so an out-of-range number fails at once, without waiting for the
  // reader.
  if (Failed(GapFinder::CheckTrackCount(trackCount, &why))) {
    *error = QString::fromStdString(why);
    return false;
  }
  WaitForLevels();
  if (Failed(m_read)) {
    *error = QString::fromStdString(m_readError);
    return false;
  }
  if (Failed(
          GapFinder::FromLevels(m_levels.levels, m_levels.frameCount, trackCount, &choice, &why))) {
    *error = QString::fromStdString(why);
    return false;
  }
  // The output is cleared only on success; on every failure path it keeps what the caller passed
  // in.
  boundaries->clear();
  for (const GapBoundary& boundary : choice.boundaries) boundaries->push_back(boundary.frame);
  return true;
}

}  // namespace orlaquin

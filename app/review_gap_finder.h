// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "dsp/gap_finder.h"

namespace orlaquin {

// The gap finder over a stopped recording's file, as the review page asks it for a number of
// tracks. The file's short-term levels do not depend on that number: they are read once, on a
// thread of its own that starts with the object, and each number asked for is then only a choice
// among them. A number asked for before the reading has ended waits for it. Every answer is
// the one GapFinder::FromFile gives for the same file and frames.
//
// Stop (and the destructor) ends the reading before its next second of audio and joins the
// thread, so that nothing reads the file once its owner goes on to cut it. The reading thread
// touches only the object's levels; everything else is for one thread (the user-interface's).
class CReviewGapFinder {
 public:
  // Reads the first `frameLimit` frames of the WAV file at `path` (all of them when it holds
  // fewer).
  CReviewGapFinder(std::string path, std::uint64_t frameLimit);
  ~CReviewGapFinder();
  CReviewGapFinder(const CReviewGapFinder&) = delete;
  CReviewGapFinder& operator=(const CReviewGapFinder&) = delete;

  // The boundaries (the first frame of each track but the first) for exactly trackCount tracks;
  // false with `error` set to the cause when they cannot be chosen, or when the reading was
  // stopped before it ended.
  bool Find(int trackCount, std::vector<std::uint64_t>* boundaries, QString* error);
  void Stop();

 private:
  void WaitForLevels();

  const std::string m_path;
  const std::uint64_t m_frameLimit;
  std::atomic<bool> m_stop{false};
  // Written by the reading thread only; read after it has been joined.
  HRESULT m_read = E_PENDING;
  RecordingLevels m_levels;
  std::string m_readError;
  std::thread m_reader;  // last: started once everything it uses is there
};

}  // namespace orlaquin

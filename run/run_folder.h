// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/folder.h"
#include "run/run_record.h"

namespace orlaquin {

// The folder of one recorder run inside the recordings folder: its recording, its track files
// and the notes beside them (RunJournal), locked for as long as the run lives, so that no other
// run ever uses, lists or deletes its files and a run that ended without cleaning up (a crash)
// can be told apart. The names and numbering of the files inside ("temp<n>.wav") are those of
// NewTempPathIn.
//
// Thread contract: user-interface or batch thread; the journal is thread-safe on its own.
class CRunFolder {
 public:
  CRunFolder() = default;
  ~CRunFolder() { Close(); }
  CRunFolder(const CRunFolder&) = delete;
  CRunFolder& operator=(const CRunFolder&) = delete;

  // Closes an earlier run, then makes a new run folder in `parent` (RecordingsFolder() when
  // empty), locks it and writes its first notes. False when no folder can be had.
  bool Create(const std::string& parent = {});
  bool IsOpen() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  RunJournal& Journal() { return m_journal; }

  // Leaves the run's files for recovery when it closes: the notes say so, and the lock goes.
  void Keep();
  bool IsKept() const { return m_kept; }

  // Ends the run: a kept run only lets go of its lock; any other loses every file in its folder
  // and the folder. Harmless when there is no run.
  void Close();

 private:
  std::string m_path;
  CFolderLock m_lock;
  RunJournal m_journal;
  bool m_kept = false;
};

}  // namespace orlaquin

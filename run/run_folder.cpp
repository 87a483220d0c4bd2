// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run_folder.h"

#include <ctime>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/temp_folder.h"

namespace orlaquin {

bool CRunFolder::Create(const std::string& parent) {
  Close();
  const std::string path = MakeRunFolder(parent.empty() ? RecordingsFolder() : parent);
  if (path.empty()) return false;
  try {
    m_lock = CFolderLock::Take(path);
  } catch (const CFileError&) {
    RemoveEmptyFolder(path);
    return false;
  }
  m_path = path;
  m_kept = false;
  RunRecord record;
  record.started = static_cast<std::int64_t>(std::time(nullptr));
  m_journal.Begin(m_path, record);
  // Room for cutting should the recording fill the file system; without it (a file system that
  // cannot allocate ahead) a full disk leaves the recording in one piece.
  ReserveSpace(m_path + "/" + RunRecord::kReserveFileName, RunRecord::kReserveBytes);
  return true;
}

void CRunFolder::Keep() {
  if (m_path.empty()) return;
  m_kept = true;
  m_journal.Update([](RunRecord& r) { r.kept = true; });
}

void CRunFolder::Close() {
  if (m_path.empty()) return;
  if (!m_kept) {
    // The folder is this run's alone: whatever is in it is this run's, and done with.
    for (const std::string& name : FolderEntries(m_path)) {
      if (name != "lock") RemoveFile(m_path + "/" + name);
    }
    RemoveFile(m_path + "/lock");
  }
  m_lock.Release();
  if (!m_kept) RemoveEmptyFolder(m_path);
  m_journal.Begin({}, RunRecord{});
  m_path.clear();
  m_kept = false;
}

}  // namespace orlaquin

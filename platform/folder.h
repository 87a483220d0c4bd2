// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"

namespace orlaquin {

// What an entry of a folder is, looked at without following a link.
struct FolderEntryInfo {
  EntryKind kind = EntryKind::None;
  bool ours = false;           // owned by this process's user
  std::int64_t length = -1;    // bytes, for a file
  std::int64_t modified = -1;  // seconds since the epoch
  std::uint64_t links = 0;     // names the entry has (hard links), 0 when there is none
};

// An open folder (a directory descriptor). Entries made through it land in the folder it was
// opened on, even if its path is swapped for a link afterwards. Every failure raises CFileError.
//
// Thread contract: one thread at a time per object.
class CFolder {
 public:
  CFolder() = default;
  ~CFolder();
  CFolder(CFolder&& other) noexcept;
  CFolder& operator=(CFolder&& other) noexcept;
  CFolder(const CFolder&) = delete;
  CFolder& operator=(const CFolder&) = delete;

  // Opens an existing folder; a link to a folder is followed (a user's music folder may be one).
  static CFolder Open(const std::string& path);
  // Opens an existing folder that is neither a link nor someone else's: raises with ELOOP or
  // ENOTDIR for a link (or anything but a folder) and EPERM for a folder of another user.
  static CFolder OpenOwn(const std::string& path);

  bool IsOpen() const noexcept { return m_fd >= 0; }
  int Descriptor() const noexcept { return m_fd; }
  const std::string& Path() const noexcept { return m_path; }

  // Creates the new subfolder `name` (mode `mode` before the umask) and opens it without
  // following a link. Raises with EEXIST when the name is taken.
  CFolder CreateSubfolder(const std::string& name, mode_t mode = 0777) const;
  // Opens an existing subfolder without following a link.
  CFolder OpenSubfolder(const std::string& name) const;
  // What the entry `name` is (not following a link); kind None when it is missing.
  FolderEntryInfo Look(const std::string& name) const;
  // The names of the folder's entries (without "." and ".."); empty when it cannot be read.
  std::vector<std::string> Entries() const;
  // Sets the permission bits of the regular file `name`; a link is refused (ELOOP), never
  // followed.
  void SetMode(const std::string& name, mode_t mode) const;
  // Flushes the folder's entries to the storage; file systems that refuse it are let be.
  void Sync() const;
  // Whether the regular file `name` (not a link) holds exactly the bytes of the file `path`:
  // the same length and the same contents. False when either cannot be read.
  bool HoldsSameAs(const std::string& name, const std::string& path) const;

 private:
  CFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd = -1;
  std::string m_path;
};

// The permission bits a new file of this process gets: 0666 less the umask (read without
// changing it).
mode_t NewFileMode();

// 0 when a file can be created in `folder` now, else the errno that says why not (EACCES,
// EROFS, ENOSPC for a full file system, ENOENT, ENOTDIR).
int FolderWritableError(const std::string& folder);

// A lock held on a folder: an exclusive flock on its entry "lock" (created when missing, never
// through a link) for as long as this object lives. Recorders hold it on their run folder, so
// that the folders of a recorder that no longer runs can be told apart.
class CFolderLock {
 public:
  CFolderLock() = default;
  // Takes the lock without waiting; raises CFileError (EWOULDBLOCK while someone holds it).
  static CFolderLock Take(const std::string& folder);
  bool IsHeld() const { return m_file.IsOpen(); }
  void Release() { m_file = CFile(); }

 private:
  CFile m_file;
};

// Replaces the file `path` with `contents` so that a crash at any moment leaves either the old
// or the new contents: written to "<path>.new", flushed, renamed over `path`, folder flushed.
// Raises CFileError.
void ReplaceFileContents(const std::string& path, const std::string& contents);

// The names of the entries of `folder` (without "." and ".."); empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// Removes the empty folder `path`; false (and nothing changed) when it is not empty or not there.
bool RemoveEmptyFolder(const std::string& path);

// The modification time of `path` in seconds since the epoch, or -1.
std::int64_t ModificationTime(const std::string& path);

// The length of the file `path`, or -1 when it cannot be looked at.
std::int64_t FileLength(const std::string& path);

// The bytes an unprivileged process may still write into the file system of `folder`, or -1
// when it cannot be told.
std::int64_t FreeBytes(const std::string& folder);

// Creates the file `path` (0600, not through a link) holding `bytes` of space allocated on the
// storage, so that deleting it later frees that much on a full file system. False when the space
// or the file cannot be had (nothing is left behind then).
bool ReserveSpace(const std::string& path, std::uint64_t bytes);

}  // namespace orlaquin

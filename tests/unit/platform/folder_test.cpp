// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file.h"
#include "platform/move_file.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; if the file cannot be opened, the stream is in a failed state
// and an empty string comes back.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X's in place and creates the folder, which is why the template must
    // be a writable array and not a string literal.
    char templ[] = "/tmp/orlaquin-folder-test-XXXXXX";
    // An ASSERT in SetUp ends the test before its body runs, so no test works on a root that was
    // never made.
    ASSERT_NE(::mkdtemp(templ), nullptr);
    m_root = templ;
  }
  // Removes the root and everything the test left in it, including the renamed folder, the link
  // and the folder it points to.
  void TearDown() override { fs::remove_all(m_root); }
  fs::path m_root;
};

TEST_F(FolderTest, MovesLandInTheFolderOpenedEvenWhenItsPathIsSwappedForALink) {
  // The CFolder is opened before the path is swapped, so the later moves check that the handle
  // decides where files go, not the path.
  const CFolder album = CFolder::Open(m_root.string()).CreateSubfolder("Album");
  std::ofstream(m_root / "one.wav") << "one";
  std::ofstream(m_root / "two.wav") << "two";
  ASSERT_EQ(MoveFileNoReplaceInto((m_root / "one.wav").string(), album, "One.wav"),
            MoveResult::Moved);
  // Someone swaps the album's path for a link to a folder of their choosing between two moves.
  fs::create_directory(m_root / "elsewhere");
  // Renaming keeps the opened folder reachable as Album.real, so the test can look for the second
  // file there.
  fs::rename(m_root / "Album", m_root / "Album.real");
  fs::create_directory_symlink(m_root / "elsewhere", m_root / "Album");
  ASSERT_EQ(MoveFileNoReplaceInto((m_root / "two.wav").string(), album, "Two.wav"),
            MoveResult::Moved);
  EXPECT_EQ(Contents(m_root / "Album.real" / "Two.wav"), "two");
  EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
  // Never replacing, and never a path for a name.
  std::ofstream(m_root / "three.wav") << "three";
  // One.wav is already in the album, so the move reports TargetExists and three.wav stays where it
  // is for the next call.
  EXPECT_EQ(MoveFileNoReplaceInto((m_root / "three.wav").string(), album, "One.wav"),
            MoveResult::TargetExists);
  // A name with a path separator is refused outright as Failed rather than being resolved against
  // the folder.
  EXPECT_EQ(MoveFileNoReplaceInto((m_root / "three.wav").string(), album, "../x.wav"),
            MoveResult::Failed);
  EXPECT_THROW(CFolder::Open(m_root.string()).CreateSubfolder("Album.real"), CFileError);
}

TEST_F(FolderTest, WritableCheckNamesTheCauseAndNewFilesFollowTheUmask) {
  // Returns 0 for a writable folder and otherwise the errno value of the cause, so callers can
  // tell a missing path from a plain file.
  EXPECT_EQ(FolderWritableError(m_root.string()), 0);
  EXPECT_EQ(FolderWritableError((m_root / "missing").string()), ENOENT);
  std::ofstream(m_root / "file") << "x";
  EXPECT_EQ(FolderWritableError((m_root / "file").string()), ENOTDIR);

  // umask returns the previous mask, which is restored below so later tests are not affected; 0666
  // & ~027 gives 0640.
  const mode_t old = ::umask(027);
  EXPECT_EQ(NewFileMode(), 0640u);
  ::umask(old);
  EXPECT_EQ(NewFileMode(), 0666u & ~old);
}

TEST_F(FolderTest, AFolderLockIsHeldByOneAtATime) {
  CFolderLock first = CFolderLock::Take(m_root.string());
  EXPECT_TRUE(first.IsHeld());
  try {
    CFolderLock::Take(m_root.string());
    ADD_FAILURE() << "a held lock was taken twice";
  } catch (const CFileError& e) {
    // A second Take on a held folder throws at once with EWOULDBLOCK instead of waiting for the
    // lock.
    EXPECT_EQ(e.ErrorNumber(), EWOULDBLOCK);
  }
  first.Release();
  // The temporary lock is destroyed at the end of this statement, after IsHeld has been read.
  EXPECT_TRUE(CFolderLock::Take(m_root.string()).IsHeld());
}

TEST_F(FolderTest, ReplacedContentsAreWholeAndRangesCopyExactly) {
  const std::string notes = (m_root / "run.json").string();
  ReplaceFileContents(notes, "first");
  // The second write is longer than the first, so any leftover or mixed bytes would show in the
  // comparison below.
  ReplaceFileContents(notes, "second, longer");
  EXPECT_EQ(Contents(notes), "second, longer");
  // No temporary sibling with the .new suffix remains once a replacement has finished.
  EXPECT_FALSE(fs::exists(notes + ".new"));

  std::ofstream(m_root / "in") << "0123456789";
  CFile in = CFile::OpenForReading((m_root / "in").string());
  CFile out = CFile::CreateForWriting((m_root / "out").string());
  out.Write("ab", 2);
  std::uint64_t done = 0;
  // Copies "3456" from offset 3 of the source to offset 2 of the target, right after "ab", and
  // also reports the count through done.
  EXPECT_EQ(CopyFileRange(in, 3, out, 2, 4, &done), 4u);
  EXPECT_EQ(done, 4u);
  // Only "89" remain from offset 8, so 2 bytes land at offset 6 and the target reads "ab345689".
  EXPECT_EQ(CopyFileRange(in, 8, out, 6, 10), 2u);  // the source ends first
  out.Close();
  EXPECT_EQ(Contents(m_root / "out"), "ab345689");
}

}  // namespace
}  // namespace orlaquin

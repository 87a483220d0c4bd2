// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_system.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;

// Each test gets its own new folder from mkdtemp, which TearDown removes with everything in it. As
// a result, PathOf names never clash between tests.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orlaquin-file-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer in place, so the changed string is the folder's
    // path. If it fails, the ASSERT stops the test before any file is touched.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

  // Put and Get use plain std streams, so content checks do not depend on CFile, the class under
  // test.
  static void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path m_dir;
};

// Runs `action`, expecting a CFileError with the given errno and operation.
template <class Action>
void ExpectFileError(Action action, int errorNumber, const std::string& operation) {
  // If the action returns normally, a failure is recorded. An exception of any other type
  // propagates and fails the test.
  try {
    action();
    ADD_FAILURE() << "no error raised; expected " << operation;
  } catch (const CFileError& e) {
    EXPECT_EQ(e.ErrorNumber(), errorNumber) << e.what();
    EXPECT_EQ(e.Operation(), operation) << e.what();
  }
}

// The message quotes the path with the newline and the quotes escaped as \x plus two hex digits,
// so it stays on one line. Path() returns the raw text.
TEST(FileError, IsOneLineNamingOperationPathAndCause) {
  const CFileError e(ENOSPC, "write", "/tmp/a\nb \"c\".wav");
  EXPECT_STREQ(e.what(),
               "write failed for \"/tmp/a\\x0ab \\x22c\\x22.wav\": No space left on device "
               "(errno 28)");
  EXPECT_EQ(e.Path(), "/tmp/a\nb \"c\".wav");
}

// Seek to 6 in 11 bytes leaves 5 to read, and ReadAt at 20 returns 0. Seek(-2, End) gives 11 - 2 =
// 9. After Truncate(5), only "hello" remains on disk.
TEST_F(FileTest, WritesReadsSeeksAndTruncates) {
  CFile file = CFile::CreateForWriting(PathOf("a"));
  file.Write("hello world", 11);
  EXPECT_EQ(file.Length(), 11u);
  EXPECT_EQ(file.Position(), 11u);
  EXPECT_EQ(file.Seek(6), 6u);
  char buf[16] = {};
  EXPECT_EQ(file.Read(buf, sizeof buf), 5u);  // fewer only at the end
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(file.ReadAt(0, buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(file.Position(), 11u);  // ReadAt leaves the position alone
  EXPECT_EQ(file.ReadAt(20, buf, 5), 0u);
  EXPECT_EQ(file.Seek(-2, SeekOrigin::End), 9u);
  file.Truncate(5);
  file.Sync();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Get(PathOf("a")), "hello");
}

// No other writer holds a lock, so creating over the file empties it.
TEST_F(FileTest, CreateTruncatesAnUnlockedFile) {
  Put(PathOf("a"), "old content");
  CFile file = CFile::CreateForWriting(PathOf("a"));
  EXPECT_EQ(file.Length(), 0u);
}

// While holder keeps the file open for writing, both write opens fail at the "lock" step and the
// content stays intact. Reading is still allowed, and closing holder releases the lock.
TEST_F(FileTest, LockedFileIsNeitherTruncatedNorOpenedForWriting) {
  Put(PathOf("a"), "keep me");
  CFile holder = CFile::OpenExistingForWriting(PathOf("a"));
  ExpectFileError([&] { CFile::CreateForWriting(PathOf("a")); }, EWOULDBLOCK, "lock");
  ExpectFileError([&] { CFile::OpenExistingForWriting(PathOf("a")); }, EWOULDBLOCK, "lock");
  EXPECT_EQ(Get(PathOf("a")), "keep me");
  CFile reader = CFile::OpenForReading(PathOf("a"));  // readers are not kept out
  holder.Close();
  EXPECT_NO_THROW(CFile::OpenExistingForWriting(PathOf("a")));
}

// With noFollow, a link fails with ELOOP. With exclusive, any existing entry, link or file, fails
// with EEXIST. Passing true to OpenExistingForWriting also refuses links. None of these attempts
// changes the target.
TEST_F(FileTest, CreateOptionsRefuseLinksAndExistingFiles) {
  Put(PathOf("target"), "x");
  fs::create_symlink(PathOf("target"), PathOf("link"));
  ExpectFileError([&] { CFile::CreateForWriting(PathOf("link"), {.noFollow = true}); }, ELOOP,
                  "create");
  ExpectFileError([&] { CFile::CreateForWriting(PathOf("link"), {.exclusive = true}); }, EEXIST,
                  "create");
  ExpectFileError([&] { CFile::CreateForWriting(PathOf("target"), {.exclusive = true}); }, EEXIST,
                  "create");
  ExpectFileError([&] { CFile::OpenExistingForWriting(PathOf("link"), true); }, ELOOP, "open");
  EXPECT_EQ(Get(PathOf("target")), "x");
  EXPECT_NO_THROW(CFile::CreateForWriting(PathOf("new"), {.exclusive = true}));
}

// A missing file and a missing parent folder both give ENOENT, under "open" and "create"
// respectively. /dev/full opens, but its writes fail with ENOSPC. A default-constructed CFile
// gives EBADF for each call, and Length reports "stat". Seeking before the start gives EINVAL.
TEST_F(FileTest, FailuresRaiseWithErrnoAndOperation) {
  ExpectFileError([&] { CFile::OpenForReading(PathOf("missing")); }, ENOENT, "open");
  ExpectFileError([&] { CFile::CreateForWriting(PathOf("no/such/dir")); }, ENOENT, "create");

  CFile full = CFile::CreateForWriting("/dev/full");
  ExpectFileError([&] { full.Write("x", 1); }, ENOSPC, "write");

  CFile closed;
  char c;
  ExpectFileError([&] { closed.Write("x", 1); }, EBADF, "write");
  ExpectFileError([&] { closed.Read(&c, 1); }, EBADF, "read");
  ExpectFileError([&] { closed.Length(); }, EBADF, "stat");
  ExpectFileError([&] { closed.Seek(0); }, EBADF, "seek");
  CFile file = CFile::CreateForWriting(PathOf("a"));
  ExpectFileError([&] { file.Seek(-1); }, EINVAL, "seek");
}

// A link to a regular file is followed and read. Every other kind, reached directly or through a
// link, is refused with EINVAL, and the operation text names the kind. A dangling link gives
// ENOENT.
TEST_F(FileTest, OpenRegularForReadingFollowsLinksAndRefusesAnythingElseWithoutWaiting) {
  Put(PathOf("image"), "bytes");
  fs::create_symlink(PathOf("image"), PathOf("link"));
  CFile linked = CFile::OpenRegularForReading(PathOf("link"));
  char read[5];
  EXPECT_EQ(linked.Read(read, 5), 5u);
  EXPECT_EQ(std::string(read, 5), "bytes");

  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);  // nobody writes: opening it would wait
  fs::create_directory(PathOf("folder"));
  fs::create_symlink(PathOf("fifo"), PathOf("fifo-link"));
  fs::create_symlink(PathOf("gone"), PathOf("dangling"));
  ExpectFileError([&] { CFile::OpenRegularForReading(PathOf("fifo")); }, EINVAL,
                  "open (not a regular file but a FIFO)");
  ExpectFileError([&] { CFile::OpenRegularForReading(PathOf("fifo-link")); }, EINVAL,
                  "open (not a regular file but a FIFO)");
  ExpectFileError([&] { CFile::OpenRegularForReading(PathOf("folder")); }, EINVAL,
                  "open (not a regular file but a folder)");
  ExpectFileError([&] { CFile::OpenRegularForReading("/dev/null"); }, EINVAL,
                  "open (not a regular file but a device)");
  ExpectFileError([&] { CFile::OpenRegularForReading(PathOf("dangling")); }, ENOENT, "open");
}

// The move hands over both the descriptor and the lock. Assigning an empty CFile to b closes it,
// which frees the name for a new writer.
TEST_F(FileTest, MovedFromFileIsClosedAndTheLockMovesAlong) {
  CFile a = CFile::CreateForWriting(PathOf("a"));
  CFile b = std::move(a);
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): a moved-from file is closed
  ExpectFileError([&] { CFile::OpenExistingForWriting(PathOf("a")); }, EWOULDBLOCK, "lock");
  b = CFile();
  EXPECT_NO_THROW(CFile::OpenExistingForWriting(PathOf("a")));
}

// The folder-entry calls: links are handled themselves, never followed into their targets.
TEST_F(FileTest, EntryCallsNeverFollowALink) {
  Put(PathOf("target"), "kept");
  ASSERT_EQ(::symlink(PathOf("target").c_str(), PathOf("link").c_str()), 0);
  ASSERT_EQ(::symlink(PathOf("nowhere").c_str(), PathOf("dangling").c_str()), 0);

  // When the second argument is false, the link itself is reported; when it is true, the link is
  // resolved. For a dangling link, None is returned and ENOENT is written to the optional error
  // argument. /dev/null counts as Other.
  EXPECT_EQ(KindOfEntry(PathOf("link"), false), EntryKind::Link);
  EXPECT_EQ(KindOfEntry(PathOf("link"), true), EntryKind::File);
  int error = 0;
  EXPECT_EQ(KindOfEntry(PathOf("dangling"), true, &error), EntryKind::None);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(KindOfEntry(m_dir.string(), false), EntryKind::Folder);
  EXPECT_EQ(KindOfEntry("/dev/null", false), EntryKind::Other);

  // A new file is never created through a link, dangling or not.
  EXPECT_EQ(CreateNewEmptyFile(PathOf("dangling"), 0600), EEXIST);
  // Had the link been followed, "nowhere" would now exist.
  EXPECT_FALSE(fs::exists(PathOf("nowhere")));
  // These calls return an errno value instead of throwing, with 0 meaning success. The requested
  // mode 0600 appears as owner read and write.
  EXPECT_EQ(CreateNewEmptyFile(PathOf("fresh"), 0600), 0);
  EXPECT_EQ(fs::status(PathOf("fresh")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(CreateNewEmptyFile(PathOf("fresh"), 0600), EEXIST);

  // Any existing entry, including a link, gives EEXIST, and a missing parent gives ENOENT.
  EXPECT_EQ(MakeFolder(PathOf("sub")), 0);
  EXPECT_EQ(MakeFolder(PathOf("sub")), EEXIST);
  EXPECT_EQ(MakeFolder(PathOf("link")), EEXIST);
  EXPECT_EQ(MakeFolder(PathOf("missing/sub")), ENOENT);

  // Only the link is removed and the target keeps its content. A second removal finds nothing and
  // gives ENOENT.
  EXPECT_EQ(RemoveFile(PathOf("link")), 0);
  EXPECT_EQ(Get(PathOf("target")), "kept");
  EXPECT_EQ(RemoveFile(PathOf("link")), ENOENT);
}

}  // namespace
}  // namespace orlaquin

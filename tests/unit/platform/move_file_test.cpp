// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/move_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace orlaquin {
namespace {

using move_file_detail::CopyRoute;

// A fresh folder below `parent`, removed with everything in it afterwards.
class ScratchFolder {
 public:
  // When mkdtemp fails, m_path stays empty; the tests check that through Path(), and the
  // destructor then runs nothing.
  explicit ScratchFolder(const std::string& parent) {
    std::string pattern = parent + "/orlaquin-move-XXXXXX";
    if (::mkdtemp(pattern.data())) m_path = pattern;
  }
  ~ScratchFolder() {
    // Removes the folder through the shell with the path in single quotes, taking the files,
    // folders and links the tests leave in it.
    if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
  }
  const std::string& Path() const { return m_path; }
  // Joins with a single '/', so a name may also name a subfolder, as with "no/such.wav".
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a link counts as existing even when it points nowhere.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Follows links; when stat fails, 0 stands for the device.
dev_t DeviceOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// The i/4093 term shifts the byte sequence every 4093 bytes, so equal-sized blocks at different
// offsets differ; for example, i=1 gives 131 and i=2 gives 262 & 0xFF = 6.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  return bytes;
}

using MoveFunction = std::function<MoveResult(const std::string&, const std::string&, int*)>;

struct Route {
  const char* name;
  MoveFunction move;
};

// The rename route goes through the public entry point; the link and copy routes are called
// directly, so each is tested even where a rename would have succeeded.
const Route kRoutes[] = {
    {"rename", [](auto& s, auto& t, int* e) { return MoveFileNoReplace(s, t, e); }},
    {"link", [](auto& s, auto& t, int* e) { return move_file_detail::MoveByLink(s, t, e); }},
    {"copy", [](auto& s, auto& t, int* e) { return move_file_detail::MoveByCopy(s, t, e); }},
    {"hidden copy",
     [](auto& s, auto& t, int* e) {
       // HiddenFile forces the copy through a hidden name in the target folder instead of whatever
       // CopyRoute::Best would choose.
       return move_file_detail::MoveByCopy(s, t, e, CopyRoute::HiddenFile);
     }},
};

TEST(MoveFileNoReplace, EveryRouteMovesAndNeverReplaces) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    // Each route gets its own fresh folder, so nothing one route leaves affects the next.
    ScratchFolder folder(::testing::TempDir());
    ASSERT_FALSE(folder.Path().empty());
    const std::string source = folder / "temp0.wav";
    // 256 << 10 is 262144 bytes, enough to take more than one write to copy.
    const std::string contents = Pattern(256 << 10);
    WriteFile(source, contents);
    ::chmod(source.c_str(), 0640);
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);

    // Starting at -1 shows whether the route wrote the error at all, since success must set it to
    // 0.
    int error = -1;
    ASSERT_EQ(route.move(source, folder / "Intro.wav", &error), MoveResult::Moved);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(ReadFile(folder / "Intro.wav"), contents);
    struct stat moved {};
    ASSERT_EQ(::stat((folder / "Intro.wav").c_str(), &moved), 0);
    // The copy routes must carry the permission bits over, not just the bytes.
    EXPECT_EQ(moved.st_mode & 0777, 0640u);
    EXPECT_EQ(moved.st_mtim.tv_sec, 1200000000);

    // An existing target, of any kind, is left exactly as it was, and so is the source.
    WriteFile(source, "new");
    WriteFile(folder / "Taken.wav", "old");
    ::mkdir((folder / "Folder.wav").c_str(), 0755);
    ::symlink("nowhere", (folder / "Link.wav").c_str());
    // The targets cover a regular file, a folder and a link to nothing; each must give
    // TargetExists with EEXIST, so none is replaced or followed.
    for (const char* taken : {"Intro.wav", "Taken.wav", "Folder.wav", "Link.wav"}) {
      EXPECT_EQ(route.move(source, folder / taken, &error), MoveResult::TargetExists) << taken;
      EXPECT_EQ(error, EEXIST);
    }
    EXPECT_EQ(ReadFile(folder / "Intro.wav"), contents);
    EXPECT_EQ(ReadFile(folder / "Taken.wav"), "old");
    EXPECT_EQ(ReadFile(source), "new");

    // A source that vanished is a failure, not an existing target, and creates nothing.
    EXPECT_EQ(route.move(folder / "gone.wav", folder / "New.wav", &error), MoveResult::Failed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(Exists(folder / "New.wav"));
    // A missing target folder likewise.
    EXPECT_EQ(route.move(source, folder / "no/such.wav", &error), MoveResult::Failed);
    EXPECT_EQ(error, ENOENT);
    // The failed move into a missing folder must leave the source readable with its contents.
    EXPECT_EQ(ReadFile(source), "new");
  }
}

// A folder on another file system than the test's temporary folder, or empty.
std::string OtherFileSystem() {
  const char* shm = "/dev/shm";
  struct stat st {};
  if (::stat(shm, &st) != 0 || !S_ISDIR(st.st_mode) || ::access(shm, W_OK) != 0) return {};
  if (DeviceOf(shm) == DeviceOf(::testing::TempDir())) return {};
  return shm;
}

TEST(MoveFileNoReplace, AcrossFileSystems) {
  const std::string other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
  ScratchFolder memory(other);
  ScratchFolder disk(::testing::TempDir());
  // (5 << 20) + 17 is 5242897 bytes, a few bytes past 5 MiB, so a partial last block has to be
  // copied too.
  const std::string contents = Pattern((5 << 20) + 17);

  for (CopyRoute route : {CopyRoute::Best, CopyRoute::HiddenFile}) {
    SCOPED_TRACE(route == CopyRoute::Best ? "best" : "hidden");
    const std::string source = memory / "temp1.wav";
    const std::string target = disk / (route == CopyRoute::Best ? "a.wav" : "b.wav");
    WriteFile(source, contents);
    WriteFile(disk / "taken.wav", "old");
    int error = -1;
    // Checked before the successful move below, while the source still exists, and the old target
    // must keep its contents.
    EXPECT_EQ(move_file_detail::MoveByCopy(source, disk / "taken.wav", &error, route),
              MoveResult::TargetExists);
    EXPECT_EQ(ReadFile(disk / "taken.wav"), "old");
    ASSERT_EQ(move_file_detail::MoveByCopy(source, target, &error, route), MoveResult::Moved);
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(ReadFile(target), contents);
  }

  // The public entry point takes the copy route by itself.
  WriteFile(memory / "temp2.wav", contents);
  // Across devices, a rename would fail, so this move has to take the copy route.
  ASSERT_EQ(MoveFileNoReplace(memory / "temp2.wav", disk / "c.wav"), MoveResult::Moved);
  EXPECT_EQ(ReadFile(disk / "c.wav"), contents);
  EXPECT_FALSE(Exists(memory / "temp2.wav"));
}

TEST(MoveFileNoReplace, AHiddenCopyThatAKillLeftIsTakenOverOneInUseIsNot) {
  ScratchFolder folder(::testing::TempDir());
  ASSERT_FALSE(folder.Path().empty());
  const std::string contents = Pattern((1 << 20) + 3);
  // The hidden name is a dot, the target's name and kCopySuffix, in the target's folder.
  const std::string hidden = folder / (std::string(".Intro.wav") + move_file_detail::kCopySuffix);
  // What a copy killed half way leaves: part of the file under the hidden name, nothing under
  // the target's.
  WriteFile(hidden, contents.substr(0, 1000));
  WriteFile(folder / "temp0.wav", contents);
  int error = -1;
  // The leftover hidden file holds no lock, so the copy takes it over, writes the whole file and
  // moves it to the target name.
  ASSERT_EQ(move_file_detail::MoveByCopy(folder / "temp0.wav", folder / "Intro.wav", &error,
                                         CopyRoute::HiddenFile),
            MoveResult::Moved);
  EXPECT_EQ(ReadFile(folder / "Intro.wav"), contents);
  // Once the move has finished, nothing stays under the hidden name.
  EXPECT_FALSE(Exists(hidden));

  // A hidden file another copy holds is left to it: this copy takes a name of its own.
  WriteFile(hidden, "in use");
  // A separate descriptor with an exclusive, non-blocking flock stands for another copy that is
  // still using the hidden file.
  const int held = ::open(hidden.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  WriteFile(folder / "temp1.wav", contents);
  // Outro.wav has a hidden name of its own, which nothing holds, so this move is not affected by
  // the lock.
  ASSERT_EQ(move_file_detail::MoveByCopy(folder / "temp1.wav", folder / "Outro.wav", &error,
                                         CopyRoute::HiddenFile),
            MoveResult::Moved);
  WriteFile(folder / "temp2.wav", contents);
  // Intro.wav still exists from the first move, and that is reported before anything is done with
  // the held hidden file.
  EXPECT_EQ(move_file_detail::MoveByCopy(folder / "temp2.wav", folder / "Intro.wav", &error,
                                         CopyRoute::HiddenFile),
            MoveResult::TargetExists);
  ::unlink((folder / "Intro.wav").c_str());
  // With the hidden name held, the copy has to use another name, yet it still ends under
  // Intro.wav.
  ASSERT_EQ(move_file_detail::MoveByCopy(folder / "temp2.wav", folder / "Intro.wav", &error,
                                         CopyRoute::HiddenFile),
            MoveResult::Moved);
  EXPECT_EQ(ReadFile(folder / "Intro.wav"), contents);
  // The held hidden file keeps the contents the other copy wrote.
  EXPECT_EQ(ReadFile(hidden), "in use");
  ::close(held);
  // A link under the hidden name is never written through.
  ::unlink(hidden.c_str());
  WriteFile(folder / "elsewhere", "keep");
  ::symlink((folder / "elsewhere").c_str(), hidden.c_str());
  ::unlink((folder / "Intro.wav").c_str());
  WriteFile(folder / "temp3.wav", contents);
  ASSERT_EQ(move_file_detail::MoveByCopy(folder / "temp3.wav", folder / "Intro.wav", &error,
                                         CopyRoute::HiddenFile),
            MoveResult::Moved);
  EXPECT_EQ(ReadFile(folder / "Intro.wav"), contents);
  // The file the link points at keeps its contents, so the copy did not write through the link.
  EXPECT_EQ(ReadFile(folder / "elsewhere"), "keep");
}

// Runs `body` in a child process and returns its exit code (77 means "skip").
int InChild(const std::function<int()>& body) {
  // The body runs in a forked child, so the limits, signal setting and mounts it changes stay out
  // of the test process.
  const pid_t child = ::fork();
  // _exit leaves the child without running the test framework's exit handlers a second time.
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  // 100 stands for a child that did not exit normally, for example one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Moves a large file with the given route where the target cannot take it all; expects a
// failure with `expected`, no file under the target name and the source untouched.
int FailingCopyLeavesNothing(const std::string& source, const std::string& target, CopyRoute route,
                             int expected) {
  // Read first, so the source can be compared byte for byte after the failed move.
  const std::string before = ReadFile(source);
  int error = 0;
  // Each check returns its own code from 1 to 5, so the parent's expectation shows which one
  // failed.
  if (move_file_detail::MoveByCopy(source, target, &error, route) != MoveResult::Failed) return 1;
  if (error != expected) return 2;
  if (Exists(target)) return 3;
  if (ReadFile(source) != before) return 4;
  const std::string folder = target.substr(0, target.rfind('/'));
  const std::string name = target.substr(target.rfind('/') + 1);
  // A partial file under the hidden name also counts as something left behind.
  if (Exists(folder + "/." + name + move_file_detail::kCopySuffix)) return 5;
  return 0;
}

TEST(MoveFileNoReplace, FailedCopyLeavesNoPartialFile_FileSizeLimit) {
  const std::string other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
  ScratchFolder memory(other);
  ScratchFolder disk(::testing::TempDir());
  // 1 << 20 is 1 MiB, sixteen times the 64 KiB limit in the child, so the copy must fail part way.
  WriteFile(memory / "temp.wav", Pattern(1 << 20));
  for (CopyRoute route : {CopyRoute::Best, CopyRoute::HiddenFile}) {
    // The limit applies to the child only; writes past it fail with EFBIG.
    const int code = InChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limits are both 64 KiB; with SIGXFSZ ignored, the write past the limit fails
      // with EFBIG instead of killing the child.
      const struct rlimit limit = {64 << 10, 64 << 10};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 77;
      return FailingCopyLeavesNothing(memory / "temp.wav", disk / "Intro.wav", route, EFBIG);
    });
    EXPECT_EQ(code, 0) << (route == CopyRoute::Best ? "best" : "hidden");
  }
}

TEST(MoveFileNoReplace, FailedCopyLeavesNoPartialFile_FullFileSystem) {
  ScratchFolder disk(::testing::TempDir());
  WriteFile(disk / "temp.wav", Pattern(1 << 20));
  ::mkdir((disk / "small").c_str(), 0755);
  for (CopyRoute route : {CopyRoute::Best, CopyRoute::HiddenFile}) {
    // A 256 KiB tmpfs mounted in a private mount namespace of the child.
    const int code = InChild([&] {
      // A mount namespace of the child's own keeps the small tmpfs out of the test process;
      // without the privilege, the child reports 77.
      if (::unshare(CLONE_NEWNS) != 0) return 77;
      // Marking every mount private keeps the tmpfs mounted below from spreading to other
      // namespaces.
      if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
      if (::mount("tmpfs", (disk / "small").c_str(), "tmpfs", 0, "size=256k") != 0) return 77;
      // The 1 MiB file is four times the 256 KiB the tmpfs can hold, so the write runs out of
      // space.
      return FailingCopyLeavesNothing(disk / "temp.wav", disk / "small/Intro.wav", route, ENOSPC);
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(code, 0) << (route == CopyRoute::Best ? "best" : "hidden");
  }
}

}  // namespace
}  // namespace orlaquin

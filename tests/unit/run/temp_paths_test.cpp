// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/temp_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>

namespace orlaquin {
namespace {

// Each test gets its own empty temporary folder; In builds a path inside it, and Touch creates or
// overwrites a file there holding the single character "x".
class TempPaths : public ::testing::Test {
 protected:
  std::string Folder() const { return m_dir.path().toStdString(); }
  std::string In(const std::string& name) const { return Folder() + "/" + name; }
  void Touch(const std::string& name) const { std::ofstream(In(name)) << "x"; }

  QTemporaryDir m_dir;
};

// NewTempPathIn creates the file it names, empty and with mode 0600, so the name is already taken
// when the second call looks and temp1.wav comes back.
TEST_F(TempPaths, FirstFreeNameIsClaimedSoTheNextCallGetsAnother) {
  const std::string first = NewTempPathIn(Folder());
  EXPECT_EQ(first, In("temp0.wav"));
  struct stat st {};
  ASSERT_EQ(::lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(NewTempPathIn(Folder()), In("temp1.wav"));
}

// Names are tried in number order, and a regular file, a directory or a symbolic link at a name
// all make it taken, so temp3.wav is the first free one here.
TEST_F(TempPaths, VisibleFilesDirectoriesAndLinksAreTaken) {
  Touch("temp0.wav");
  ASSERT_EQ(::mkdir(In("temp1.wav").c_str(), 0700), 0);
  // A planted link, even a dangling one, must not be followed into creating its target.
  ASSERT_EQ(::symlink(In("target.wav").c_str(), In("temp2.wav").c_str()), 0);
  EXPECT_EQ(NewTempPathIn(Folder()), In("temp3.wav"));
  // The link points at target.wav, which must still not exist after the call.
  EXPECT_NE(::access(In("target.wav").c_str(), F_OK), 0);
}

TEST_F(TempPaths, DotFilesNeverCollideWithTheNames) {
  // The names start with "temp", never with a dot, so a hidden file cannot hold one of them.
  Touch(".temp0.wav");
  EXPECT_EQ(NewTempPathIn(Folder()), In("temp0.wav"));
}

// When every one of the kTempNameCount names exists, the last name is returned anyway; reading "x"
// back shows the existing file was neither truncated nor rewritten.
TEST_F(TempPaths, AllNamesTakenGivesTheLastOneUnclaimed) {
  for (int n = 0; n < kTempNameCount; ++n) Touch("temp" + std::to_string(n) + ".wav");
  EXPECT_EQ(NewTempPathIn(Folder()), In("temp9999.wav"));
  std::ifstream kept(In("temp9999.wav"));
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "x");
}

// An empty folder name and a folder that does not exist both give an empty string, not a path.
TEST_F(TempPaths, NoFolderGivesNoPath) {
  EXPECT_EQ(NewTempPathIn(""), "");
  EXPECT_EQ(NewTempPathIn(In("missing")), "");
}

// NewTempPath's folder must be a real directory owned by the effective user, with no group or
// other permission bits set; the test removes the file but leaves the folder.
TEST(PrivateTempPath, LiesInAFolderOnlyTheUserCanEnter) {
  const std::string path = NewTempPath();
  ASSERT_FALSE(path.empty());
  const std::string folder = path.substr(0, path.rfind('/'));
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 077, 0u);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orlaquin {
namespace {

namespace fs = std::filesystem;

class PrivateTempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/orlaquin-tempfolder-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    m_parent = templ;
  }
  void TearDown() override { fs::remove_all(m_parent); }

  // lstat reports a link itself, not its target; EXPECT is used because a fatal assertion cannot
  // return a value, so a failure gives a zero mode.
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode;
  }

  std::string m_parent;
};

TEST_F(PrivateTempFolderTest, CreatesAFolderOnlyTheUserCanEnter) {
  // The requested name is used as is when nothing is in the way.
  const std::string folder = MakePrivateTempFolder(m_parent, "rec");
  EXPECT_EQ(folder, m_parent + "/rec");
  EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
  EXPECT_EQ(ModeOf(folder) & 0777, 0700u);
  // A second call reuses it.
  EXPECT_EQ(MakePrivateTempFolder(m_parent, "rec"), folder);
}

TEST_F(PrivateTempFolderTest, TightensAnOwnFolderThatOthersCouldEnter) {
  ASSERT_EQ(::mkdir((m_parent + "/rec").c_str(), 0777), 0);
  // chmod is needed because the mode given to mkdir is reduced by the umask.
  ASSERT_EQ(::chmod((m_parent + "/rec").c_str(), 0777), 0);
  // The folder is kept but its mode is tightened to 0700, as the next line checks.
  EXPECT_EQ(MakePrivateTempFolder(m_parent, "rec"), m_parent + "/rec");
  EXPECT_EQ(ModeOf(m_parent + "/rec") & 0777, 0700u);
}

TEST_F(PrivateTempFolderTest, NeverFollowsAPlantedLinkOrUsesAPlantedFile) {
  const std::string target = m_parent + "/victim";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(target.c_str(), (m_parent + "/linked").c_str()), 0);
  // A link under the name is not used: a new folder whose name starts with the given name and a
  // dash is made instead.
  const std::string a = MakePrivateTempFolder(m_parent, "linked");
  EXPECT_NE(a, m_parent + "/linked");
  EXPECT_EQ(a.rfind(m_parent + "/linked-", 0), 0u) << a;
  EXPECT_EQ(ModeOf(a) & 0777, 0700u);
  // Its mode shows that the link's target was not chmodded through the link.
  EXPECT_EQ(ModeOf(target) & 0777, 0755u);  // the link's target is left alone

  {
    std::FILE* f = std::fopen((m_parent + "/plainfile").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // A plain file under the name likewise gives a new folder under another name.
  const std::string b = MakePrivateTempFolder(m_parent, "plainfile");
  EXPECT_NE(b, m_parent + "/plainfile");
  EXPECT_TRUE(S_ISDIR(ModeOf(b)));
}

TEST_F(PrivateTempFolderTest, RefusesAFolderOwnedBySomeoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const std::string other = m_parent + "/foreign";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  // A folder owned by another user is passed over for a non-empty name of its own.
  const std::string folder = MakePrivateTempFolder(m_parent, "foreign");
  EXPECT_NE(folder, other);
  EXPECT_FALSE(folder.empty());
}

TEST_F(PrivateTempFolderTest, RecordingsFolderIsMadePrivateInTheStateFolder) {
  // A fresh account: not even ~/.local/state exists yet.
  const std::string state = m_parent + "/home/.local/state";
  // The state folder and its parents do not exist yet, so they are created along the way, and the
  // orlaquin folder ends up with 0700 too.
  const std::string folder = MakeRecordingsFolder(state);
  EXPECT_EQ(folder, state + "/orlaquin/recordings");
  EXPECT_EQ(ModeOf(folder) & 0777, 0700u);
  EXPECT_EQ(ModeOf(state + "/orlaquin") & 0777, 0700u);
  // Loosened since: tightened again when it is used.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // A second call returns the same path and tightens its mode again.
  EXPECT_EQ(MakeRecordingsFolder(state), folder);
  EXPECT_EQ(ModeOf(folder) & 0777, 0700u);
  // A relative state folder is not one (as XDG_STATE_HOME says), and a link is never followed.
  EXPECT_EQ(MakeRecordingsFolder("relative/state"), "");
  const std::string planted = m_parent + "/planted";
  fs::create_directories(planted + "/orlaquin");
  // recordings is a link to another folder, so the call returns an empty string instead of
  // following it.
  fs::create_directory_symlink(m_parent, planted + "/orlaquin/recordings");
  EXPECT_EQ(MakeRecordingsFolder(planted), "");
}

TEST_F(PrivateTempFolderTest, EachRunFolderIsNewAndPrivate) {
  const std::string first = MakeRunFolder(m_parent);
  const std::string second = MakeRunFolder(m_parent);
  ASSERT_FALSE(first.empty());
  // Two calls in a row give two different folders.
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).filename().string().rfind("run-", 0), 0u);
  EXPECT_EQ(ModeOf(first) & 0777, 0700u);
  // A parent that does not exist gives an empty string.
  EXPECT_EQ(MakeRunFolder(m_parent + "/missing"), "");
}

}  // namespace
}  // namespace orlaquin

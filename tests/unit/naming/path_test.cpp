// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace orlaquin {
namespace {

// Exactly one slash is left where the folder and the name meet. An empty folder yields the name
// without its leading slash, and an empty name leaves a trailing slash. Only one leading slash is
// taken from the name, so "//b" still produces a double slash.
TEST(JoinPath, ExactlyOneSeparator) {
  const struct {
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {"/tmp/a", "b.wav", "/tmp/a/b.wav"},
      {"/tmp/a/", "b.wav", "/tmp/a/b.wav"},
      {"/tmp/a/", "/b.wav", "/tmp/a/b.wav"},
      {"/tmp/a", "/b.wav", "/tmp/a/b.wav"},
      {"a", "b", "a/b"},
      {"", "b", "b"},
      {"", "/b", "b"},
      {"/", "b", "/b"},
      {"/tmp/a", "", "/tmp/a/"},
      {"/tmp/a", "//b", "/tmp/a//b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.path) << c.folder << " + " << c.name;
  }
}

// A name is free when nothing exists there, when it is a dot-hidden entry, or when it lies under a
// plain file ("file.wav/x"). A folder is taken with directoryCounts false and free with it true.
// Any link, even a dangling one, is taken.
TEST(IsNameFree, AbsentHiddenAndDirectoryRules) {
  QTemporaryDir root;
  const QString base = root.path();
  QDir(base).mkdir("visible");
  QDir(base).mkdir(".hiddendir");
  QFile(base + "/file.wav").open(QIODevice::WriteOnly);
  QFile(base + "/.hidden.wav").open(QIODevice::WriteOnly);
  // Both links have relative targets. The dangling one points at nothing, which shows that a link
  // blocks the name even when its target is missing.
  ASSERT_EQ(::symlink("file.wav", QFile::encodeName(base + "/link.wav").constData()), 0);
  ASSERT_EQ(::symlink("nowhere", QFile::encodeName(base + "/dangling.wav").constData()), 0);

  const struct {
    const char* name;
    bool directoryCounts;
    bool free;
  } cases[] = {
      {"absent.wav", false, true},   {"file.wav", false, false},  {"file.wav", true, false},
      {"visible", false, false},     {"visible", true, true},     {"visible/", false, false},
      {".hidden.wav", false, true},  {".hiddendir", false, true}, {"link.wav", true, false},
      {"dangling.wav", true, false}, {"file.wav/x", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNameFree(base + "/" + c.name, c.directoryCounts), c.free)
        << c.name << " directoryCounts=" << c.directoryCounts;
  }
}

}  // namespace
}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private home and configuration folder for tests of the settings and of what reads them.
// Header-only (QtCore).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace orlaquin::test {

// Points HOME, XDG_CONFIG_HOME and QSettings' user scope at a fresh temporary folder; the music
// folder is set through the user-dirs.dirs file that QStandardPaths reads at every lookup.
class PrivateHome {
 public:
  PrivateHome() {
    EXPECT_TRUE(m_root.isValid());
    m_home = m_root.filePath(QStringLiteral("home"));
    m_config = m_home + QStringLiteral("/.config");
    QDir().mkpath(m_config);
    ::setenv("HOME", QFile::encodeName(m_home).constData(), 1);
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(m_config).constData(), 1);
    // QSettings fixes its folders at first use; setPath moves them for later objects.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config);
    SetMusicFolder(m_home + QStringLiteral("/Music"));
  }

  const QString& Home() const { return m_home; }
  const QString& Config() const { return m_config; }
  QString Root() const { return m_root.path(); }
  const QString& Music() const { return m_music; }

  void SetMusicFolder(const QString& path) {
    m_music = path;
    QFile dirs(m_config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(path) + "\"\n");
  }

 private:
  QTemporaryDir m_root;
  QString m_home;
  QString m_config;
  QString m_music;
};

}  // namespace orlaquin::test

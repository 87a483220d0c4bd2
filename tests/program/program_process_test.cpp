// SPDX-License-Identifier: GPL-3.0-or-later
// The orlaquin program as separate processes: its command line without a display, and the
// single-instance rule with two real programs on the offscreen platform (the first one's log
// shows that it received the raise request; a lock and socket left by a killed one never block
// the next start).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

namespace orlaquin {
namespace {

constexpr char kProgram[] = ORLAQUIN_PROGRAM_DIR "/orlaquin";

class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    ASSERT_TRUE(QFile::exists(kProgram)) << kProgram << " is not built";
    m_runtime = m_root.filePath("runtime");
    ASSERT_EQ(::mkdir(QFile::encodeName(m_runtime).constData(), 0700), 0);
    for (const char* folder : {"home/.config", "home/Music", "state"}) {
      ASSERT_TRUE(QDir().mkpath(m_root.filePath(folder)));
    }
  }
  void TearDown() override {
    for (auto& process : m_running) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(10000);
      }
    }
  }

  // The program's environment: its own home, runtime and state folders, no sound server to
  // reach (the connect page waits for a press all the same).
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_root.filePath("home"));
    env.insert("XDG_CONFIG_HOME", m_root.filePath("home/.config"));
    env.insert("XDG_STATE_HOME", m_root.filePath("state"));
    env.insert("XDG_RUNTIME_DIR", m_runtime);
    env.insert("PULSE_SERVER", "unix:" + m_root.filePath("no-sound-server"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LANGUAGE", "en");
    env.insert("LC_ALL", "C.UTF-8");
    // The program's debug lines tell what it did.
    env.insert("QT_LOGGING_RULES", "orlaquin.program.debug=true");
    return env;
  }

  QProcess& Start(const QStringList& args = {}) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(Environment());
    process->start(kProgram, args);
    EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
    m_running.push_back(std::move(process));
    return *m_running.back();
  }

  // Waits until the program's standard error holds `text`; what it printed is kept in `log`.
  static bool WaitForLog(QProcess& process, const QByteArray& text, QByteArray& log,
                         int ms = 60000) {
    const QDeadlineTimer deadline(ms);
    while (!log.contains(text)) {
      if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
        log += process.readAllStandardError();
        return log.contains(text);
      }
      process.waitForReadyRead(100);
      log += process.readAllStandardError();
    }
    return true;
  }

  QTemporaryDir m_root;
  QString m_runtime;
  std::vector<std::unique_ptr<QProcess>> m_running;
};

TEST_F(ProgramProcessTest, CommandLineAnswersWithoutADisplay) {
  struct Case {
    QStringList args;
    int exitCode;
    QByteArray out;  // expected at the start of standard output
    QByteArray err;  // expected somewhere in standard error
  };
  const Case cases[] = {
      {{"--version"}, 0, "orlaquin " ORLAQUIN_VERSION "\nLicense GPL-3.0-or-later: ", ""},
      {{"--help"}, 0, "Usage: orlaquin", ""},
      {{"-h"}, 0, "Usage: orlaquin", ""},
      {{"side-a.wav"}, 2, "", "unknown argument 'side-a.wav'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess process;
    QProcessEnvironment env = Environment();
    // No display of any kind: these must not need one.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.start(kProgram, c.args);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.out));
    const QByteArray err = process.readAllStandardError();
    EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(m_runtime + "/orlaquin"))
      << "the command line claimed the instance";
}

TEST_F(ProgramProcessTest, SecondStartRaisesTheFirstAndEnds) {
  QProcess& first = Start();
  QByteArray firstLog;
  ASSERT_TRUE(WaitForLog(first, "listening on", firstLog)) << firstLog.toStdString();
  // The first page is up before a second start can ask for it.
  ASSERT_TRUE(WaitForLog(first, "page shown", firstLog)) << firstLog.toStdString();

  struct stat folder {};
  ASSERT_EQ(::stat(QFile::encodeName(m_runtime + "/orlaquin").constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  QProcess& second = Start();
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  const QByteArray secondLog = second.readAllStandardError();
  EXPECT_TRUE(secondLog.contains("already running")) << secondLog.toStdString();
  EXPECT_FALSE(secondLog.contains("page shown")) << "the second start showed a window";

  ASSERT_TRUE(WaitForLog(first, "raised the window", firstLog)) << firstLog.toStdString();
  EXPECT_TRUE(firstLog.contains("another start asked to raise the window"));
  EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(ProgramProcessTest, LeftoversOfAKilledProgramNeverBlockAStart) {
  QProcess& killed = Start();
  QByteArray log;
  ASSERT_TRUE(WaitForLog(killed, "listening on", log)) << log.toStdString();
  killed.kill();
  ASSERT_TRUE(killed.waitForFinished(10000));
  // Its lock and socket are still there.
  ASSERT_TRUE(QFileInfo::exists(m_runtime + "/orlaquin/wizard"));
  ASSERT_TRUE(QFileInfo::exists(m_runtime + "/orlaquin/wizard.lock"));

  QProcess& next = Start();
  QByteArray nextLog;
  EXPECT_TRUE(WaitForLog(next, "listening on", nextLog)) << nextLog.toStdString();
  EXPECT_EQ(next.state(), QProcess::Running);
}

// Whatever is left where the lock goes, when no running program holds it, is taken over at
// once: the program listens and shows its first page. What cannot be taken over is told in a
// box, and the program does not end without a word.
TEST_F(ProgramProcessTest, ALockThatNoProgramHoldsIsTakenOver) {
  const QString lock = m_runtime + "/orlaquin/wizard.lock";
  const QByteArray lockPath = QFile::encodeName(lock);
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  const auto write = [&](const QByteArray& contents) {
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(contents), contents.size());
  };
  const Case cases[] = {
      {"empty", [&] { write(""); }},
      {"garbage", [&] { write("\x01\xff not a lock\n\n\n"); }},
      {"a process that ended", [&] { write("999999999\norlaquin\nelsewhere\n"); }},
      {"an empty folder", [&] { ASSERT_TRUE(QDir().mkpath(lock)); }},
      {"a dangling link", [&] { ASSERT_TRUE(QFile::link(m_root.filePath("nowhere"), lock)); }},
      {"a link to a file",
       [&] {
         QFile target(m_root.filePath("target"));
         ASSERT_TRUE(target.open(QIODevice::WriteOnly));
         target.write("keep me");
         target.close();
         ASSERT_TRUE(QFile::link(target.fileName(), lock));
       }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockPath.constData(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(m_runtime + "/orlaquin").removeRecursively());
    ASSERT_EQ(::mkdir(QFile::encodeName(m_runtime + "/orlaquin").constData(), 0700), 0);
    c.leave();
    QProcess& program = Start();
    QByteArray log;
    EXPECT_TRUE(WaitForLog(program, "page shown", log)) << log.toStdString();
    EXPECT_TRUE(log.contains("listening on")) << log.toStdString();
    EXPECT_FALSE(log.contains("told in a box")) << log.toStdString();
    EXPECT_TRUE(QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink());
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
  }
  QFile target(m_root.filePath("target"));
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), QByteArray("keep me"));

  // A folder with something in it is not thrown away: the box says so with the system's cause.
  ASSERT_TRUE(QFile::remove(lock));
  ASSERT_TRUE(QDir().mkpath(lock + "/kept"));
  QProcess& program = Start();
  QByteArray log;
  EXPECT_TRUE(WaitForLog(program, "told in a box", log)) << log.toStdString();
  EXPECT_TRUE(log.contains("Directory not empty")) << log.toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);  // waiting for the box's answer
  EXPECT_TRUE(QFileInfo(lock + "/kept").isDir());
}

TEST_F(ProgramProcessTest, ARuntimeFolderOfAnotherKindIsNeverUsed) {
  // The name of the program's folder is taken by a link elsewhere: the program runs, without the
  // rule, and writes nothing there.
  const QString elsewhere = m_root.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, m_runtime + "/orlaquin"));
  QProcess& program = Start();
  QByteArray log;
  EXPECT_TRUE(WaitForLog(program, "without the single-instance check", log)) << log.toStdString();
  EXPECT_TRUE(WaitForLog(program, "page shown", log)) << log.toStdString();
  EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

}  // namespace
}  // namespace orlaquin

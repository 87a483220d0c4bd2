// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the built orlaquin-cli as a process with its own home, configuration and temporary
// folders, and reads what it leaves behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <optional>
#include <string>

#include "audio/wave_format.h"
#include "audio/wave_reader.h"

namespace orlaquin::test {

inline constexpr char kCliPath[] = ORLAQUIN_BINARY_DIR "/tools/orlaquin-cli";

struct CliResult {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
  QJsonObject json;  // standard output as JSON, empty when it is not an object

  QString ErrText() const { return QString::fromUtf8(err); }
  // The lines of standard error that are not empty.
  QStringList ErrLines() const { return ErrText().split(u'\n', Qt::SkipEmptyParts); }
};

struct WavData {
  WAVEFORMATEX format{};
  QByteArray data;
};

// A WAV file's format and sample bytes through the system's reader; nothing when unreadable.
inline std::optional<WavData> ReadWav(const QString& path) {
  CWaveReader reader;
  WavData wav;
  std::uint64_t length = 0;
  if (Failed(reader.Open(QFile::encodeName(path).toStdString())) ||
      Failed(reader.GetFormat(&wav.format)) || Failed(reader.GetDataLength(&length))) {
    return std::nullopt;
  }
  wav.data.resize(static_cast<qsizetype>(length));
  if (length > 0 && Failed(reader.ReadAt(wav.data.data(), 0, static_cast<std::int32_t>(length)))) {
    return std::nullopt;
  }
  return wav;
}

// Whether `folder` lies on another file system than `other` (a second one, such as /dev/shm);
// false when either cannot be looked at.
inline bool OnAnotherFileSystem(const QString& folder, const QString& other) {
  struct stat a {
  }, b{};
  return ::stat(QFile::encodeName(folder).constData(), &a) == 0 &&
         ::stat(QFile::encodeName(other).constData(), &b) == 0 && a.st_dev != b.st_dev;
}

inline QByteArray Sha256(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result();
}

// A wrapper that runs the tool in a mount namespace of its own with a small file system of
// `options` (tmpfs mount options) mounted over `folder`; empty when this machine allows none,
// with the reason in `why`.
inline QStringList WithSmallFileSystem(const QString& folder, const QString& options,
                                       std::string* why) {
  if (QStandardPaths::findExecutable("unshare").isEmpty()) {
    *why = "unshare (util-linux) is missing";
    return {};
  }
  const QStringList unshare = ::geteuid() == 0
                                  ? QStringList{"unshare", "--mount"}
                                  : QStringList{"unshare", "--user", "--map-root-user", "--mount"};
  QProcess probe;
  probe.start(unshare.front(), unshare.mid(1) + QStringList{"true"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
    *why = "no private mount namespace may be made here: " +
           probe.readAllStandardError().trimmed().toStdString();
    return {};
  }
  // $1 the folder, $2 the "--" the runner puts before the tool.
  return unshare +
         QStringList{"sh", "-c",
                     "mount -t tmpfs -o " + options + " tmpfs \"$1\" && shift 2 && exec \"$@\"",
                     "sh", folder};
}

class CliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    ASSERT_TRUE(QFile::exists(kCliPath)) << kCliPath << " is not built";
    for (const char* folder : {"home/.config", "tmp", "state", "in", "out"}) {
      ASSERT_TRUE(QDir().mkpath(Path(folder)));
    }
  }

  QString Path(const QString& relative) const { return m_root.filePath(relative); }
  QString In(const QString& name) const { return Path("in/" + name); }
  QString Out() const { return Path("out"); }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Path("home"));
    env.insert("XDG_CONFIG_HOME", Path("home/.config"));
    env.insert("TMPDIR", Path("tmp"));
    env.insert("XDG_STATE_HOME", Path("state"));
    env.insert("LC_ALL", "C.UTF-8");
    // umockdev's preload comes before the sanitizer's runtime in the recording tests.
    QString asan = env.value("ASAN_OPTIONS");
    if (!asan.contains("verify_asan_link_order")) {
      asan += QString(asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0";
    }
    env.insert("ASAN_OPTIONS", asan);
    for (const QString& name : m_extraEnvironment.keys()) {
      env.insert(name, m_extraEnvironment.value(name));
    }
    return env;
  }

  // Stops the tool at the named point of its work (the tool's test hook, TestPausePoint) in the
  // runs started from now on; empty: no more.
  void PauseAt(const QString& point) {
    if (point.isEmpty()) {
      m_extraEnvironment.remove("ORLAQUIN_TEST_PAUSE");
    } else {
      m_extraEnvironment.insert("ORLAQUIN_TEST_PAUSE", point);
    }
  }

  // Waits (bounded) until the running tool says it stopped at `point`; false when it ended or
  // never said so.
  static bool WaitForPause(QProcess& process, const QString& point, QByteArray* err) {
    const QByteArray said = "paused at " + point.toUtf8();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!err->contains(said) && std::chrono::steady_clock::now() < deadline &&
           process.state() != QProcess::NotRunning) {
      process.waitForReadyRead(1000);
      *err += process.readAllStandardError();
    }
    return err->contains(said);
  }

  // Starts the tool, under `wrapper` (a program and its arguments, run in front) when given.
  void Start(QProcess& process, const QStringList& args, const QStringList& wrapper = {}) const {
    process.setProcessEnvironment(Environment());
    process.setWorkingDirectory(m_root.path());
    if (wrapper.isEmpty()) {
      process.start(kCliPath, args);
    } else {
      process.start(wrapper.front(), wrapper.mid(1) + QStringList{"--", kCliPath} + args);
    }
  }

  CliResult Finish(QProcess& process, int timeoutMs = 300000) const {
    CliResult result;
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << "orlaquin-cli did not end";
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    const QJsonDocument doc = QJsonDocument::fromJson(result.out);
    if (doc.isObject()) result.json = doc.object();
    return result;
  }

  CliResult Run(const QStringList& args, const QStringList& wrapper = {}) const {
    QProcess process;
    Start(process, args, wrapper);
    EXPECT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    return Finish(process);
  }

  // Runs sox with the given arguments; fails the test when it fails.
  // Made repeatable (-R): noise and dither come out the same on every run, so a failure can be
  // run again.
  void Sox(const QStringList& args) const {
    QProcess sox;
    sox.start("sox", QStringList{"-R"} + args);
    ASSERT_TRUE(sox.waitForFinished(120000));
    ASSERT_EQ(sox.exitCode(), 0) << "sox " << args.join(' ').toStdString() << ": "
                                 << sox.readAllStandardError().toStdString();
  }

  // Every file left in the temporary and state folders the tool was given, at any depth.
  QStringList TempLeftovers() const {
    QStringList files;
    for (const char* root : {"tmp", "state"}) {
      QDirIterator it(Path(root), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) files << QDir(Path(root)).relativeFilePath(it.next());
    }
    return files;
  }

  // The folder that holds the run folders of the tool's recordings.
  QString Recordings() const { return Path("state/orlaquin/recordings"); }

  QStringList OutEntries(const QString& sub = {}) const {
    return QDir(sub.isEmpty() ? Out() : Out() + "/" + sub)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  }

  QTemporaryDir m_root;
  QProcessEnvironment m_extraEnvironment;
};

// The capture format the tool writes every track in.
inline bool IsCaptureFormat(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 2 && f.nSamplesPerSec == 44100 &&
         f.wBitsPerSample == 16 && f.nBlockAlign == 4;
}

}  // namespace orlaquin::test

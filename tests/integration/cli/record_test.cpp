// SPDX-License-Identifier: GPL-3.0-or-later
// orlaquin-cli record and devices against a private PulseAudio server whose pipe source stands
// in for the USB codec, with the USB device itself shown by umockdev; the recording's length, its
// content and the resampling notice also against PipeWire with its graph at 44100 and 48000 Hz.

#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>

#include "res/string_table.h"
#include "tests/integration/cli/cli_runner.h"
#include "tests/support/pulse_server.h"
#include "tests/support/tone_fit.h"

namespace orlaquin::test {
namespace {

using testing::CounterFrames;
using testing::FirstCounterMismatch;
using testing::PipeFeeder;
using testing::PulseServer;
using testing::SoundServerKind;

constexpr std::uint32_t kRate = kCaptureFrameRate;
constexpr std::uint32_t kByteRate = kCaptureBytesPerSecond;

// A USB device in umockdev-record's description format, as sysfs shows it.
QByteArray UsbDevice(const char* port, const char* vendor, const char* product) {
  return QByteArray("P: /devices/pci0000:00/0000:00:14.0/usb1/") + port +
         "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + vendor +
         "\nA: idProduct=" + product + "\nA: bcdDevice=0100\n\n";
}

void SilentFrames(std::uint64_t, std::uint32_t frameCount, std::uint8_t* out) {
  std::memset(out, 0, std::size_t{frameCount} * 4);
}

// The frames of the counter signal in `data`, checked to follow each other without a gap.
void ExpectUnbrokenCounter(const QByteArray& data) {
  const std::vector<std::uint8_t> bytes(data.begin(), data.end());
  ASSERT_GE(bytes.size(), 4u);
  const std::uint64_t first = (bytes[0] | bytes[1] << 8) |
                              std::uint64_t{static_cast<std::uint32_t>(bytes[2] | bytes[3] << 8)}
                                  << 16;
  const auto mismatch = FirstCounterMismatch(first, bytes);
  EXPECT_FALSE(mismatch) << "frame " << *mismatch << " breaks the counter";
}

class CliRecord : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    if (HasFatalFailure()) return;
    if (QStandardPaths::findExecutable("umockdev-run").isEmpty()) {
      GTEST_SKIP() << "umockdev-run is not installed (scripts/install-deps.sh installs it)";
    }
    if (const auto why = Kind().Unavailable()) GTEST_SKIP() << *why;
    std::string error;
    m_server = PulseServer::StartWithCodec(&error, {}, kRate, Kind());
    ASSERT_TRUE(m_server) << error;
    m_source = m_server->Codec();
    m_speakers = m_server->AddNullSink("speakers", "Speakers", &error);
    ASSERT_TRUE(m_speakers) << error;
  }

  void TearDown() override {
    m_feeder.reset();
    if (HasFailure() && m_server) std::cout << m_server->GraphXrunReport();
    m_server.reset();
  }

  // The server the tests record through.
  virtual SoundServerKind Kind() const { return SoundServerKind::PulseAudio(); }

  // umockdev-run with the given USB devices (none: an empty USB bus).
  QStringList Umockdev(const QByteArray& devices) {
    const QString file = Path(QString("usb%1.umockdev").arg(m_deviceFiles++));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(devices);
    f.close();
    return devices.isEmpty() ? QStringList{"umockdev-run"}
                             : QStringList{"umockdev-run", "--device", file};
  }
  QStringList Turntable() { return Umockdev(UsbDevice("1-1", "08bb", "2902")); }

  // The tool's own process below umockdev-run.
  static pid_t CliChild(qint64 wrapper) {
    QFile children(QString("/proc/%1/task/%1/children").arg(wrapper));
    if (!children.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> pids = children.readAll().split(' ');
    return pids.isEmpty() ? -1 : static_cast<pid_t>(pids.front().trimmed().toInt());
  }

  // Feeds the counter signal at real time, starts `record --split none` from the turntable and
  // lets it record for `ms` milliseconds.
  void RecordFor(QProcess& process, QByteArray& err, unsigned long ms) {
    m_feeder.emplace(m_source->fifo, kByteRate, 4, 1.0, 120ull * kRate);
    m_feeder->Start();
    Start(process, {"record", "--out", Out(), "--split", "none", "--source", "flat"}, Turntable());
    ASSERT_TRUE(process.waitForStarted());
    process.setReadChannel(QProcess::StandardError);
    while (!err.contains("Ctrl-C ends the recording") && process.waitForReadyRead(30000)) {
      err += process.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("Ctrl-C ends the recording")) << err.toStdString();
    QThread::msleep(ms);
  }

  // Sends `signal` to the tool itself (not to umockdev-run in front of it).
  void Signal(QProcess& process, int signal) {
    const pid_t cli = CliChild(process.processId());
    ASSERT_GT(cli, 0);
    ASSERT_EQ(::kill(cli, signal), 0);
  }

  // Whatever happens, no recording is left running behind the test.
  static auto StopOnExit(QProcess& process) {
    return qScopeGuard([&process] {
      if (process.state() == QProcess::NotRunning) return;
      if (const pid_t cli = CliChild(process.processId()); cli > 0) ::kill(cli, SIGKILL);
      process.kill();
      process.waitForFinished();
    });
  }

  std::unique_ptr<PulseServer> m_server;
  std::optional<PulseServer::PipeSource> m_source;
  std::optional<PipeFeeder> m_feeder;
  std::optional<std::uint32_t> m_speakers;  // the null sink's module
  int m_deviceFiles = 0;
};

// The same recording through each server: PulseAudio, and PipeWire with its graph at 44100 Hz
// (passed through untouched) and at 48000 Hz (resampled on the way in).
class CliRecordOn : public CliRecord, public ::testing::WithParamInterface<SoundServerKind> {
 protected:
  SoundServerKind Kind() const override { return GetParam(); }
  bool Resampling() const { return GetParam().graphRate != 0 && GetParam().graphRate != kRate; }

  // The notice of a resampling server comes before recording starts, and only from such a server.
  void ExpectNoticeOnlyWhereResampled(const CliResult& run) {
    const QString err = run.ErrText();
    const qsizetype notice = err.indexOf("resample");
    if (!Resampling()) {
      EXPECT_EQ(notice, -1) << err.toStdString();
      return;
    }
    ASSERT_NE(notice, -1) << err.toStdString();
    EXPECT_LT(notice, err.indexOf("Ctrl-C ends the recording")) << err.toStdString();
    EXPECT_TRUE(err.contains(QString("runs at %1 Hz").arg(GetParam().graphRate)))
        << err.toStdString();
    EXPECT_TRUE(err.contains("default.clock.rate = 44100")) << err.toStdString();
    EXPECT_EQ(err.count("resample"), 1) << err.toStdString();
  }
};

// A counter from the deck, bit for bit, exactly as long as asked: the capture stops at the length
// itself, not when the tool next looks (which left up to a quarter of a second more).
class CliRecordBitExact : public CliRecordOn {};

// The signal is fed ahead of real time: PulseAudio takes it as fast as it comes, PipeWire at its
// graph's pace with the pipe full, never short of data.
constexpr double kFeedSpeed = 2.0;

TEST_P(CliRecordBitExact, RecordsExactlyTheGivenSecondsBitExact) {
  PipeFeeder feeder(m_source->fifo, kByteRate, 4, kFeedSpeed, 60ull * kRate);
  feeder.Start();
  const CliResult run =
      Run({"record", "--out", Out(), "--seconds", "2", "--split", "none", "--source", "flat",
           "--artist", "A", "--album", "B", "--title", "Take"},
          Turntable());
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_EQ(run.json["albumFolder"].toString(), Out() + "/A B");
  const QJsonArray tracks = run.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 1);
  const QString path = tracks[0].toObject()["path"].toString();
  EXPECT_EQ(path, Out() + "/A B/Take.wav");
  const auto wav = ReadWav(path);
  ASSERT_TRUE(wav);
  EXPECT_TRUE(IsCaptureFormat(wav->format));
  EXPECT_EQ(tracks[0].toObject()["dataBytes"].toInteger(), wav->data.size());
  EXPECT_EQ(wav->data.size(), 2 * kByteRate);
  // PipeWire's source may begin with a few periods of silence before the signal.
  qsizetype start = 0;
  while (start + 4 <= wav->data.size() &&
         std::memcmp(wav->data.constData() + start, "\0\0\0\0", 4) == 0) {
    start += 4;
  }
  EXPECT_LT(start, kByteRate / 2);
  ExpectUnbrokenCounter(wav->data.mid(start));
  EXPECT_TRUE(run.json["splitPositions"].toArray().isEmpty());
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  ExpectNoticeOnlyWhereResampled(run);
}

// A steady tone from the deck: twelve seconds asked, twelve seconds recorded, the tone at its
// frequency and level without a break; where the server resamples, what that leaves is the
// residual once the fitted sine is taken away, printed for the record.
class CliRecordTone : public CliRecordOn {};

constexpr double kToneHz = 997.0;           // shares no period with either rate
constexpr double kToneAmplitude = 16384.0;  // -6 dBFS
void ToneFrames(std::uint64_t firstFrame, std::uint32_t frameCount, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    const double phase =
        2.0 * 3.14159265358979323846 * kToneHz * static_cast<double>(firstFrame + i) / kRate;
    const auto v = static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(phase)));
    std::memcpy(out + std::size_t{i} * 4, &v, 2);
    std::memcpy(out + std::size_t{i} * 4 + 2, &v, 2);
  }
}

TEST_P(CliRecordTone, TwelveSecondsOfAToneAtItsFrequencyAndLevel) {
  PipeFeeder feeder(m_source->fifo, kByteRate, 4, kFeedSpeed, 60ull * kRate, ToneFrames);
  feeder.Start();
  const CliResult run = Run({"record", "--out", Out(), "--seconds", "12", "--split", "none",
                             "--source", "flat", "--monitor", "off"},
                            Turntable());
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  ExpectNoticeOnlyWhereResampled(run);
  const QJsonArray tracks = run.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 1);
  const auto wav = ReadWav(tracks[0].toObject()["path"].toString());
  ASSERT_TRUE(wav);
  const double seconds = static_cast<double>(wav->data.size()) / kByteRate;
  EXPECT_NEAR(seconds, 12.0, 0.010);

  // The left channel from half a second after the tone began to half a second before the end,
  // clear of the silence a server may begin with and of a resampler's start.
  std::vector<std::int16_t> left(static_cast<std::size_t>(wav->data.size() / 4));
  for (std::size_t i = 0; i < left.size(); ++i) {
    std::memcpy(&left[i], wav->data.constData() + i * 4, 2);
  }
  std::size_t first = 0;
  while (first < left.size() && std::abs(left[first]) <= 100) ++first;
  ASSERT_LT(first, static_cast<std::size_t>(kRate)) << "no tone in the first second";
  ASSERT_GT(left.size(), first + 4 * kRate);
  const std::vector<std::int16_t> stretch(left.begin() + static_cast<long>(first + kRate / 2),
                                          left.end() - static_cast<long>(kRate / 2));
  const testing::ToneFit fit = testing::FitTone(stretch, kRate, kToneHz);
  const double levelDb = 20 * std::log10(fit.amplitude / kToneAmplitude);

  // The stretch beside the samples fed: where its first 32 samples lie in the fed tone (within a
  // step of rounding each), then how many samples differ and by how much at most.
  std::vector<std::uint8_t> fedFrames(60ull * kRate * 4);
  ToneFrames(0, static_cast<std::uint32_t>(60ull * kRate), fedFrames.data());
  std::vector<std::int16_t> fed(60ull * kRate);
  for (std::size_t i = 0; i < fed.size(); ++i) std::memcpy(&fed[i], fedFrames.data() + i * 4, 2);
  std::optional<std::size_t> at;
  for (std::size_t n = 0; !at && n + stretch.size() <= fed.size(); ++n) {
    int off = 0;
    for (std::size_t i = 0; i < 32 && off <= 32; ++i) off += std::abs(fed[n + i] - stretch[i]);
    if (off <= 32) at = n;
  }
  ASSERT_TRUE(at) << "the recorded tone is nowhere in what was fed";
  std::size_t differing = 0;
  int worstStep = 0;
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    const int step = std::abs(stretch[i] - fed[*at + i]);
    differing += step != 0 ? 1 : 0;
    worstStep = std::max(worstStep, step);
  }
  std::cout << GetParam().Name() << ": " << seconds << " s recorded, tone at " << fit.crossingHz
            << " Hz, level error " << levelDb << " dB, residual after fitting the sine "
            << fit.residualDb << " dB (" << fit.residualDbfs << " dBFS), worst 0.1 s "
            << fit.worstBlockDb << " dB; " << differing << " of " << stretch.size()
            << " samples differ from those fed, by at most " << worstStep << "\n";
  RecordProperty("seconds", std::to_string(seconds));
  RecordProperty("level_error_db", std::to_string(levelDb));
  RecordProperty("residual_dbfs", std::to_string(fit.residualDbfs));

  EXPECT_NEAR(fit.crossingHz, kToneHz, 0.01);
  EXPECT_NEAR(levelDb, 0.0, 0.1);
  // A break or a slip would leave the fitted sine out of phase: near 0 dB in that stretch.
  EXPECT_LT(fit.worstBlockDb, -60.0);
  if (!Resampling()) {
    EXPECT_EQ(differing, 0u);  // the deck's own samples
  }
}

std::string KindName(const ::testing::TestParamInfo<SoundServerKind>& info) {
  return info.param.Name();
}

// At 48000 Hz PipeWire resamples the deck's audio: the counter breaks (around each wrap of its
// low half), so only the tone is checked there.
INSTANTIATE_TEST_SUITE_P(Servers, CliRecordBitExact,
                         ::testing::Values(SoundServerKind::PulseAudio(),
                                           SoundServerKind::PipeWire(44100)),
                         KindName);
INSTANTIATE_TEST_SUITE_P(Servers, CliRecordTone,
                         ::testing::Values(SoundServerKind::PulseAudio(),
                                           SoundServerKind::PipeWire(44100),
                                           SoundServerKind::PipeWire(48000)),
                         KindName);

TEST_F(CliRecord, InterruptEndsTheRecordingCleanlyAndExportsIt) {
  QProcess process;
  QByteArray err;
  const auto stop = StopOnExit(process);
  RecordFor(process, err, 1500);
  if (HasFatalFailure()) return;
  Signal(process, SIGINT);

  const CliResult run = Finish(process, 60000);
  ASSERT_EQ(run.exitCode, 0) << (err + run.err).toStdString();
  const QJsonArray tracks = run.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 1);
  const auto wav = ReadWav(tracks[0].toObject()["path"].toString());
  ASSERT_TRUE(wav);
  EXPECT_EQ(OutEntries("Album"), QStringList{"Track 1.wav"});
  EXPECT_GE(wav->data.size(), kByteRate);  // about 1.5 s
  ExpectUnbrokenCounter(wav->data);
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliRecord, WithTheMonitorOffNoPlaybackDeviceIsNeeded) {
  std::string error;
  ASSERT_TRUE(m_server->UnloadModule(*m_speakers, &error)) << error;  // no sink left at all
  PipeFeeder feeder(m_source->fifo, kByteRate, 4, 1.0, 60ull * kRate);
  feeder.Start();
  const QStringList args = {"record",  "--out", Out(),      "--seconds", "1",
                            "--split", "none",  "--source", "flat"};
  const CliResult withMonitor = Run(args, Turntable());
  EXPECT_NE(withMonitor.exitCode, 0);
  EXPECT_TRUE(withMonitor.ErrText().contains("cannot open the capture device"))
      << withMonitor.ErrText().toStdString();

  const CliResult run = Run(args + QStringList{"--monitor", "off"}, Turntable());
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  const QJsonArray tracks = run.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 1);
  const auto wav = ReadWav(tracks[0].toObject()["path"].toString());
  ASSERT_TRUE(wav);
  EXPECT_GE(wav->data.size(), kByteRate);
  ExpectUnbrokenCounter(wav->data);
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliRecord, KilledRecordingIsRecoveredUpToAMomentBeforeTheKill) {
  QProcess process;
  QByteArray err;
  const auto stop = StopOnExit(process);
  RecordFor(process, err, 10000);
  if (HasFatalFailure()) return;
  Signal(process, SIGKILL);
  process.waitForFinished(30000);

  // The run folder of the killed recorder is an orphan now.
  const CliResult list = Run({"recover", "--list"});
  ASSERT_EQ(list.exitCode, 0) << list.ErrText().toStdString();
  const QJsonArray orphans = list.json["orphans"].toArray();
  ASSERT_EQ(orphans.size(), 1) << list.out.toStdString();
  EXPECT_GE(orphans[0].toObject()["seconds"].toDouble(), 9.0);

  const CliResult recovered = Run({"recover", "--out", Out()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
  const QJsonArray albums = recovered.json["recovered"].toArray();
  ASSERT_EQ(albums.size(), 1);
  const QString folder = albums[0].toObject()["albumFolder"].toString();
  EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("Recovered ")) << folder.toStdString();
  const QJsonArray tracks = albums[0].toObject()["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 1);
  const auto wav = ReadWav(tracks[0].toObject()["path"].toString());
  ASSERT_TRUE(wav);
  EXPECT_TRUE(IsCaptureFormat(wav->format));
  // Everything up to a second before the kill, as an unbroken stretch of the signal.
  EXPECT_GE(wav->data.size(), 9 * kByteRate);
  ExpectUnbrokenCounter(wav->data);
  // Recovered and gone: nothing is listed any more, nothing is left behind.
  EXPECT_TRUE(Run({"recover", "--list"}).json["orphans"].toArray().isEmpty());
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliRecord, KilledBetweenCopyingTheTrackAcrossFileSystemsAndDeletingItItLandsOnce) {
  // The album on a second file system: the track is copied, flushed, and only then deleted from
  // the recordings folder. A kill in between leaves it in both places.
  QTemporaryDir memory("/dev/shm/orlaquin-cli-XXXXXX");
  if (!memory.isValid() || !OnAnotherFileSystem(memory.path(), Out())) {
    GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
  }
  PipeFeeder feeder(m_source->fifo, kByteRate, 4, 1.0, 60ull * kRate);
  feeder.Start();
  PauseAt("move-copied");
  QProcess process;
  const auto stop = StopOnExit(process);
  Start(process,
        {"record", "--out", memory.path(), "--seconds", "2", "--split", "none", "--source", "flat",
         "--monitor", "off", "--artist", "A", "--album", "B", "--title", "Take"},
        Turntable());
  QByteArray err;
  ASSERT_TRUE(WaitForPause(process, "move-copied", &err)) << err.toStdString();
  Signal(process, SIGKILL);
  ASSERT_TRUE(process.waitForFinished(30000));
  PauseAt({});
  EXPECT_EQ(QDir(memory.path() + "/A B").entryList(QDir::Files), QStringList{"Take.wav"});

  const CliResult recovered = Run({"recover", "--out", memory.path()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
  EXPECT_EQ(QDir(memory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"A B"});
  EXPECT_EQ(QDir(memory.path() + "/A B").entryList(QDir::Files), QStringList{"Take.wav"});
  const auto wav = ReadWav(memory.path() + "/A B/Take.wav");
  ASSERT_TRUE(wav);
  EXPECT_GE(wav->data.size(), 2 * kByteRate);
  ExpectUnbrokenCounter(wav->data);
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliRecord, KilledBeforeCuttingTheTypedTagsAreRecovered) {
  // Killed in the click repair, before any track is cut: the artist, album and title typed were
  // noted already, and the recovered album has them.
  PipeFeeder feeder(m_source->fifo, kByteRate, 4, 1.0, 60ull * kRate);
  feeder.Start();
  PauseAt("click-repair");
  QProcess process;
  const auto stop = StopOnExit(process);
  Start(process,
        {"record", "--out", Out(), "--seconds", "4", "--split", "none", "--source", "flat",
         "--monitor", "off", "--declick", "--artist", "A", "--album", "B", "--title", "Take"},
        Turntable());
  QByteArray err;
  ASSERT_TRUE(WaitForPause(process, "click-repair", &err)) << err.toStdString();
  Signal(process, SIGKILL);
  ASSERT_TRUE(process.waitForFinished(30000));
  PauseAt({});

  const CliResult recovered = Run({"recover", "--out", Out()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
  EXPECT_EQ(OutEntries(), QStringList{"A B"});
  EXPECT_EQ(OutEntries("A B"), QStringList{"Take.wav"});
  const auto wav = ReadWav(Out() + "/A B/Take.wav");
  ASSERT_TRUE(wav);
  EXPECT_GE(wav->data.size(), 4 * kByteRate);
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

// A side of two "songs" with four seconds of digital silence between them, the detector cutting
// in the gap. The counter alone is quiet in the detector's band around 500 Hz, so each song frame
// is the counter (frame n holds n, below 2^31 here) with its top bit (the right channel's sign)
// switched at 500 Hz: loud to the detector, and every frame still tells where it belongs.
constexpr double kFirstSongSeconds = 50;
constexpr double kGapSeconds = 4;
bool InGap(std::uint64_t n) {
  const double t = static_cast<double>(n) / kRate;
  return t >= kFirstSongSeconds && t < kFirstSongSeconds + kGapSeconds;
}
std::uint32_t SongFrame(std::uint64_t n) {
  if (InGap(n)) return 0;
  return static_cast<std::uint32_t>(n & 0x7FFFFFFF) | (((n / 44) & 1) << 31);
}
void SongsWithAGap(std::uint64_t firstFrame, std::uint32_t frameCount, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    const std::uint32_t v = SongFrame(firstFrame + i);
    for (int b = 0; b < 4; ++b)
      out[std::size_t{i} * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
}

TEST_F(CliRecord, AFullRecordingsFolderStillCutsAtTheSplitsFoundSoFar) {
  // The recordings folder is a small file system of its own that fills during the second song,
  // well after the detector found the gap; the album folder has room.
  if (QStandardPaths::findExecutable("unshare").isEmpty()) GTEST_SKIP() << "unshare is missing";
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  {
    QProcess probe;
    probe.start("unshare", {"--mount", "true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
      GTEST_SKIP() << "no private mount namespace may be made here: "
                   << probe.readAllStandardError().trimmed().toStdString();
    }
  }
  const QStringList wrapper =
      QStringList{"unshare",
                  "--mount",
                  "sh",
                  "-c",
                  "mount -t tmpfs -o size=20m tmpfs \"$1\" && shift && exec \"$@\"",
                  "sh",
                  Path("state")} +
      Turntable();
  QProcess process;
  const auto stop = StopOnExit(process);
  Start(process,
        {"record", "--out", Out(), "--split", "auto", "--seconds", "180", "--source", "flat",
         "--monitor", "off"},
        wrapper);
  QByteArray err;
  process.setReadChannel(QProcess::StandardError);
  while (!err.contains("Ctrl-C ends the recording") && process.waitForReadyRead(30000)) {
    err += process.readAllStandardError();
  }
  ASSERT_TRUE(err.contains("Ctrl-C ends the recording")) << err.toStdString();
  // Fed only now, so that the recording has the whole first song.
  PipeFeeder feeder(m_source->fifo, kByteRate, 4, 10.0, 200ull * kRate, SongsWithAGap);
  feeder.Start();
  CliResult run = Finish(process);
  run.err = err + run.err;
  EXPECT_FALSE(run.crashed);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.ErrText().contains("No space left on device")) << run.ErrText().toStdString();
  EXPECT_FALSE(run.ErrText().contains("cannot cut")) << run.ErrText().toStdString();
  const QJsonArray tracks = run.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 2) << run.out.toStdString() << run.ErrText().toStdString();

  // The two tracks, one after the other, are an unbroken stretch of the side: the counter runs
  // on through both, with the gap's silence where it belongs.
  QByteArray side;
  for (const auto& track : tracks) {
    const auto wav = ReadWav(track.toObject()["path"].toString());
    ASSERT_TRUE(wav);
    side += wav->data;
  }
  ASSERT_GE(side.size(), 80 * kByteRate);  // most of the 20 MB file system
  std::vector<std::uint8_t> bytes(side.begin(), side.end());
  std::optional<std::int64_t> offset;  // counter value minus position
  std::uint64_t mismatches = 0;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const std::uint32_t v = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                            static_cast<std::uint32_t>(bytes[i + 3]) << 24;
    const auto position = static_cast<std::int64_t>(i / 4);
    if (!offset && v != 0) offset = static_cast<std::int64_t>(v & 0x7FFFFFFF) - position;
    if (!offset) continue;
    mismatches += v != SongFrame(static_cast<std::uint64_t>(position + *offset)) ? 1 : 0;
  }
  ASSERT_TRUE(offset);
  EXPECT_EQ(mismatches, 0u);
  // The cut lies in the gap.
  const std::uint64_t firstTrack = tracks[0].toObject()["dataBytes"].toInteger() / 4;
  EXPECT_TRUE(InGap(firstTrack + static_cast<std::uint64_t>(*offset))) << firstTrack;
}

TEST_F(CliRecord, AutomaticSplittingEndsTheSideAfterAMinuteOfQuiet) {
  // Silence ten times faster than real time: the detector ends the recording after 60.5 s of it.
  PipeFeeder feeder(m_source->fifo, kByteRate, 4, 10.0, 400ull * kRate, SilentFrames);
  feeder.Start();
  const CliResult run =
      Run({"record", "--out", Out(), "--split", "auto", "--seconds", "300"}, Turntable());
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_TRUE(run.ErrText().contains("the side ended")) << run.ErrText().toStdString();
  const QJsonArray tracks = run.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 1);  // only quiet: one track over the whole history
  const qint64 bytes = tracks[0].toObject()["dataBytes"].toInteger();
  EXPECT_EQ(bytes, 121 * kByteRate / 2);
  EXPECT_EQ(run.json["splitPositions"].toArray(), QJsonArray{bytes});
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliRecord, WithoutExactlyOneDeviceTheWizardsMessageIsShown) {
  const struct {
    QByteArray devices;
    int message;
  } cases[] = {
      {QByteArray(), StringId::kCannotConnect},
      {UsbDevice("1-2", "046d", "c077"), StringId::kCannotConnect},  // a mouse only
      {UsbDevice("1-1", "08bb", "2902") + UsbDevice("1-2", "08bb", "2900"),
       StringId::kSeveralDevices},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CliResult run = Run({"record", "--out", Out(), "--seconds", "1"}, Umockdev(c.devices));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.out.isEmpty());
    ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().simplified().contains(LoadString(c.message).simplified()))
        << run.ErrText().toStdString();
    EXPECT_TRUE(OutEntries().isEmpty());
  }
}

TEST_F(CliRecord, DevicesListsWhatTheRecorderWouldUse) {
  const CliResult run = Run({"devices"}, Turntable());
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();

  const QJsonArray usb = run.json["usbDevices"].toArray();
  ASSERT_EQ(usb.size(), 1);
  EXPECT_EQ(usb[0].toObject()["hardwareId"].toString(), "USB\\VID_08BB&PID_2902&REV_0100");
  EXPECT_TRUE(usb[0].toObject()["supported"].toBool());

  QStringList captures;
  for (const auto& d : run.json["captureDevices"].toArray()) {
    captures << d.toObject()["description"].toString();
  }
  EXPECT_TRUE(captures.contains("USB Audio CODEC")) << captures.join(", ").toStdString();

  const QJsonObject selection = run.json["selection"].toObject();
  EXPECT_EQ(selection["captureDevice"].toObject()["description"].toString(), "USB Audio CODEC");
  EXPECT_EQ(selection["captureDevice"].toObject()["name"].toString(), "usbcodec");
  EXPECT_EQ(selection["source"].toString(), "phono");  // turntable and tape deck: the turntable
  EXPECT_TRUE(selection["problem"].isNull());
  EXPECT_EQ(selection["monitorDevice"].toObject()["description"].toString(), "Speakers");
}

}  // namespace
}  // namespace orlaquin::test

// SPDX-License-Identifier: GPL-3.0-or-later
// orlaquin-cli process --declick: the clicks of a recording are repaired before it is cut, at the
// same split positions; without the option every byte is as the chain made it; Ctrl-C stops the
// repair and `recover` runs it again, while a repair the process died in is not tried twice; a
// channel of digital silence beside music is repaired like any other.

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/integration/cli/cli_runner.h"

namespace orlaquin::test {
namespace {

constexpr qsizetype kSecondBytes = kCaptureBytesPerSecond;
// Where the clicks go (frames) and how long each is.
constexpr struct {
  int frame;
  int length;
  int peak;
} kClicks[] = {{44100 + 123, 2, 12000}, {3 * 44100 + 777, 9, -9000}, {7 * 44100 + 5, 25, 8000}};

class CliDeclick : public CliFixture {
 protected:
  // Nine seconds of two tones under faint noise, and the same with clicks on both channels.
  void MakeInputs() {
    Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", In("tones.wav"), "synth", "9",
         "sine", "330", "sine", "1250", "gain", "-14"});
    Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", In("hiss.wav"), "synth", "9",
         "pinknoise", "gain", "-50"});
    Sox({"-m", In("tones.wav"), In("hiss.wav"), In("clean.wav")});
    const auto clean = ReadWav(In("clean.wav"));
    ASSERT_TRUE(clean);
    m_clean = clean->data;
    m_clicked = m_clean;
    auto* samples = reinterpret_cast<std::int16_t*>(m_clicked.data());
    for (const auto& click : kClicks) {
      for (int k = 0; k < click.length; ++k) {
        const double v = click.peak * std::exp(-3.0 * k / click.length) * (k % 2 ? -0.7 : 1.0);
        for (int c = 0; c < 2; ++c) {
          std::int16_t& s = samples[2 * (click.frame + k) + c];
          s = static_cast<std::int16_t>(std::clamp(std::lround(s + v), -32768L, 32767L));
        }
      }
    }
    // The clicked file: the clean one's header over the new samples.
    QFile source(In("clean.wav"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    QFile clicked(In("clicked.wav"));
    ASSERT_TRUE(clicked.open(QIODevice::WriteOnly));
    clicked.write(whole.left(whole.size() - m_clean.size()) + m_clicked);
  }

  // The tracks of the one album in `out`, joined in track order.
  static QByteArray AlbumData(const QString& out, const QStringList& names) {
    const QStringList albums = QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(albums.size(), 1);
    if (albums.size() != 1) return {};
    QByteArray joined;
    for (const QString& name : names) {
      const auto wav = ReadWav(out + "/" + albums[0] + "/" + name);
      EXPECT_TRUE(wav) << name.toStdString();
      if (wav) joined += wav->data;
    }
    return joined;
  }

  QByteArray m_clean;
  QByteArray m_clicked;
};

bool InClick(qsizetype byte) {
  const qsizetype frame = byte / 4;
  for (const auto& click : kClicks) {
    if (frame >= click.frame - 2 && frame < click.frame + click.length + 2) return true;
  }
  return false;
}

TEST_F(CliDeclick, OffKeepsEveryByteOnRepairsTheClicksAtTheSameSplits) {
  MakeInputs();
  const QStringList names{"One.wav", "Two.wav", "Three.wav"};
  const QStringList common{"--split", "2,5", "--artist", "A",   "--album", "B",
                           "--title", "One", "--title",  "Two", "--title", "Three"};
  const CliResult off =
      Run(QStringList{"process", In("clicked.wav"), "--out", Out() + "/off"} + common);
  ASSERT_EQ(off.exitCode, 0) << off.ErrText().toStdString();
  EXPECT_TRUE(AlbumData(Out() + "/off", names) == m_clicked);

  const CliResult on =
      Run(QStringList{"process", In("clicked.wav"), "--out", Out() + "/on", "--declick"} + common);
  ASSERT_EQ(on.exitCode, 0) << on.ErrText().toStdString();
  const QByteArray repaired = AlbumData(Out() + "/on", names);
  ASSERT_EQ(repaired.size(), m_clicked.size());
  // The tracks are cut where they were without the option.
  const QStringList albums = QDir(Out() + "/on").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(albums.size(), 1);
  const int bounds[] = {0, 2, 5, 9};
  for (int t = 0; t < 3; ++t) {
    const auto wav = ReadWav(Out() + "/on/" + albums[0] + "/" + names[t]);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->data.size(), (bounds[t + 1] - bounds[t]) * kSecondBytes);
  }
  // Away from the clicks nothing changed; at them the clean signal is back.
  const auto* clean = reinterpret_cast<const std::int16_t*>(m_clean.constData());
  const auto* clicked = reinterpret_cast<const std::int16_t*>(m_clicked.constData());
  const auto* fixed = reinterpret_cast<const std::int16_t*>(repaired.constData());
  double before = 0, after = 0;
  qsizetype changedOutside = 0;
  for (qsizetype s = 0; s < m_clean.size() / 2; ++s) {
    if (InClick(2 * s)) {
      before += std::pow(clicked[s] - clean[s], 2);
      after += std::pow(fixed[s] - clean[s], 2);
    } else if (fixed[s] != clicked[s]) {
      ++changedOutside;
    }
  }
  EXPECT_EQ(changedOutside, 0);
  EXPECT_LT(after, 0.01 * before);
  EXPECT_TRUE(on.ErrText().contains("clicks repaired")) << on.ErrText().toStdString();
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliDeclick, CtrlCStopsTheRepairAndRecoverRunsItAgainAKillIsNotRepairedTwice) {
  MakeInputs();
  const QStringList args{"process", In("clicked.wav"), "--split", "2,5",     "--declick", "--title",
                         "One",     "--title",         "Two",     "--title", "Three"};
  const QStringList names{"One.wav", "Two.wav", "Three.wav"};
  const CliResult whole = Run(args + QStringList{"--out", Out() + "/whole"});
  ASSERT_EQ(whole.exitCode, 0) << whole.ErrText().toStdString();
  const QByteArray expected = AlbumData(Out() + "/whole", names);
  ASSERT_EQ(expected.size(), m_clicked.size());
  ASSERT_FALSE(expected == m_clicked);

  const struct {
    int signal;
    bool repaired;  // what recover saves: the repaired recording, or the unrepaired one
  } cases[] = {{SIGINT, true}, {SIGKILL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal == SIGINT ? "Ctrl-C" : "kill");
    const QString out = Out() + (c.signal == SIGINT ? "/interrupted" : "/killed");
    PauseAt("click-repair");
    QProcess process;
    Start(process, args + QStringList{"--out", out});
    QByteArray err;
    ASSERT_TRUE(WaitForPause(process, "click-repair", &err)) << err.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.signal), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    PauseAt({});
    err += process.readAllStandardError();
    const QDir runs(Recordings());
    const QStringList folders = runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    QFile notes(Recordings() + "/" + folders[0] + "/run.json");
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    const QJsonObject noted = QJsonDocument::fromJson(notes.readAll()).object();
    if (c.signal == SIGINT) {
      // The repair stops at once: nothing is cut, and the run waits for recover.
      EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process.exitCode(), 130);
      EXPECT_TRUE(err.contains("interrupted during the click repair")) << err.toStdString();
      EXPECT_TRUE(err.contains("recover --out")) << err.toStdString();
      EXPECT_TRUE(noted["declick"].toObject()["stopped"].toBool())
          << notes.fileName().toStdString();
      EXPECT_TRUE(noted["cut"].toArray().isEmpty());
    }
    // The run is left with the unrepaired recording and the note; the typed titles are noted.
    const QJsonArray orphans = Run({"recover", "--list"}).json["orphans"].toArray();
    ASSERT_EQ(orphans.size(), 1);
    const CliResult recovered = Run({"recover", "--out", out});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
    EXPECT_TRUE(AlbumData(out, names) == (c.repaired ? expected : m_clicked));
    // A repair the process died in is not tried again (it may be what killed it), and recover
    // says so.
    EXPECT_EQ(recovered.ErrText().contains("clicks are not repaired"), !c.repaired)
        << recovered.ErrText().toStdString();
    EXPECT_TRUE(Run({"recover", "--list"}).json["orphans"].toArray().isEmpty());
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }
}

TEST_F(CliDeclick, AChannelSilentFromTheStartIsRepairedBesideTheOther) {
  // A dead left channel beside a tone on the right: a turntable with one channel gone, a mono
  // cartridge on one side. The repair once died there, and so did every recover after it.
  Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", "-e", "signed", In("right.wav"), "synth", "5",
       "sine", "440", "gain", "-12"});
  // Without dither (-D): exact zero.
  Sox({"-D", "-n", "-r", "44100", "-c", "1", "-b", "16", "-e", "signed", In("dead.wav"), "trim",
       "0", "5"});
  Sox({"-D", "-M", In("dead.wav"), In("right.wav"), In("z.wav")});
  const auto input = ReadWav(In("z.wav"));
  ASSERT_TRUE(input);
  const auto* samples = reinterpret_cast<const std::int16_t*>(input->data.constData());
  ASSERT_TRUE(std::all_of(samples, samples + input->data.size() / 2, [&](const std::int16_t& s) {
    return (&s - samples) % 2 == 1 || s == 0;
  }));
  const CliResult run =
      Run({"process", In("z.wav"), "--out", Out(), "--split", "none", "--declick"});
  EXPECT_FALSE(run.crashed);
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  const QJsonArray tracks = run.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 1);
  const auto saved = ReadWav(tracks[0].toObject()["path"].toString());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->data == input->data) << "a clean tone comes out as it went in";
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliDeclick, TheOptionIsRefusedWhereItMeansNothing) {
  for (const QStringList& args :
       {QStringList{"analyse", "x.wav", "--declick"}, QStringList{"recover", "--list", "--declick"},
        QStringList{"process", "x.wav", "--out", Out(), "--declick=yes"}}) {
    const CliResult run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(run.ErrText().contains("--declick")) << run.ErrText().toStdString();
  }
}

}  // namespace
}  // namespace orlaquin::test

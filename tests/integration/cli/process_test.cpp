// SPDX-License-Identifier: GPL-3.0-or-later
// orlaquin-cli process and analyse on recordings made with sox: the tracks it exports are the
// exact stretches of the recording the chain produced, in the capture format.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "audio/wave_format.h"
#include "recording/block_chain.h"
#include "tests/integration/cli/cli_runner.h"

namespace orlaquin::test {
namespace {

constexpr qsizetype kSecondBytes = kCaptureBytesPerSecond;

class CliProcess : public CliFixture {
 protected:
  // A record side: pieces of music (the first and last longer than the 45 s the detector asks of
  // a real song, `shortSongs` of 14 s between them) with three-second gaps of faint noise, then
  // a short run-out.
  QString MakeSide(int shortSongs = 1) {
    const QString side = In("side.wav");
    const auto song = [&](const QString& name, int seconds, int low, int high) {
      Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", In(name), "synth",
           QString::number(seconds), "sine", QString::number(low), "sine", QString::number(high),
           "gain", "-12"});
    };
    const auto gap = [&](const QString& name, int seconds) {
      Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", In(name), "synth",
           QString::number(seconds), "pinknoise", "gain", "-60"});
    };
    song("s1.wav", 47, 440, 550);
    gap("g1.wav", 3);
    QStringList parts{In("s1.wav"), In("g1.wav")};
    for (int i = 0; i < shortSongs; ++i) {
      const QString name = QStringLiteral("short%1.wav").arg(i);
      const QString after = QStringLiteral("short-gap%1.wav").arg(i);
      song(name, 14, 500 + 20 * i, 600 + 20 * i);
      gap(after, 3);
      parts << In(name) << In(after);
    }
    song("s3.wav", 46, 480, 620);
    gap("g3.wav", 4);
    Sox(parts + QStringList{In("s3.wav"), In("g3.wav"), side});
    return side;
  }

  // The notes of each run folder left in the recordings folder.
  QStringList RunRecords() const {
    QStringList files;
    QDirIterator it(Recordings(), {"run.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
  }

  static QJsonObject ReadJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  QString MakeTone(const QString& name, double seconds, const QStringList& format) {
    const QString path = In(name);
    Sox(QStringList{"-n", "-r", "44100"} + format +
        QStringList{path, "synth", QString::number(seconds), "sine", "500", "gain", "-6"});
    return path;
  }

  static std::vector<qint64> Integers(const QJsonArray& array) {
    std::vector<qint64> values;
    for (const auto& v : array) values.push_back(v.toInteger());
    return values;
  }
};

TEST_F(CliProcess, AutoSplitExportsTheAnalysedTracksAsExactStretchesOfTheInput) {
  const QString side = MakeSide();
  const QByteArray hash = Sha256(side);
  const auto input = ReadWav(side);
  ASSERT_TRUE(input);

  const CliResult analysed = Run({"analyse", side, "--source", "flat"});
  ASSERT_EQ(analysed.exitCode, 0) << analysed.ErrText().toStdString();
  const QJsonArray levels = analysed.json["levels"].toArray();
  const auto analysedSplits = Integers(analysed.json["splitPositions"].toArray());
  // One level per completed half second; the material gives three tracks.
  EXPECT_EQ(levels.size(), input->data.size() / (22050 * 4));
  ASSERT_EQ(analysed.json["tracks"].toArray().size(), 3);
  ASSERT_EQ(analysedSplits.size(), 3u);
  for (const auto& track : analysed.json["tracks"].toArray()) {
    const QJsonObject t = track.toObject();
    EXPECT_EQ(t["startFrame"].toInteger(), static_cast<qint64>(t["start"].toDouble() * 44100));
  }

  const CliResult run =
      Run({"process", side,      "--out",   Out(),      "--source", "flat",    "--gain",
           "0",       "--split", "auto",    "--artist", "The Band", "--album", "Live",
           "--title", "Intro",   "--title", "Middle",   "--title",  "Outro?"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_EQ(Sha256(side), hash);
  EXPECT_EQ(Integers(run.json["splitPositions"].toArray()), analysedSplits);
  EXPECT_EQ(run.json["albumFolder"].toString(), Out() + "/The Band Live");
  EXPECT_EQ(OutEntries("The Band Live"), (QStringList{"Intro.wav", "Middle.wav", "Outro.wav"}));
  EXPECT_NEAR(run.json["peakDb"].toDouble(), -12.0, 1.0);

  // Flat source at 0 dB leaves the samples alone: the tracks are the input, cut at the splits.
  const QJsonArray tracks = run.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 3);
  QByteArray joined;
  qint64 previous = 0;
  for (qsizetype i = 0; i < tracks.size(); ++i) {
    const QJsonObject track = tracks[i].toObject();
    const auto wav = ReadWav(track["path"].toString());
    ASSERT_TRUE(wav) << track["path"].toString().toStdString();
    EXPECT_TRUE(IsCaptureFormat(wav->format));
    EXPECT_EQ(track["dataBytes"].toInteger(), wav->data.size());
    EXPECT_EQ(wav->data.size(), analysedSplits[static_cast<std::size_t>(i)] - previous);
    previous = analysedSplits[static_cast<std::size_t>(i)];
    joined += wav->data;
  }
  EXPECT_TRUE(joined == input->data.left(joined.size())) << "the tracks differ from the input";
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliProcess, AShortLastSongIsExportedAsATrackOfItsOwn) {
  // A 47 s song, a 3 s gap, a 30 s last song, then 20 s of run-out groove.
  const auto part = [&](const QString& name, int seconds, const QStringList& what) {
    Sox(QStringList{"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", In(name), "synth",
                    QString::number(seconds)} +
        what);
  };
  part("s1.wav", 47, {"sine", "440", "sine", "550", "gain", "-12"});
  part("g1.wav", 3, {"pinknoise", "gain", "-60"});
  part("s2.wav", 30, {"sine", "480", "sine", "620", "gain", "-12"});
  part("g2.wav", 20, {"pinknoise", "gain", "-60"});
  const QString side = In("side.wav");
  Sox({In("s1.wav"), In("g1.wav"), In("s2.wav"), In("g2.wav"), side});
  const auto input = ReadWav(side);
  ASSERT_TRUE(input);

  const CliResult run = Run({"process", side, "--out", Out(), "--split", "auto", "--album", "Side",
                             "--title", "Long", "--title", "Short"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_EQ(OutEntries("Side"), (QStringList{"Long.wav", "Short.wav"}));
  const auto splits = Integers(run.json["splitPositions"].toArray());
  ASSERT_EQ(splits.size(), 2u);
  // Cut in the gap; the last song whole, with at most 5 s of the run-out after it.
  EXPECT_GT(splits[0], 47 * kSecondBytes);
  EXPECT_LT(splits[0], 50 * kSecondBytes);
  EXPECT_GE(splits[1], 80 * kSecondBytes);
  EXPECT_LE(splits[1], 86 * kSecondBytes);
  const auto last = ReadWav(Out() + "/Side/Short.wav");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->data == input->data.mid(splits[0], splits[1] - splits[0]));
}

TEST_F(CliProcess, ManualSplitsCutAtFrameBoundariesAndTheEndClosesTheLastTrack) {
  const QString tone = MakeTone("tone.wav", 9, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto input = ReadWav(tone);
  ASSERT_TRUE(input);

  const CliResult run = Run({"process", tone, "--out", Out(), "--split", "2,5"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_EQ(Integers(run.json["splitPositions"].toArray()),
            (std::vector<qint64>{2 * kSecondBytes, 5 * kSecondBytes, 9 * kSecondBytes}));
  // No tags: the placeholders name the folder and the files.
  EXPECT_EQ(OutEntries("Album"), (QStringList{"Track 1.wav", "Track 2.wav", "Track 3.wav"}));
  const qsizetype starts[] = {0, 2 * kSecondBytes, 5 * kSecondBytes};
  const qsizetype lengths[] = {2 * kSecondBytes, 3 * kSecondBytes, 4 * kSecondBytes};
  for (int i = 0; i < 3; ++i) {
    const QJsonObject track = run.json["tracks"].toArray()[i].toObject();
    EXPECT_EQ(track["dataBytes"].toInteger(), lengths[i]);
    const auto wav = ReadWav(track["path"].toString());
    ASSERT_TRUE(wav);
    EXPECT_TRUE(wav->data == input->data.mid(starts[i], lengths[i])) << "track " << i;
  }

  // A position between frames goes to the nearest frame.
  const CliResult odd = Run({"process", tone, "--out", Out(), "--split", "1.00001"});
  ASSERT_EQ(odd.exitCode, 0) << odd.ErrText().toStdString();
  EXPECT_EQ(Integers(odd.json["splitPositions"].toArray()),
            (std::vector<qint64>{kSecondBytes, 9 * kSecondBytes}));
  EXPECT_EQ(odd.json["albumFolder"].toString(), Out() + "/Album 1");

  // Line breaks and tabs never reach a name, and tags of nothing but spaces (and dots) take the
  // placeholders.
  const CliResult named =
      Run({"process", tone, "--out", Out(), "--split", "4", "--artist", "  ", "--album",
           "Live\r\nat\u2028Home", "--title", "Side\tA", "--title", " . . "});
  ASSERT_EQ(named.exitCode, 0) << named.ErrText().toStdString();
  EXPECT_EQ(named.json["albumFolder"].toString(), Out() + "/LiveatHome");
  EXPECT_EQ(OutEntries("LiveatHome"), (QStringList{"SideA.wav", "Track 2.wav"}));
}

TEST_F(CliProcess, OtherSampleTypesAndMonoAreBroughtToTheCaptureFormat) {
  // The reference: 16-bit stereo, and its exact copies in wider and float types.
  const QString reference = MakeTone("ref.wav", 2, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto ref = ReadWav(reference);
  ASSERT_TRUE(ref);
  Sox({reference, "-b", "32", "-e", "floating-point", In("float.wav")});
  Sox({reference, "-b", "24", In("24bit.wav")});
  const QString mono8 = MakeTone("mono8.wav", 2, {"-c", "1", "-b", "8", "-e", "unsigned"});
  const QString monoFloat =
      MakeTone("monofloat.wav", 2, {"-c", "1", "-b", "32", "-e", "floating-point"});

  // Mono: both channels carry the one channel.
  const auto spread = [](const QByteArray& mono16) {
    QByteArray stereo;
    for (qsizetype i = 0; i + 1 < mono16.size(); i += 2)
      stereo += mono16.mid(i, 2) + mono16.mid(i, 2);
    return stereo;
  };
  QByteArray mono8Expected;
  {
    const auto wav = ReadWav(mono8);
    ASSERT_TRUE(wav);
    for (char c : wav->data) {
      const auto s = static_cast<std::int16_t>((static_cast<unsigned char>(c) - 128) * 256);
      mono8Expected.append(reinterpret_cast<const char*>(&s), 2);
    }
    mono8Expected = spread(mono8Expected);
  }
  QByteArray monoFloatExpected;
  {
    const auto wav = ReadWav(monoFloat);
    ASSERT_TRUE(wav);
    for (qsizetype i = 0; i + 3 < wav->data.size(); i += 4) {
      float f;
      std::memcpy(&f, wav->data.constData() + i, 4);
      const auto s = static_cast<std::int16_t>(std::lrint(f * 32768.0f));
      monoFloatExpected.append(reinterpret_cast<const char*>(&s), 2);
    }
    monoFloatExpected = spread(monoFloatExpected);
  }

  const struct {
    QString file;
    QByteArray expected;
  } cases[] = {{In("float.wav"), ref->data},
               {In("24bit.wav"), ref->data},
               {mono8, mono8Expected},
               {monoFloat, monoFloatExpected}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    const CliResult run = Run({"process", c.file, "--out", Out(), "--split", "none"});
    ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
    const auto wav = ReadWav(run.json["tracks"].toArray()[0].toObject()["path"].toString());
    ASSERT_TRUE(wav);
    EXPECT_TRUE(IsCaptureFormat(wav->format));
    EXPECT_EQ(wav->data.size(), c.expected.size());
    EXPECT_TRUE(wav->data == c.expected) << "samples differ";
  }
}

TEST_F(CliProcess, GainIsAppliedAsTheChainAppliesIt) {
  const QString tone = MakeTone("tone.wav", 1, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto input = ReadWav(tone);
  ASSERT_TRUE(input);
  QByteArray expected = input->data;
  ApplyGain(reinterpret_cast<std::int16_t*>(expected.data()),
            static_cast<std::size_t>(expected.size() / 2), std::pow(10.0f, 6.0f / 20.0f));

  const CliResult run = Run({"process", tone, "--out", Out(), "--split", "none", "--gain", "6"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  const auto wav = ReadWav(run.json["tracks"].toArray()[0].toObject()["path"].toString());
  ASSERT_TRUE(wav);
  EXPECT_TRUE(wav->data == expected);
  EXPECT_NEAR(run.json["peakDb"].toDouble(), 0.0, 1.0);
}

TEST_F(CliProcess, ExistingAlbumFolderIsNeverWrittenInto) {
  const QString tone = MakeTone("tone.wav", 1, {"-c", "2", "-b", "16", "-e", "signed"});
  ASSERT_TRUE(QDir().mkpath(Out() + "/A B"));
  QFile existing(Out() + "/A B/One.wav");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep me");
  existing.close();

  const CliResult run = Run({"process", tone, "--out", Out(), "--split", "none", "--artist", "A",
                             "--album", "B", "--title", "One"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_EQ(run.json["albumFolder"].toString(), Out() + "/A B 1");
  EXPECT_EQ(OutEntries("A B 1"), QStringList{"One.wav"});
  QFile kept(Out() + "/A B/One.wav");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
}

TEST_F(CliProcess, BadInputIsRefusedWithOneLineAndLeavesNothingBehind) {
  const QString tone = MakeTone("tone.wav", 1, {"-c", "2", "-b", "16", "-e", "signed"});
  Sox({"-n", "-r", "48000", "-c", "2", "-b", "16", In("48k.wav"), "synth", "1", "sine", "500"});
  Sox({"-n", "-r", "44100", "-c", "6", "-b", "16", In("six.wav"), "synth", "1", "sine", "500"});
  Sox({"-n", "-r", "44100", "-c", "2", "-b", "64", "-e", "floating-point", In("double.wav"),
       "synth", "1", "sine", "500"});
  {
    QFile corrupt(In("corrupt.wav"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray("RIFF\x10\x00\x00\x00WAVEjunkjunkjunk", 24) + QByteArray(1000, 'x'));
  }
  {
    QFile text(In("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are not samples\n");
  }

  const struct {
    QStringList args;
    int exitCode;
    QString says;
  } cases[] = {
      {{"process", In("48k.wav"), "--out", Out()}, 1, "48000 Hz"},
      {{"process", In("six.wav"), "--out", Out()}, 1, "6 channels"},
      {{"process", In("double.wav"), "--out", Out()}, 1, "64-bit float"},
      {{"process", In("corrupt.wav"), "--out", Out()}, 1, "not a readable WAV file"},
      {{"process", In("notes.wav"), "--out", Out()}, 1, "not a readable WAV file"},
      {{"process", In("missing.wav"), "--out", Out()}, 1, "No such file"},
      {{"analyse", In("48k.wav")}, 1, "48000 Hz"},
      {{"process", tone, "--out", Out(), "--gain", "9.5"}, 2, "-3 to +9 dB"},
      {{"process", tone, "--out", Out(), "--gain", "-3.01"}, 2, "-3 to +9 dB"},
      {{"analyse", tone, "--gain", "loud"}, 2, "number of dB"},
      {{"process", tone, "--out", Out(), "--split", "5,2"}, 2, "must rise"},
      {{"process", tone, "--out", Out(), "--split", "1,3"}, 2, "beyond the end"},
      {{"process", tone, "--out", Out(), "--source", "riaa"}, 2, "unknown source"},
      {{"process", tone, "--out", Out(), "--frobnicate", "1"}, 2, "unknown option --frobnicate"},
      {{"process", tone}, 2, "--out FOLDER is required"},
      {{"process", "--out", Out()}, 2, "no input"},
      {{"transmogrify"}, 2, "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult run = Run(c.args);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.out.isEmpty());
    ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains(c.says)) << run.ErrText().toStdString();
    EXPECT_TRUE(OutEntries().isEmpty()) << OutEntries().join(", ").toStdString();
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }

  // The ends of the gain range are the wizard's and are taken.
  for (const char* gain : {"-3", "9", "+9"}) {
    EXPECT_EQ(Run({"analyse", tone, "--gain", gain}).exitCode, 0) << gain;
  }
}

TEST_F(CliProcess, ErrorLinesNameTheCauseTheSystemGave) {
  const QString tone = MakeTone("tone.wav", 1, {"-c", "2", "-b", "16", "-e", "signed"});
  QFile source(tone);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray wav = source.readAll();
  source.close();
  // The canonical 44-byte header: the format chunk's size at 16, its extension size (cbSize)
  // right after the 16 bytes of the plain record; the block align at 32.
  const auto withFormat = [&](const QString& name, int tag, int blockAlign) {
    QByteArray bytes = wav;
    bytes[20] = static_cast<char>(tag & 0xFF);
    bytes[21] = static_cast<char>(tag >> 8);
    bytes[32] = static_cast<char>(blockAlign);
    bytes[33] = 0;
    if (tag == 0xFFFE) {
      // An 18-byte format chunk whose extension is empty (cbSize 0).
      bytes = bytes.left(12) + QByteArray("fmt \x12\x00\x00\x00", 8) + bytes.mid(20, 16) +
              QByteArray("\x00\x00", 2) + bytes.mid(36);
      const quint32 riff = static_cast<quint32>(bytes.size() - 8);
      for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(riff >> (8 * i));
    }
    QFile out(In(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return In(name);
  };
  const QString extensible = withFormat("extensible.wav", 0xFFFE, 4);
  const QString noBlock = withFormat("noblock.wav", 1, 0);
  {
    QFile file(In("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const struct {
    QStringList args;
    QString says;
  } cases[] = {
      {{"process", extensible, "--out", Out()}, "extension is 0 bytes long (cbSize 0)"},
      {{"process", noBlock, "--out", Out()}, "block align (bytes per frame) of 0"},
      {{"process", tone, "--out", In("file") + "/album"},
       "cannot create the folder " + In("file") + "/album: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult run = Run(c.args);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains(c.says)) << run.ErrText().toStdString();
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }

  // What an ordinary user may not read or create: the tests run as root, who may do both, so
  // the tool runs as the unprivileged user "nobody" here.
  if (::geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
  if (QStandardPaths::findExecutable("setpriv").isEmpty()) GTEST_SKIP() << "setpriv is missing";
  const QStringList nobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  QProcess probe;
  probe.start(nobody.front(), nobody.mid(1) + QStringList{"test", "-x", kCliPath});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
    GTEST_SKIP() << "the user nobody cannot run " << kCliPath << " here";
  }
  // A place of nobody's own for its home, temporary and state folders, inside the test's.
  ASSERT_EQ(::chmod(QFile::encodeName(Path("")).constData(), 0755), 0);
  const QString own = Path("nobody");
  for (const char* folder : {"home/.config", "tmp", "state"}) {
    ASSERT_TRUE(QDir().mkpath(own + "/" + folder));
  }
  for (QDirIterator it(own, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);;) {
    const QString path = it.hasNext() ? it.next() : own;
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    if (path == own) break;
  }
  ASSERT_EQ(::chmod(QFile::encodeName(In("")).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(tone).constData(), 0600), 0);  // root's alone
  const QStringList wrapper =
      nobody + QStringList{"sh", "-c",
                           "shift && exec env HOME=\"$0/home\" XDG_CONFIG_HOME=\"$0/home/.config\" "
                           "TMPDIR=\"$0/tmp\" XDG_STATE_HOME=\"$0/state\" \"$@\"",
                           own};
  const QString readable = In("readable.wav");
  ASSERT_TRUE(QFile::copy(tone, readable));
  ASSERT_EQ(::chmod(QFile::encodeName(readable).constData(), 0644), 0);
  const struct {
    QStringList args;
    QString says;
  } denied[] = {
      {{"process", tone, "--out", own}, "cannot read " + tone + ": Permission denied"},
      {{"process", readable, "--out", Out() + "/album"},
       "cannot create the folder " + Out() + "/album: Permission denied"},
  };
  ASSERT_EQ(::chmod(QFile::encodeName(Out()).constData(), 0755), 0);
  for (const auto& c : denied) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult run = Run(c.args, wrapper);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains(c.says)) << run.ErrText().toStdString();
  }
}

TEST_F(CliProcess, AnInputLongerThanAWavFileCanHoldIsRefusedBeforeAnyWork) {
  // 8-bit mono, a byte a frame: one frame more than a 16-bit stereo WAV file holds, in a sparse
  // file that takes no room on the disk.
  constexpr quint64 kLargestFrames = (0xFFFFFFFFull + 8 - 44) / 4;
  const QString path = In("long.wav");
  for (const quint64 frames : {kLargestFrames + 1, kLargestFrames + 44100ull * 3600}) {
    SCOPED_TRACE(frames);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray header;
    const auto add32 = [&](quint32 v) {
      for (int i = 0; i < 4; ++i) header.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto add16 = [&](quint16 v) {
      header.append(static_cast<char>(v & 0xFF));
      header.append(static_cast<char>(v >> 8));
    };
    header.append("RIFF");
    add32(static_cast<quint32>(36 + frames));
    header.append("WAVEfmt ");
    add32(16);
    add16(1);  // PCM
    add16(1);  // mono
    add32(44100);
    add32(44100);
    add16(1);
    add16(8);
    header.append("data");
    add32(static_cast<quint32>(frames));
    ASSERT_EQ(file.write(header), 44);
    ASSERT_TRUE(file.resize(static_cast<qint64>(44 + frames)));
    file.close();

    const CliResult run = Run({"process", path, "--out", Out(), "--split", "none"});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains(
        "longer than a WAV file can hold (at most 6:45:47 of 16-bit stereo at 44100 Hz)"))
        << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains("nothing was done")) << run.ErrText().toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(OutEntries().isEmpty());
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }
  QFile::remove(path);
}

TEST_F(CliProcess, AFailingWriteIsReportedAndCleanedUp) {
  // A file-size limit below the recording's size fails the temporary file's writes the way a
  // full disk does.
  if (QStandardPaths::findExecutable("prlimit").isEmpty()) GTEST_SKIP() << "prlimit is missing";
  const QString tone = MakeTone("tone.wav", 9, {"-c", "2", "-b", "16", "-e", "signed"});
  const CliResult run =
      Run({"process", tone, "--out", Out(), "--split", "2,5"}, {"prlimit", "--fsize=1000000"});
  EXPECT_FALSE(run.crashed);
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
  EXPECT_TRUE(run.ErrText().contains("cannot write the temporary recording"))
      << run.ErrText().toStdString();
  EXPECT_TRUE(run.ErrText().contains("File too large")) << run.ErrText().toStdString();
  EXPECT_TRUE(OutEntries().isEmpty());
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliProcess, ATrackThatLandedButCannotBeTaggedLeavesNoRunBehind) {
  // A file-size limit that the track reaches with its samples, so that its tags cannot be
  // added (as at the WAV size limit): the track is in the album, untagged; nothing is left to
  // keep, and the tool says nothing of keeping it.
  if (QStandardPaths::findExecutable("prlimit").isEmpty()) GTEST_SKIP() << "prlimit is missing";
  const QString tone = MakeTone("tone.wav", 1, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto input = ReadWav(tone);
  ASSERT_TRUE(input);
  const CliResult run = Run({"process", tone, "--out", Out(), "--split", "none", "--wav-tags"},
                            {"prlimit", "--fsize=" + QString::number(44 + input->data.size())});
  EXPECT_FALSE(run.crashed);
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
  EXPECT_TRUE(run.ErrText().contains("File too large")) << run.ErrText().toStdString();
  EXPECT_FALSE(run.ErrText().contains("kept")) << run.ErrText().toStdString();
  const auto landed = ReadWav(Out() + "/Album/Track 1.wav");
  ASSERT_TRUE(landed);
  EXPECT_TRUE(landed->data == input->data);
  EXPECT_TRUE(Run({"recover", "--list"}).json["orphans"].toArray().isEmpty());
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliProcess, AFullOutFolderKeepsTheTracksAndRecoverFinishesTheAlbum) {
  const QString tone = MakeTone("tone.wav", 9, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto input = ReadWav(tone);
  ASSERT_TRUE(input);
  // The out folder holds the first two tracks (2 s and 3 s) but not the third (4 s).
  std::string why;
  const QStringList wrapper = WithSmallFileSystem(Out(), "size=1100k", &why);
  if (wrapper.isEmpty()) GTEST_SKIP() << why;
  const CliResult run =
      Run({"process", tone, "--out", Out(), "--split", "2,5", "--artist", "A", "--album", "B",
           "--title", "One", "--title", "Two", "--title", "Three"},
          wrapper);
  EXPECT_FALSE(run.crashed);
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
  EXPECT_TRUE(run.ErrText().contains("No space left on device")) << run.ErrText().toStdString();
  EXPECT_TRUE(run.ErrText().contains("recover --out")) << run.ErrText().toStdString();

  // The small file system went with its namespace, and the two tracks on it; the third is kept
  // with its title, and recovery finishes the album with it, once.
  const CliResult list = Run({"recover", "--list"});
  ASSERT_EQ(list.json["orphans"].toArray().size(), 1) << list.out.toStdString();
  const CliResult recovered = Run({"recover", "--out", Out()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
  EXPECT_EQ(OutEntries(), QStringList{"A B"});
  EXPECT_EQ(OutEntries("A B"), QStringList{"Three.wav"});
  const auto three = ReadWav(Out() + "/A B/Three.wav");
  ASSERT_TRUE(three);
  EXPECT_TRUE(three->data == input->data.mid(5 * kSecondBytes, 4 * kSecondBytes));
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliProcess, KilledWhileCuttingOrExportingRecoverFinishesTheAlbumWithEachTrackOnce) {
  const QString tone = MakeTone("tone.wav", 9, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto toneData = ReadWav(tone);
  ASSERT_TRUE(toneData);
  // A side cut into fewer tracks than the detector finds: the gap finder's boundaries are the
  // ones a recovery has to cut at, and what an unkilled run exports is what it has to give.
  const QString side = MakeSide(2);
  const std::vector<qint64> detected =
      Integers(Run({"analyse", side}).json["splitPositions"].toArray());
  const CliResult whole = Run({"process", side, "--out", Path("whole"), "--tracks", "3"});
  ASSERT_EQ(whole.exitCode, 0) << whole.ErrText().toStdString();
  const std::vector<qint64> chosen = Integers(whole.json["splitPositions"].toArray());
  ASSERT_EQ(chosen.size(), 3u);
  ASSERT_EQ(detected.size(), 4u) << "the detector finds every gap of the side";
  std::vector<QByteArray> wholeTracks;
  for (const auto& track : whole.json["tracks"].toArray()) {
    const auto wav = ReadWav(track.toObject()["path"].toString());
    ASSERT_TRUE(wav);
    wholeTracks.push_back(wav->data);
  }
  ASSERT_EQ(wholeTracks.size(), 3u);
  const auto sideData = ReadWav(side);
  ASSERT_TRUE(sideData);
  EXPECT_TRUE(wholeTracks[0] + wholeTracks[1] + wholeTracks[2] == sideData->data)
      << "the unkilled run's tracks are the side, cut where the gap finder chose";

  // An album on a second file system gets each track as a flushed copy, and then the source is
  // deleted: a kill between the two leaves the track in both places.
  QTemporaryDir memory("/dev/shm/orlaquin-cli-XXXXXX");
  const bool secondFileSystem = memory.isValid() && OnAnotherFileSystem(memory.path(), Out());
  const struct {
    const char* point;  // where the tool is stopped
    int signal;
    bool acrossFileSystems;
    bool titled = true;      // the tool was given artist, album and titles
    bool gapFinder = false;  // the side with --tracks 3 instead of the tone split at 2 s and 5 s
  } cases[] = {
      // The last track cut, the recording shortened: the typed tags were noted before cutting.
      {"cutting", SIGKILL, false},
      {"export", SIGKILL, false},  // the first track moved into the album
      {"move-copied", SIGKILL, true},
      // Untitled: the notes hold the placeholders, and the names stay those of the export.
      {"move-copied", SIGKILL, true, false},
      // Ctrl-C: cutting ends, and the tool stops there, keeping the tracks (exit 130).
      {"cutting", SIGINT, false},
      // The gap finder's boundaries are noted as the accepted ones before cutting, and the
      // recovery cuts the rest of the side at them.
      {"cutting", SIGKILL, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.titled ? "" : " untitled") +
                 (c.gapFinder ? " --tracks" : ""));
    if (c.acrossFileSystems && !secondFileSystem) {
      std::cout << "[ SKIPPED ] " << c.point << ": no second file system (/dev/shm) here\n";
      continue;
    }
    const QString out = (c.acrossFileSystems ? memory.path() : Out()) + "/" + c.point +
                        QString::number(c.signal) + (c.titled ? "" : "-untitled") +
                        (c.gapFinder ? "-tracks" : "");
    ASSERT_TRUE(QDir().mkpath(out));
    // The tracks expected: where each one ends, and its bytes.
    std::vector<qint64> ends;
    std::vector<QByteArray> expectedTracks;
    if (c.gapFinder) {
      ends = chosen;
      expectedTracks = wholeTracks;
    } else {
      qint64 from = 0;
      for (const qint64 end : {2 * kSecondBytes, 5 * kSecondBytes, 9 * kSecondBytes}) {
        ends.push_back(end);
        expectedTracks.push_back(toneData->data.mid(from, end - from));
        from = end;
      }
    }
    PauseAt(c.point);
    QProcess process;
    QStringList args = c.gapFinder ? QStringList{"process", side, "--out", out, "--tracks", "3"}
                                   : QStringList{"process", tone, "--out", out, "--split", "2,5"};
    if (c.titled) {
      args +=
          {"--artist", "A", "--album", "B", "--title", "One", "--title", "Two", "--title", "Three"};
    }
    Start(process, args);
    QByteArray err;
    ASSERT_TRUE(WaitForPause(process, c.point, &err)) << err.toStdString();
    if (c.gapFinder) {
      // Stopped after the last track was cut: the boundaries the tool chose are the run's
      // accepted ones, the end of the last track after them.
      const QStringList runs = RunRecords();
      ASSERT_EQ(runs.size(), 1) << runs.join(", ").toStdString();
      const QJsonObject noted = ReadJson(runs[0]);
      EXPECT_EQ(Integers(noted["reviewedSplits"].toArray()), chosen);
      EXPECT_EQ(noted["cut"].toArray().size(), 1);
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.signal), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    PauseAt({});
    if (c.signal == SIGINT) {
      EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process.exitCode(), 130);
      const QString said = QString::fromUtf8(err + process.readAllStandardError());
      EXPECT_TRUE(said.contains("recover --out")) << said.toStdString();
    }

    const CliResult recovered = Run({"recover", "--out", out});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
    const QStringList albums = QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(albums.size(), 1) << albums.join(", ").toStdString();
    EXPECT_EQ(albums[0], c.titled ? "A B" : "Album");
    const QStringList names = c.titled ? QStringList{"One.wav", "Two.wav", "Three.wav"}
                                       : QStringList{"Track 1.wav", "Track 2.wav", "Track 3.wav"};
    const QString album = out + "/" + albums[0];
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(QDir(album).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
    // Every sample once, in its track, and each track ends where it was to end.
    qint64 from = 0;
    for (std::size_t t = 0; t < 3; ++t) {
      const auto wav = ReadWav(album + "/" + names[static_cast<qsizetype>(t)]);
      ASSERT_TRUE(wav) << names[static_cast<qsizetype>(t)].toStdString();
      EXPECT_EQ(wav->data.size(), ends[t] - from) << "track " << t + 1;
      EXPECT_TRUE(wav->data == expectedTracks[t]) << "track " << t + 1;
      from = ends[t];
    }
    EXPECT_TRUE(Run({"recover", "--list"}).json["orphans"].toArray().isEmpty());
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }
}

TEST_F(CliProcess, KilledWhileCopyingWhereNoUnnamedFilesAreNoPartialTrackHasItsName) {
  // An album on another file system that has no unnamed files (many USB sticks and network
  // shares; the tool's test hook says so of any): a track is copied under a hidden name and
  // renamed into place, so a kill half way through the copy leaves nothing under its name, and
  // recover lands it under that name, taking the hidden part over.
  QTemporaryDir memory("/dev/shm/orlaquin-cli-XXXXXX");
  if (!memory.isValid() || !OnAnotherFileSystem(memory.path(), Out())) {
    GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
  }
  const QString tone = MakeTone("tone.wav", 9, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto input = ReadWav(tone);
  ASSERT_TRUE(input);
  m_extraEnvironment.insert("ORLAQUIN_TEST_NO_UNNAMED_FILES", "1");
  PauseAt("move-copying");
  QProcess process;
  Start(process, {"process", tone, "--out", memory.path(), "--split", "2,5", "--artist", "A",
                  "--album", "B", "--title", "One", "--title", "Two", "--title", "Three"});
  QByteArray err;
  ASSERT_TRUE(WaitForPause(process, "move-copying", &err)) << err.toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
  ASSERT_TRUE(process.waitForFinished(60000));
  PauseAt({});
  const QString album = memory.path() + "/A B";
  const auto visible = [&] { return QDir(album).entryList(QDir::Files, QDir::Name); };
  EXPECT_TRUE(visible().isEmpty()) << visible().join(", ").toStdString();

  const CliResult recovered = Run({"recover", "--out", memory.path()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
  EXPECT_EQ(QDir(album).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"One.wav", "Three.wav", "Two.wav"}));
  qint64 from = 0;
  const QStringList names{"One.wav", "Two.wav", "Three.wav"};
  const qint64 ends[] = {2 * kSecondBytes, 5 * kSecondBytes, 9 * kSecondBytes};
  for (int t = 0; t < 3; ++t) {
    const auto wav = ReadWav(album + "/" + names[t]);
    ASSERT_TRUE(wav) << names[t].toStdString();
    EXPECT_TRUE(wav->data == input->data.mid(from, ends[t] - from)) << names[t].toStdString();
    from = ends[t];
  }
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliProcess, KilledBetweenMovingAWavTrackAndTaggingItRecoverTagsIt) {
  const QString tone = MakeTone("tone.wav", 9, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto input = ReadWav(tone);
  ASSERT_TRUE(input);
  // Whether the file holds its tags after its samples, with its title.
  const auto tagged = [](const QString& path, const QByteArray& title) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    const auto wav = ReadWav(path);
    return wav && bytes.size() > 44 + wav->data.size() && bytes.contains("INAM") &&
           bytes.indexOf(title, 44 + wav->data.size()) > 0;
  };
  const struct {
    const char* name;
    QStringList split;
    QStringList titles;
  } cases[] = {
      // The first track moved, the others still in the run.
      {"three tracks", {"--split", "2,5"}, {"One", "Two", "Three"}},
      // The one track moved: nothing but its tagging is left of the run.
      {"one track", {"--split", "none"}, {"Solo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = Out() + "/" + c.name;
    QStringList args{"process", tone, "--out", out, "--wav-tags", "--artist", "A", "--album", "B"};
    args += c.split;
    for (const QString& title : c.titles) args += {"--title", title};
    PauseAt("wav-moved");
    QProcess process;
    Start(process, args);
    QByteArray err;
    ASSERT_TRUE(WaitForPause(process, "wav-moved", &err)) << err.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    PauseAt({});
    const QString first = out + "/A B/" + c.titles[0] + ".wav";
    ASSERT_TRUE(QFile::exists(first));
    EXPECT_FALSE(tagged(first, c.titles[0].toUtf8()));

    ASSERT_EQ(Run({"recover", "--list"}).json["orphans"].toArray().size(), 1);
    const CliResult recovered = Run({"recover", "--out", out});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
    QStringList expected;
    for (const QString& title : c.titles) expected << title + ".wav";
    expected.sort();
    EXPECT_EQ(QDir(out + "/A B").entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QByteArray joined;
    for (const QString& title : c.titles) {
      const QString path = out + "/A B/" + title + ".wav";
      EXPECT_TRUE(tagged(path, title.toUtf8())) << title.toStdString();
      const auto wav = ReadWav(path);
      ASSERT_TRUE(wav);
      joined += wav->data;
    }
    EXPECT_TRUE(joined == input->data);
    EXPECT_TRUE(Run({"recover", "--list"}).json["orphans"].toArray().isEmpty());
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }
}

TEST_F(CliProcess, InterruptDuringTheExportStopsItBeforeTheNextTrackEveryTime) {
  const QString tone = MakeTone("tone.wav", 9, {"-c", "2", "-b", "16", "-e", "signed"});
  const auto input = ReadWav(tone);
  ASSERT_TRUE(input);
  // The signal arrives right after the first track landed; the rest is a rename away, so only
  // a stop that is seen before the next track keeps it from landing too. A few tries each, as a
  // race would pass now and then.
  for (const int signal : {SIGINT, SIGTERM}) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << ", try " << attempt);
      const QString out = Out() + QString("/%1-%2").arg(signal).arg(attempt);
      ASSERT_TRUE(QDir().mkpath(out));
      PauseAt("export");
      QProcess process;
      Start(process, {"process", tone, "--out", out, "--split", "2,5", "--artist", "A", "--album",
                      "B", "--title", "One", "--title", "Two", "--title", "Three"});
      QByteArray err;
      ASSERT_TRUE(WaitForPause(process, "export", &err)) << err.toStdString();
      ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal), 0);
      ASSERT_TRUE(process.waitForFinished(60000));
      PauseAt({});
      err += process.readAllStandardError();
      EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
      EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
      const QString said = QString::fromUtf8(err);
      EXPECT_TRUE(said.contains("export interrupted: 1 of 3 track(s)")) << said.toStdString();
      EXPECT_TRUE(said.contains("recover --out")) << said.toStdString();
      EXPECT_EQ(QDir(out + "/A B").entryList(QDir::Files), QStringList{"One.wav"});

      // The two tracks that were not moved are kept, and recovery lands them once.
      const CliResult recovered = Run({"recover", "--out", out});
      ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
      EXPECT_EQ(QDir(out + "/A B").entryList(QDir::Files, QDir::Name),
                (QStringList{"One.wav", "Three.wav", "Two.wav"}));
      const auto three = ReadWav(out + "/A B/Three.wav");
      ASSERT_TRUE(three);
      EXPECT_TRUE(three->data == input->data.mid(5 * kSecondBytes, 4 * kSecondBytes));
      EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
    }
  }
}

TEST_F(CliProcess, AnUnwritableOutFolderIsRefusedBeforeAnyWorkAndTracksFollowTheUmask) {
  const QString tone = MakeTone("tone.wav", 3, {"-c", "2", "-b", "16", "-e", "signed"});
  std::string why;
  const QStringList readOnly = WithSmallFileSystem(Out(), "ro,size=64k", &why);
  if (!readOnly.isEmpty()) {
    const CliResult run = Run({"process", tone, "--out", Out(), "--split", "1"}, readOnly);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains("cannot write into the folder"))
        << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains("Read-only file system")) << run.ErrText().toStdString();
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }

  // The temporary files are private; the user's tracks get what the umask gives a new file.
  const CliResult run = Run({"process", tone, "--out", Out(), "--split", "1"},
                            {"sh", "-c", "umask 027 && shift && exec \"$@\"", "sh"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  for (const auto& track : run.json["tracks"].toArray()) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(track.toObject()["path"].toString()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  if (readOnly.isEmpty()) GTEST_SKIP() << "the read-only case: " << why;
}

TEST_F(CliProcess, RunsAtTheSameTimeNeverTouchEachOthersFiles) {
  // Several runs of one user at once, each with its own input: every album is exact.
  constexpr int kRuns = 4;
  std::vector<QByteArray> inputs;
  std::vector<std::unique_ptr<QProcess>> processes;
  for (int i = 0; i < kRuns; ++i) {
    const QString name = QString("tone%1.wav").arg(i);
    Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", In(name), "synth", "6", "sine",
         QString::number(300 + 100 * i), "gain", "-6"});
    inputs.push_back(ReadWav(In(name))->data);
    processes.push_back(std::make_unique<QProcess>());
    Start(*processes.back(), {"process", In(name), "--out", Out(), "--split", "2,4", "--album",
                              QString("Run %1").arg(i)});
  }
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(i);
    const CliResult run = Finish(*processes[i]);
    ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
    const QJsonArray tracks = run.json["tracks"].toArray();
    ASSERT_EQ(tracks.size(), 3);
    for (int t = 0; t < 3; ++t) {
      const auto wav = ReadWav(tracks[t].toObject()["path"].toString());
      ASSERT_TRUE(wav);
      EXPECT_TRUE(wav->data == inputs[i].mid(t * 2 * kSecondBytes, 2 * kSecondBytes)) << t;
    }
  }
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

}  // namespace
}  // namespace orlaquin::test

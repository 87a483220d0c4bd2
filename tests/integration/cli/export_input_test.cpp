// SPDX-License-Identifier: GPL-3.0-or-later
// What the user hands orlaquin-cli for the finished files, and what it makes of it: cover images
// that are no regular file or are cut short, tag texts with control characters, float samples
// that are no number, and an album folder to join that holds entries that are no tracks.

#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "run/run_folder.h"
#include "tests/integration/cli/cli_runner.h"

namespace orlaquin::test {
namespace {

namespace fs = std::filesystem;

class CliExportInput : public CliFixture {
 protected:
  // Skips the whole test, before its body runs, when metaflac or sox cannot be found on the PATH;
  // a test here needs sox for its inputs and metaflac to read FLAC tags.
  void SetUp() override {
    CliFixture::SetUp();
    for (const char* tool : {"metaflac", "sox"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is missing";
    }
  }

  // Makes a 44100 Hz stereo 500 Hz sine at -20 dB under In(name), one second being 44100 frames;
  // the format flags default to 16-bit signed, and the NaN test passes 32-bit float instead.
  QString MakeTone(const QString& name, int seconds,
                   const QStringList& format = {"-b", "16", "-e", "signed"}) {
    const QString path = In(name);
    Sox(QStringList{"-n", "-r", "44100", "-c", "2"} + format +
        QStringList{path, "synth", QString::number(seconds), "sine", "500", "gain", "-20"});
    return path;
  }

  // A photo-like image (noise over a gradient), so that its coded data is most of the file.
  QByteArray Image(const char* format, bool progressive = false) {
    // The fixed seed gives the same bytes on every run, and each channel stays in range: red is at
    // most 199 + 55 = 254, green at most 149 + 99 = 248.
    QImage image(200, 150, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        image.setPixel(x, y, qRgb(x + random.bounded(56), y + random.bounded(100), 90));
      }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Progressive scan only changes what the JPEG writer produces; PNG ignores it.
    writer.setProgressiveScanWrite(progressive);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
  }

  // The QFile closes when it goes out of scope at the return, so the bytes are on disk before the
  // caller hands the path to the tool.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = In(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Runs the tool and kills it when it has not ended within a minute (it was waiting for ever).
  CliResult RunBounded(const QStringList& args) {
    QProcess process;
    Start(process, args);
    // On a timeout the process is killed and reaped, and a default CliResult comes back; the
    // caller's exit-code check then fails too. On success only exitCode and err are filled, and
    // out and json stay empty.
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << args.join(' ').toStdString() << " did not end";
      return {};
    }
    CliResult result;
    result.exitCode = process.exitCode();
    result.err = process.readAllStandardError();
    return result;
  }

  // NAME=value lines as metaflac reads them.
  static QStringList FlacTags(const QString& path) {
    QProcess metaflac;
    // "-" sends the tags to standard output, and --no-utf8-convert passes the stored bytes on
    // unchanged.
    metaflac.start("metaflac", {"--export-tags-to=-", "--no-utf8-convert", path});
    // A timeout gives an empty list, so every later contains() check fails instead of hanging.
    if (!metaflac.waitForFinished(10000)) return {};
    // SkipEmptyParts drops the empty piece after the last newline, so each entry is one NAME=value
    // line.
    return QString::fromUtf8(metaflac.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  }
};

TEST_F(CliExportInput, ACoverThatIsNoRegularFileIsRefusedAtOnce) {
  const QString tone = MakeTone("tone.wav", 1);
  const QString fifo = In("fifo.jpg");
  // Opening a FIFO for reading blocks until a writer opens it, so these runs go through
  // RunBounded; if the tool opens the cover, the test reports a hang instead of blocking.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // A directory whose name looks like an image.
  ASSERT_TRUE(QDir().mkpath(In("folder.jpg")));
  // Each cover is paired with the word its error line must hold.
  for (const auto& [cover, says] : {std::pair{fifo, "FIFO"}, {In("folder.jpg"), "folder"}}) {
    for (const QStringList& args :
         {QStringList{"process", tone, "--out", Out(), "--format", "flac", "--cover", cover},
          QStringList{"recover", "--out", Out(), "--cover", cover}}) {
      SCOPED_TRACE(args.join(' ').toStdString());
      const CliResult run = RunBounded(args);
      // A refused option gives exit 2, exactly one error line naming the kind of entry and its
      // path, and nothing written into the out folder.
      EXPECT_EQ(run.exitCode, 2);
      ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
      EXPECT_TRUE(run.ErrText().contains(says)) << run.ErrText().toStdString();
      EXPECT_TRUE(run.ErrText().contains(cover)) << run.ErrText().toStdString();
      EXPECT_TRUE(OutEntries().isEmpty()) << OutEntries().join(", ").toStdString();
    }
  }

  // A run whose notes name the FIFO as its cover is recovered without it.
  ASSERT_TRUE(QDir().mkpath(Recordings()));
  ASSERT_EQ(::chmod(QFile::encodeName(Recordings()).constData(), 0700), 0);
  {
    // Builds by hand the run folder an interrupted export would leave: the tone as its recording,
    // and notes that ask for FLAC with the FIFO as cover. Keep() comes before Close() because the
    // folder must stay for recover to find.
    CRunFolder run;
    ASSERT_TRUE(run.Create(QFile::encodeName(Recordings()).toStdString()));
    ASSERT_TRUE(QFile::copy(tone, QFile::decodeName((run.Path() + "/temp0.wav").c_str())));
    run.Journal().Update([&](RunRecord& r) {
      r.recording = "temp0.wav";
      r.tagged = true;
      r.artist = "A";
      r.album = "B";
      r.titles = {"One"};
      r.files.given = true;
      r.files.format = "flac";
      r.files.artist = "A";
      r.files.album = "B";
      r.files.titles = {"One"};
      r.files.coverPath = fifo;
    });
    run.Keep();
    run.Close();
  }
  // Recover is given no --cover, so the only cover it knows is the FIFO in the notes; finishing
  // with exit 0 means the run was not blocked on it.
  const CliResult recovered = RunBounded({"recover", "--out", Out()});
  EXPECT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
  // The album holds the track alone, with no cover file beside it.
  EXPECT_EQ(OutEntries("A B"), QStringList{"One.flac"});
}

TEST_F(CliExportInput, ACoverCutShortIsRefusedWithTheCause) {
  const QString tone = MakeTone("tone.wav", 1);
  const QByteArray jpeg = Image("jpeg");
  const QByteArray progressive = Image("jpeg", true);
  const QByteArray png = Image("png");
  // Both images are asserted to be over 10000 bytes, so cutting to 70 % removes thousands of bytes
  // and not just the last few.
  ASSERT_GT(jpeg.size(), 10000);
  ASSERT_GT(png.size(), 10000);
  // Keeps the given share of the bytes, rounded down by the cast: 20000 bytes at 0.7 keep 14000.
  const auto cut = [](const QByteArray& bytes, double part) {
    return bytes.left(static_cast<qsizetype>(static_cast<double>(bytes.size()) * part));
  };
  const struct {
    const char* name;
    QByteArray bytes;
  } refused[] = {
      {"cut.jpg", cut(jpeg, 0.7)},
      {"cut-progressive.jpg", cut(progressive, 0.7)},
      {"no-end-marker.jpg", jpeg.chopped(2)},
      {"cut-in-header.jpg", jpeg.left(300)},
      {"cut.png", cut(png, 0.7)},
      {"no-end-chunk.png", png.chopped(12)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const QString cover = Write(c.name, c.bytes);
    const CliResult run =
        Run({"process", tone, "--out", Out(), "--format", "flac", "--cover", cover});
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
    // The error line must read "<path> does not decode"; the path alone would not show the cause.
    EXPECT_TRUE(run.ErrText().contains(cover + " does not decode")) << run.ErrText().toStdString();
    EXPECT_TRUE(OutEntries().isEmpty()) << OutEntries().join(", ").toStdString();
  }

  // Whole images are taken, also with bytes after their end (as some cameras write them).
  const struct {
    const char* name;
    QByteArray bytes;
  } taken[] = {
      {"whole.jpg", jpeg},
      {"progressive.jpg", progressive},
      {"trailing.jpg", jpeg + QByteArray(100, 'x')},
      {"whole.png", png},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.name);
    // Each case gets its own out folder. With no artist or album given, the album folder is
    // "Album", and the cover keeps the extension of the case's name.
    const QString out = Out() + "/" + c.name;
    const CliResult run = Run({"process", tone, "--out", out, "--format", "flac", "--cover",
                               Write(c.name, c.bytes), "--title", "One"});
    ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
    const QString copy = out + "/Album/cover." + (QString(c.name).endsWith("png") ? "png" : "jpg");
    // Matching hashes mean the cover is copied byte for byte, including the 100 trailing bytes of
    // trailing.jpg.
    EXPECT_EQ(Sha256(copy), Sha256(In(c.name)));
  }
}

TEST_F(CliExportInput, TagsKeepTheTypedTextWithoutControlCharacters) {
  const QString tone = MakeTone("tone.wav", 3);
  // The literal is split after \x01 because a hex escape takes every hex digit that follows it,
  // and "\x01Bell" would read the "Be" as part of the escape. Traced against clean: ESC, \x01, DEL
  // and the C1 code 0x9B are dropped; LF, CRLF, CR and tab each become one space.
  const QString title = QString(
                            "Red\x1B[31m Line\nTwo\r\nThree\rFour\x01"
                            "Bell\x7F") +
                        QChar(0x9B) + "End\tTab";
  const QString clean = "Red[31m Line Two Three FourBellEnd Tab";
  // The artist carries an ESC ] ... BEL sequence, which leaves "Art]0;xist". The date's trailing
  // CRLF becomes one space that is kept ("DATE=1979 "). The third title is a line break alone. The
  // split at 1 and 2 s of the 3-second tone gives three tracks.
  const QStringList tags{"--split", "1,2",     "--artist", "Art\x1B]0;x\x07ist",
                         "--album", "Al\nbum", "--title",  title,
                         "--title", "Plain",   "--title",  "\n",
                         "--date",  "1979\r\n"};
  // The same tags go into FLAC, and into WAV with --wav-tags, which writes both an INFO and an
  // ID3v2 tag.
  for (const QStringList& format : {QStringList{"flac"}, QStringList{"wav", "--wav-tags"}}) {
    SCOPED_TRACE(format.front().toStdString());
    const QString out = Out() + "/" + format.front();
    const CliResult run =
        Run(QStringList{"process", tone, "--out", out, "--format"} + format + tags);
    ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
    const QJsonArray tracks = run.json["tracks"].toArray();
    ASSERT_EQ(tracks.size(), 3);
    const QString first = tracks[0].toObject()["path"].toString();
    const QString third = tracks[2].toObject()["path"].toString();
    if (format.front() == "flac") {
      // One line per tag: nothing splits a value over two.
      const QStringList found = FlacTags(first);
      for (const QString& line : {"TITLE=" + clean, QString("ARTIST=Art]0;xist"),
                                  QString("ALBUM=Al bum"), QString("DATE=1979 ")}) {
        EXPECT_TRUE(found.contains(line))
            << line.toStdString() << " in " << found.join(" | ").toStdString();
      }
      // Every exported line must start with NAME=; a value still holding a raw line break would
      // leave a continuation line that fails this.
      for (const QString& line : found) {
        EXPECT_TRUE(QRegularExpression("^[A-Z]+=").match(line).hasMatch()) << line.toStdString();
      }
      // A title of a line break alone is no title: the file's name stands in.
      EXPECT_TRUE(FlacTags(third).contains("TITLE=Track 3"))
          << FlacTags(third).join(" | ").toStdString();
      // The TagLib checks below are only for WAV files.
      continue;
    }
    TagLib::RIFF::WAV::File file(QFile::encodeName(first).constData());
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(file.hasInfoTag() && file.hasID3v2Tag());
    // to8Bit(true) gives UTF-8, so the result compares with std::string literals and
    // toStdString().
    const auto text = [](const TagLib::String& s) { return s.to8Bit(true); };
    EXPECT_EQ(text(file.InfoTag()->title()), clean.toStdString());
    EXPECT_EQ(text(file.InfoTag()->artist()), "Art]0;xist");
    EXPECT_EQ(text(file.InfoTag()->album()), "Al bum");
    EXPECT_EQ(text(file.ID3v2Tag()->title()), clean.toStdString());
    EXPECT_EQ(text(file.ID3v2Tag()->artist()), "Art]0;xist");
    EXPECT_EQ(text(file.ID3v2Tag()->album()), "Al bum");
  }
}

TEST_F(CliExportInput, FloatSamplesThatAreNoNumberBecomeSilence) {
  const QString input = MakeTone("float.wav", 1, {"-b", "32", "-e", "floating-point"});
  QFile file(input);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // Skips the 4-byte chunk ID and the 4-byte size. If "data" is not found, indexOf gives -1 and
  // this gives 7, which the next assertion rejects.
  const qsizetype data = bytes.indexOf("data") + 8;
  ASSERT_GT(data, 8);
  // Both signs of NaN, quiet and signalling, among the tone's samples.
  const std::uint32_t nans[] = {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFFFFFFFu};
  // Indices of interleaved samples: one second of stereo holds 88200, so 88199 is the very last
  // one. Patterns cycle by i % 4: 100 and 60000 get the first, 101 and 88199 the second.
  const qsizetype at[] = {100, 101, 5000, 30001, 60000, 88199};
  for (std::size_t i = 0; i < std::size(at); ++i) {
    std::memcpy(bytes.data() + data + 4 * at[i], &nans[i % std::size(nans)], 4);
  }
  // The same number of bytes is written back from offset 0, so the file's size and headers do not
  // change.
  file.seek(0);
  file.write(bytes);
  file.close();

  const CliResult run = Run({"process", input, "--out", Out(), "--split", "none"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  // The count must equal the six positions that were overwritten.
  EXPECT_TRUE(run.ErrText().contains("6 sample(s) of the input are no number (NaN)"))
      << run.ErrText().toStdString();
  const auto wav = ReadWav(run.json["tracks"].toArray()[0].toObject()["path"].toString());
  ASSERT_TRUE(wav);
  // 44100 frames of 16-bit stereo give 88200 samples, that is 176400 bytes.
  ASSERT_EQ(wav->data.size(), 88200 * 2);
  const auto* samples = reinterpret_cast<const std::int16_t*>(wav->data.constData());
  for (qsizetype i = 0; i < 88200; ++i) {
    float f;
    // Each output sample must equal the input float times 32768, rounded by lrint, with NaN giving
    // 0; the loop stops at the first mismatch so a broken run reports one line and not thousands.
    std::memcpy(&f, bytes.constData() + data + 4 * i, 4);
    const std::int16_t expected =
        std::isnan(f) ? 0 : static_cast<std::int16_t>(std::lrint(f * 32768.0f));
    if (samples[i] != expected) {
      ADD_FAILURE() << "sample " << i << " is " << samples[i] << ", not " << expected;
      break;
    }
  }
  // The peak is the tone's (-20 dB), not full scale.
  EXPECT_NEAR(run.json["peakDb"].toDouble(), -20.0, 1.0);
  // analyse must report the same count from the same file.
  const CliResult analysed = Run({"analyse", input});
  ASSERT_EQ(analysed.exitCode, 0) << analysed.ErrText().toStdString();
  EXPECT_TRUE(analysed.ErrText().contains("6 sample(s) of the input are no number (NaN)"))
      << analysed.ErrText().toStdString();
}

TEST_F(CliExportInput, AnAlbumJoinedCountsOnlyItsRegularTrackFiles) {
  const QString tone = MakeTone("tone.wav", 3);
  // --append adds to an album folder that already exists, and --number puts the track number in
  // front of each name. The split gives three tracks per run.
  const QStringList common{"--split", "1,2",      "--artist", "A",        "--album",
                           "B",       "--format", "flac",     "--number", "--append"};
  const CliResult sideA = Run(QStringList{"process", tone, "--out", Out()} + common +
                              QStringList{"--title", "a1", "--title", "a2", "--title", "a3"});
  ASSERT_EQ(sideA.exitCode, 0) << sideA.ErrText().toStdString();
  const fs::path album = QFile::encodeName(Out() + "/A B").toStdString();
  // A FIFO, a dangling symlink and a directory with an upper-case extension: three entries whose
  // names look like tracks but are not regular files.
  ASSERT_EQ(::mkfifo((album / "fifo.flac").c_str(), 0600), 0);
  fs::create_symlink(album / "gone.flac", album / "dangling.flac");
  fs::create_directory(album / "folder.FLAC");

  // If those three counted, side B would be numbered from 7 with a total of 9; the expected names
  // and tags start at 4 and total 6.
  const CliResult sideB = Run(QStringList{"process", tone, "--out", Out()} + common +
                              QStringList{"--title", "b1", "--title", "b2", "--title", "b3"});
  ASSERT_EQ(sideB.exitCode, 0) << sideB.ErrText().toStdString();
  EXPECT_EQ(sideB.json["albumFolder"].toString(), Out() + "/A B");
  const QStringList entries = OutEntries("A B");
  for (const char* name : {"04 b1.flac", "05 b2.flac", "06 b3.flac"}) {
    EXPECT_TRUE(entries.contains(name)) << entries.join(", ").toStdString();
  }
  for (int n = 4; n <= 6; ++n) {
    // n = 4 gives "04 b1.flac", and n = 6 gives "06 b3.flac".
    const QString path = QString("%1/A B/0%2 b%3.flac").arg(Out()).arg(n).arg(n - 3);
    const QStringList found = FlacTags(path);
    EXPECT_TRUE(found.contains(QString("TRACKNUMBER=%1").arg(n)))
        << found.join(" | ").toStdString();
    EXPECT_TRUE(found.contains("TRACKTOTAL=6")) << found.join(" | ").toStdString();
  }
}

}  // namespace
}  // namespace orlaquin::test

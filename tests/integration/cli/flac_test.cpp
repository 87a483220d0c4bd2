// SPDX-License-Identifier: GPL-3.0-or-later
// orlaquin-cli writing FLAC files: the samples of the WAV export, the tags as typed, the cover,
// and a full disk that keeps the unfinished tracks for `recover`, which finishes them as FLAC.

#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QStandardPaths>

#include "tests/integration/cli/cli_runner.h"

namespace orlaquin::test {
namespace {

// Turns positions in seconds into byte offsets in capture-format data, as the split positions in
// the tests are.
constexpr qsizetype kSecondBytes = kCaptureBytesPerSecond;

// Runs the tool for FLAC output and skips each test when flac, metaflac or sox cannot be found on
// the PATH.
class CliFlac : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    for (const char* tool : {"flac", "metaflac", "sox"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is missing";
    }
  }

  // White noise at -3 dB, 16-bit stereo, so the FLAC encoder has little to compress.
  QString MakeNoise(const QString& name, int seconds) {
    const QString path = In(name);
    Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", path, "synth",
         QString::number(seconds), "whitenoise", "gain", "-3"});
    return path;
  }

  // The samples of a FLAC file as the flac command decodes them (raw 16-bit little-endian).
  static QByteArray Decode(const QString& path) {
    QProcess flac;
    // Raw, signed, little-endian output is the same byte layout as the data chunk of the WAV
    // reference, so the two compare directly.
    flac.start("flac",
               {"-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", path});
    // The non-empty placeholder text cannot equal real sample data, so a failed or timed-out
    // decode fails the comparison.
    if (!flac.waitForFinished(60000) || flac.exitCode() != 0) return "decoding failed";
    return flac.readAllStandardOutput();
  }

  // NAME=value lines as metaflac reads them.
  static QStringList Tags(const QString& path) {
    QProcess metaflac;
    metaflac.start("metaflac", {"--export-tags-to=-", "--no-utf8-convert", path});
    // A timeout gives an empty list, so the tag checks fail.
    if (!metaflac.waitForFinished(10000)) return {};
    return QString::fromUtf8(metaflac.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  }
};

TEST_F(CliFlac, FlacTracksHoldTheWavExportsSamplesTheTagsAsTypedAndTheCover) {
  const QString noise = MakeNoise("noise.wav", 9);
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString cover = In("front.jpg");
  ASSERT_TRUE(image.save(cover, "JPEG"));

  // "/", "?" and "'" are dropped from file and folder names ("ACDC Live", "Dont go.flac") while
  // the tags keep them as typed. The split at 2 and 5 s of 9 s gives tracks of 2, 3 and 4 s.
  const QStringList tags{"--split", "2,5",     "--artist", "AC/DC",     "--album",
                         "Live?",   "--title", "Intro",    "--title",   "Don't go",
                         "--title", "Out/ro",  "--source", "phono-bass"};
  // The WAV export of the same input and tags is the sample reference for the FLAC tracks.
  const CliResult wav = Run(QStringList{"process", noise, "--out", Out() + "/wav"} + tags);
  ASSERT_EQ(wav.exitCode, 0) << wav.ErrText().toStdString();
  const CliResult flac = Run(QStringList{"process", noise, "--out", Out() + "/flac", "--format",
                                         "flac", "--cover", cover, "--date", "1980"} +
                             tags);
  ASSERT_EQ(flac.exitCode, 0) << flac.ErrText().toStdString();

  const QString album = Out() + "/flac/ACDC Live";
  // The sort is case-sensitive, so the capitalised track names come before cover.jpg.
  EXPECT_EQ(QDir(album).entryList(QDir::Files, QDir::Name),
            (QStringList{"Dont go.flac", "Intro.flac", "Outro.flac", "cover.jpg"}));
  const QStringList names{"Intro", "Dont go", "Outro"};
  const QStringList typed{"Intro", "Don't go", "Out/ro"};
  const QJsonArray tracks = flac.json["tracks"].toArray();
  ASSERT_EQ(tracks.size(), 3);
  for (int i = 0; i < 3; ++i) {
    const QString path = album + "/" + names[i] + ".flac";
    EXPECT_EQ(tracks[i].toObject()["path"].toString(), path);
    // The very samples the WAV export of the same run holds.
    const auto reference = ReadWav(Out() + "/wav/ACDC Live/" + names[i] + ".wav");
    ASSERT_TRUE(reference);
    EXPECT_EQ(tracks[i].toObject()["dataBytes"].toInteger(), reference->data.size());
    EXPECT_TRUE(Decode(path) == reference->data) << names[i].toStdString();
    const QStringList found = Tags(path);
    for (const QString& line :
         {"TITLE=" + typed[i], QString("ARTIST=AC/DC"), QString("ALBUMARTIST=AC/DC"),
          QString("ALBUM=Live?"), "TRACKNUMBER=" + QString::number(i + 1), QString("TRACKTOTAL=3"),
          QString("MEDIA=Vinyl"), QString("DATE=1980")}) {
      EXPECT_TRUE(found.contains(line))
          << line.toStdString() << " in " << found.join(" | ").toStdString();
    }
  }
  // A flat source at 0 dB leaves the input alone: the FLAC tracks are stretches of it.
  const CliResult flat = Run({"process", noise, "--out", Out() + "/flat", "--split", "2,5",
                              "--format", "flac", "--title", "a", "--title", "b", "--title", "c"});
  ASSERT_EQ(flat.exitCode, 0) << flat.ErrText().toStdString();
  const auto input = ReadWav(noise);
  ASSERT_TRUE(input);
  // The second track is the stretch from 2 s to 5 s, that is mid(2 s, 3 s).
  EXPECT_TRUE(Decode(Out() + "/flat/Album/b.flac") ==
              input->data.mid(2 * kSecondBytes, 3 * kSecondBytes));
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliFlac, AFullDiskKeepsTracksAsWavAndRecoverFinishesTheAlbumAsFlac) {
  // Noise compresses to about 55 %: the small file system takes the first track at most.
  const QString noise = MakeNoise("noise.wav", 9);
  const auto input = ReadWav(noise);
  ASSERT_TRUE(input);
  std::string why;
  // A file system of 400k mounted over the out folder; when one cannot be set up here, the test is
  // skipped with the reason.
  const QStringList wrapper = WithSmallFileSystem(Out(), "size=400k", &why);
  if (wrapper.isEmpty()) GTEST_SKIP() << why;
  const CliResult run =
      Run({"process", noise, "--out", Out(), "--split", "2,5", "--format", "flac", "--artist", "A",
           "--album", "B", "--title", "One", "--title", "Two", "--title", "Three?"},
          wrapper);
  EXPECT_FALSE(run.crashed);
  // Exit 1, with the error naming the full disk, saying the rest is kept as WAV, and giving the
  // recover command.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.ErrText().contains("is kept as WAV")) << run.ErrText().toStdString();
  EXPECT_TRUE(run.ErrText().contains("No space left on device")) << run.ErrText().toStdString();
  EXPECT_TRUE(run.ErrText().contains("recover --out")) << run.ErrText().toStdString();

  // The small file system went with its namespace; what it did not take is recovered as FLAC,
  // as chosen, with its number and its title as typed.
  const CliResult recovered = Run({"recover", "--out", Out()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.ErrText().toStdString();
  const QStringList files = QDir(Out() + "/A B").entryList(QDir::Files, QDir::Name);
  ASSERT_TRUE(files.contains("Three.flac")) << files.join(", ").toStdString();
  // No track is left as WAV in the album.
  for (const QString& name : files) EXPECT_TRUE(name.endsWith(".flac")) << name.toStdString();
  // Three is the last 4 seconds of the 9-second input.
  EXPECT_TRUE(Decode(Out() + "/A B/Three.flac") ==
              input->data.mid(5 * kSecondBytes, 4 * kSecondBytes));
  const QStringList tags = Tags(Out() + "/A B/Three.flac");
  EXPECT_TRUE(tags.contains("TITLE=Three?")) << tags.join(" | ").toStdString();
  EXPECT_TRUE(tags.contains("TRACKNUMBER=3")) << tags.join(" | ").toStdString();
  EXPECT_TRUE(tags.contains("TRACKTOTAL=3")) << tags.join(" | ").toStdString();
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

// An unknown format, a cover that is text, a cover that does not exist, and a value given to
// --number each end with exit 2 and one error line, before anything is written into the out
// folder.
TEST_F(CliFlac, BadChoicesAreRefusedBeforeAnyWork) {
  const QString noise = MakeNoise("noise.wav", 1);
  QFile text(In("cover.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("no image");
  text.close();
  for (const QStringList& args :
       {QStringList{"--format", "mp3"}, QStringList{"--cover", In("cover.png")},
        QStringList{"--cover", In("absent.jpg")}, QStringList{"--number=yes"}}) {
    const CliResult run = Run(QStringList{"process", noise, "--out", Out()} + args);
    EXPECT_EQ(run.exitCode, 2) << args.join(" ").toStdString() << ": "
                               << run.ErrText().toStdString();
    EXPECT_EQ(run.ErrLines().size(), 1) << run.ErrText().toStdString();
    EXPECT_TRUE(QDir(Out()).isEmpty());
  }
}

}  // namespace
}  // namespace orlaquin::test

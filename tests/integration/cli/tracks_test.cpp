// SPDX-License-Identifier: GPL-3.0-or-later
// orlaquin-cli analyse and process with --tracks N: the gap finder's N - 1 gaps replace the
// detector's splits, and the exported tracks are the exact stretches of the input between them.

#include <QJsonArray>
#include <vector>

#include "audio/wave_format.h"
#include "tests/integration/cli/cli_runner.h"

namespace orlaquin::test {
namespace {

class CliTracks : public CliFixture {
 protected:
  // A side of three pieces (tones) with gaps of surface noise between them, a lead-in and a
  // run-out of the same noise, and a soft passage inside the second piece. The gaps lie at
  // 22.5-25 s and 39-42 s.
  QString MakeSide() {
    const QString side = In("side.wav");
    const auto part = [&](const QString& name, double seconds, const QStringList& synth) {
      Sox(QStringList{"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", In(name), "synth",
                      QString::number(seconds)} +
          synth);
    };
    const QStringList noise{"pinknoise", "gain", "-55"};
    part("lead.wav", 2.5, noise);
    part("s1.wav", 20, {"sine", "440", "sine", "550", "gain", "-14"});
    part("g1.wav", 2.5, noise);
    part("s2a.wav", 6, {"sine", "500", "sine", "600", "gain", "-14"});
    part("s2b.wav", 3, {"sine", "500", "sine", "600", "gain", "-34"});
    part("s2c.wav", 5, {"sine", "500", "sine", "600", "gain", "-14"});
    part("g2.wav", 3, noise);
    part("s3.wav", 20, {"sine", "480", "sine", "620", "gain", "-14"});
    part("run.wav", 10, noise);
    Sox({In("lead.wav"), In("s1.wav"), In("g1.wav"), In("s2a.wav"), In("s2b.wav"), In("s2c.wav"),
         In("g2.wav"), In("s3.wav"), In("run.wav"), side});
    return side;
  }

  static std::vector<qint64> Integers(const QJsonArray& array) {
    std::vector<qint64> values;
    for (const auto& v : array) values.push_back(v.toInteger());
    return values;
  }

  static constexpr double kGaps[2][2] = {{22.5, 25.0}, {39.0, 42.0}};
};

TEST_F(CliTracks, AnalyseAndProcessCutExactlyNTracksAtTheGapsFound) {
  const QString side = MakeSide();
  const auto input = ReadWav(side);
  ASSERT_TRUE(input);
  const qint64 total = input->data.size();

  const CliResult plain = Run({"analyse", side});
  ASSERT_EQ(plain.exitCode, 0) << plain.ErrText().toStdString();
  const CliResult analysed = Run({"analyse", side, "--tracks", "3"});
  ASSERT_EQ(analysed.exitCode, 0) << analysed.ErrText().toStdString();
  // The detector's levels are there as without --tracks; tracks and splits are the gap finder's.
  EXPECT_EQ(analysed.json["levels"], plain.json["levels"]);
  const auto splits = Integers(analysed.json["splitPositions"].toArray());
  ASSERT_EQ(splits.size(), 3u);
  EXPECT_EQ(splits.back(), total);
  const QJsonArray gaps = analysed.json["gaps"].toArray();
  const QJsonArray tracks = analysed.json["tracks"].toArray();
  ASSERT_EQ(gaps.size(), 2);
  ASSERT_EQ(tracks.size(), 3);
  for (qsizetype i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject gap = gaps[i].toObject();
    const double at = gap["seconds"].toDouble();
    EXPECT_GT(at, kGaps[i][0]);
    EXPECT_LT(at, kGaps[i][1]);
    EXPECT_EQ(gap["position"].toInteger(), splits[static_cast<std::size_t>(i)]);
    EXPECT_EQ(gap["position"].toInteger(), gap["frame"].toInteger() * 4);
    // The quiet stretch holds the boundary and is about the gap.
    EXPECT_LE(gap["quietStart"].toDouble(), at);
    EXPECT_GE(gap["quietStart"].toDouble() + gap["quietLength"].toDouble(), at);
    EXPECT_NEAR(gap["quietStart"].toDouble(), kGaps[i][0], 0.5);
    EXPECT_NEAR(gap["quietLength"].toDouble(), kGaps[i][1] - kGaps[i][0], 1.0);
    EXPECT_LT(gap["quietLevelDb"].toDouble(), analysed.json["quietDb"].toDouble());
  }
  qint64 frame = 0;
  for (const auto& value : tracks) {
    const QJsonObject track = value.toObject();
    EXPECT_EQ(track["startFrame"].toInteger(), frame);
    frame += track["lengthFrames"].toInteger();
  }
  EXPECT_EQ(frame * 4, total);

  const CliResult run = Run({"process", side, "--out", Out(), "--tracks", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_EQ(Integers(run.json["splitPositions"].toArray()), splits);
  const QJsonArray exported = run.json["tracks"].toArray();
  ASSERT_EQ(exported.size(), 3);
  QByteArray joined;
  for (qsizetype i = 0; i < exported.size(); ++i) {
    const auto wav = ReadWav(exported[i].toObject()["path"].toString());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->data.size(), splits[static_cast<std::size_t>(i)] - (i == 0 ? 0 : splits[i - 1]));
    joined += wav->data;
  }
  // Flat at 0 dB: the tracks are the input, every byte of it, cut at the gaps.
  EXPECT_TRUE(joined == input->data) << "the tracks differ from the input";
  EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
}

TEST_F(CliTracks, ABadTrackCountIsRefusedWithOneLine) {
  Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", In("short.wav"), "synth", "5",
       "sine", "500", "gain", "-12"});
  const struct {
    QStringList args;
    int exitCode;
    QString says;
  } cases[] = {
      {{"analyse", In("short.wav"), "--tracks", "0"}, 2, "from 1 to 40, not '0'"},
      {{"analyse", In("short.wav"), "--tracks", "41"}, 2, "from 1 to 40, not '41'"},
      {{"process", In("short.wav"), "--out", Out(), "--tracks", "2.5"}, 2, "not '2.5'"},
      {{"process", In("short.wav"), "--out", Out(), "--tracks", "three"}, 2, "not 'three'"},
      {{"process", In("short.wav"), "--out", Out(), "--tracks"}, 2, "--tracks needs a value"},
      {{"process", In("short.wav"), "--out", Out(), "--tracks", "2", "--split", "none"},
       2,
       "only with --split auto"},
      {{"analyse", In("short.wav"), "--tracks", "6"}, 1, "cannot cut into 6 tracks"},
      {{"process", In("short.wav"), "--out", Out(), "--tracks", "6"}, 1, "too short for 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    ASSERT_EQ(result.ErrLines().size(), 1) << result.ErrText().toStdString();
    EXPECT_TRUE(result.ErrLines().front().contains(c.says)) << result.ErrText().toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(OutEntries().isEmpty());
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }
}

}  // namespace
}  // namespace orlaquin::test

#include "app/orphan_recovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "audio/wave_writer.h"
#include "platform/folder.h"
#include "recording/run_folder.h"
#include "tests/support/private_home.h"
#include "tests/support/scripted_wizard.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

namespace fs = std::filesystem;
using test::ScriptedMessageBoxes;
using testing::ReadWaveData;

std::vector<std::uint8_t> Pattern(std::size_t bytes, int seed) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return data;
}

class OrphanRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Recordings())));
    ASSERT_TRUE(QDir().mkpath(Export()));
  }
  std::string Recordings() const { return m_dir.filePath("recordings").toStdString(); }
  QString Export() const { return m_dir.filePath("export"); }

  // A recording cut off by a crash: its header still says 0 bytes.
  std::string Crashed(const std::vector<std::uint8_t>& data, std::int64_t started) {
    CRunFolder run;
    EXPECT_TRUE(run.Create(Recordings()));
    const std::string path = run.Path() + "/temp0.wav";
    {
      CWaveWriter writer;
      EXPECT_EQ(writer.Open(path, CaptureFormat()), S_OK);
      writer.Write(data.data(), static_cast<std::uint32_t>(data.size()));
    }  // abandoned: the provisional header stays
    run.Journal().Update([&](RunRecord& r) {
      r.recording = "temp0.wav";
      r.started = started;
    });
    run.Keep();  // what a crash leaves: the lock gone, the files there
    const std::string folder = run.Path();
    run.Close();
    return folder;
  }

  test::PrivateHome m_home;
  QTemporaryDir m_dir;
  test::Log m_log;
};

TEST_F(OrphanRecoveryTest, NamesEachOrphanAndSavesOnlyWhatTheUserSaysYesTo) {
  const auto first = Pattern(3 * 176400 + 4 * 20, 1);  // 3 s and a bit
  const auto second = Pattern(176400, 2);
  const std::string firstRun = Crashed(first, 1797429900);  // 2026-12-16 13:05 UTC
  const std::string secondRun = Crashed(second, 1797433500);
  // A running recorder's folder is never offered.
  CRunFolder running;
  ASSERT_TRUE(running.Create(Recordings()));
  std::ofstream(running.Path() + "/temp0.wav") << "busy";

  ScriptedMessageBoxes boxes(m_log);
  boxes.answers = {MessageAnswer::No, MessageAnswer::No};
  EXPECT_EQ(OfferUnfinishedRecordings(boxes, "Orlaquin", Export(), Recordings()), 0);
  ASSERT_EQ(boxes.requests.size(), 2u);
  EXPECT_TRUE(
      boxes.requests[0].text.startsWith("An unfinished recording of 0:03 from 16 December "))
      << boxes.requests[0].text.toStdString();
  EXPECT_EQ(boxes.requests[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(boxes.requests[0].caption, "Orlaquin");
  // No keeps everything as it was.
  EXPECT_TRUE(fs::exists(firstRun + "/temp0.wav"));
  EXPECT_TRUE(fs::exists(secondRun + "/temp0.wav"));
  EXPECT_TRUE(QDir(Export()).isEmpty());

  boxes.requests.clear();
  boxes.answers = {MessageAnswer::Yes, MessageAnswer::No};
  EXPECT_EQ(OfferUnfinishedRecordings(boxes, "Orlaquin", Export(), Recordings()), 1);
  ASSERT_EQ(boxes.requests.size(), 2u);
  const QStringList albums = QDir(Export()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(albums.size(), 1);
  EXPECT_TRUE(albums[0].startsWith("Recovered 2026-12-16 ")) << albums[0].toStdString();
  // The header is repaired to whole frames: the data is all there.
  EXPECT_EQ(ReadWaveData((Export() + "/" + albums[0] + "/Track 1.wav").toStdString()), first);
  EXPECT_FALSE(fs::exists(firstRun));
  EXPECT_TRUE(fs::exists(secondRun + "/temp0.wav"));
  EXPECT_TRUE(fs::exists(running.Path() + "/temp0.wav"));
}

TEST_F(OrphanRecoveryTest, ASaveThatFailsIsToldAndKeepsTheOrphan) {
  const std::string run = Crashed(Pattern(4000, 3), 1797429900);
  std::ofstream(Export().toStdString() + "/not a folder") << "x";
  ScriptedMessageBoxes boxes(m_log);
  boxes.answers = {MessageAnswer::Yes};
  EXPECT_EQ(OfferUnfinishedRecordings(boxes, "Orlaquin", Export() + "/not a folder", Recordings()),
            0);
  ASSERT_EQ(boxes.requests.size(), 2u);
  EXPECT_TRUE(boxes.requests[1].text.startsWith("The unfinished recording could not be saved: "))
      << boxes.requests[1].text.toStdString();
  EXPECT_TRUE(boxes.requests[1].text.contains("Not a directory"))
      << boxes.requests[1].text.toStdString();
  EXPECT_TRUE(fs::exists(run + "/temp0.wav"));
}

TEST_F(OrphanRecoveryTest, KeptTracksGoIntoTheirAlbumWithTheirTitlesEvenAfterAPartExport) {
  // What an export that was killed after its first track leaves: tracks 2 and 3 with the notes.
  CRunFolder run;
  ASSERT_TRUE(run.Create(Recordings()));
  const auto two = Pattern(8000, 4);
  const auto three = Pattern(4000, 5);
  for (const auto& [name, data] : {std::pair{"temp2.wav", two}, std::pair{"temp1.wav", three}}) {
    CWaveWriter writer;
    ASSERT_EQ(writer.Open(run.Path() + "/" + name, CaptureFormat()), S_OK);
    writer.Write(data.data(), static_cast<std::uint32_t>(data.size()));
    ASSERT_EQ(writer.Close(), S_OK);
  }
  const QString album = Export() + "/The Band Live";
  ASSERT_TRUE(QDir().mkpath(album));
  std::ofstream((album + "/Intro.wav").toStdString()) << "moved before the kill";
  run.Journal().Update([&](RunRecord& r) {
    r.recording = "temp0.wav";
    r.splits = {4000, 12000, 16000};
    r.cut = {{"temp1.wav", 12000, 16000, true}, {"temp2.wav", 4000, 12000, true}};
    r.tagged = true;
    r.artist = "The Band";
    r.album = "Live";
    r.titles = {"Intro", "Middle", ""};
    r.albumFolder = album;
  });
  run.Keep();
  run.Close();

  const std::vector<OrphanRecording> orphans = FindOrphans(Recordings());
  ASSERT_EQ(orphans.size(), 1u);
  const RecoveredAlbum saved = RecoverOrphan(orphans[0], Export());
  ASSERT_TRUE(saved.saved) << saved.errorText.toStdString();
  EXPECT_EQ(saved.albumFolder, album);
  EXPECT_EQ(QDir(album).entryList(QDir::Files, QDir::Name),
            (QStringList{"Intro.wav", "Middle.wav", "Track 3.wav"}));
  EXPECT_EQ(ReadWaveData((album + "/Middle.wav").toStdString()), two);
  EXPECT_EQ(ReadWaveData((album + "/Track 3.wav").toStdString()), three);
  EXPECT_TRUE(FindOrphans(Recordings()).empty());
  EXPECT_TRUE(QDir(QString::fromStdString(Recordings())).isEmpty());
}

}  // namespace
}  // namespace orlaquin

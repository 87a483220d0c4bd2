// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/wav_exporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "settings/settings_store.h"
#include "tests/support/private_home.h"

namespace orlaquin {
namespace {

// A status that keeps every progress value it is given, in order.
class RecordingStatus : public CProgressStatus {
 public:
  HRESULT SetProgress(float value) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_values.push_back(value);
    }
    return CProgressStatus::SetProgress(value);
  }
  std::vector<float> TakeValues() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_values, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<float> m_values;
};

class WavExporter : public ::testing::Test {
 protected:
  WavExporter() : m_status(ComPtr<RecordingStatus>::Make()), m_exporter(m_status) {
    m_exports = m_home.Root() + "/Exports";
    m_temp = m_home.Root() + "/tmp";
    QDir().mkpath(m_exports);
    QDir().mkpath(m_temp);
    SaveExportFolder(m_exports);
  }

  // Track files as the recorder leaves them, in `folder` (the private temporary folder when
  // empty), each with its own contents.
  std::vector<std::string> MakeTracks(int count, const QString& folder = {}) {
    std::vector<std::string> tracks;
    for (int i = 0; i < count; ++i) {
      const QString path =
          (folder.isEmpty() ? m_temp : folder) + QString("/temp%1.wav").arg(m_nextTrack);
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(Contents(m_nextTrack++));
      tracks.push_back(QFile::encodeName(path).toStdString());
    }
    return tracks;
  }
  static QByteArray Contents(int track) { return "RIFF track " + QByteArray::number(track); }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static bool Exists(const std::string& path) {
    return QFileInfo::exists(QFile::decodeName(path.c_str()));
  }

  // Runs one export to its end, as the conversion flow would, and returns its final state.
  HRESULT Export(const std::vector<std::string>& tracks, const QString& artist,
                 const QStringList& titles, const QString& album) {
    ComPtr<IProgressStatus> status;
    EXPECT_EQ(m_exporter.Export(tracks, artist, titles, album, status), S_OK);
    EXPECT_TRUE(status);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HRESULT state = S_FALSE;
    while ((state = status->GetState()) == S_FALSE && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (state == E_FAIL) {
      HRESULT code = S_OK;
      status->GetError(code);
      EXPECT_EQ(code, E_FAIL);
    }
    return state;
  }

  QStringList Entries(const QString& folder) const {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
  }

  test::PrivateHome m_home;
  QString m_exports;
  QString m_temp;
  int m_nextTrack = 0;
  ComPtr<RecordingStatus> m_status;
  CWavExporter m_exporter;
};

TEST_F(WavExporter, MovesTracksIntoANewAlbumFolderNamedAfterTheirTitles) {
  const auto tracks = MakeTracks(3);
  ASSERT_EQ(Export(tracks, "The Band", {"Intro", "Intro", "Outro"}, "Live"), S_OK);

  const QString album = m_exports + "/The Band Live";
  EXPECT_EQ(Entries(m_exports), QStringList{"The Band Live"});
  EXPECT_EQ(Entries(album), (QStringList{"Intro 1.wav", "Intro.wav", "Outro.wav"}));
  EXPECT_EQ(Read(album + "/Intro.wav"), Contents(0));
  EXPECT_EQ(Read(album + "/Intro 1.wav"), Contents(1));
  EXPECT_EQ(Read(album + "/Outro.wav"), Contents(2));
  for (const auto& track : tracks) EXPECT_FALSE(Exists(track));
  EXPECT_TRUE(Entries(m_temp).isEmpty());
}

TEST_F(WavExporter, EveryExportGetsAFolderOfItsOwn) {
  QFile(m_exports + "/The Band Live 2").open(QIODevice::WriteOnly);  // a file takes a name too
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Export(MakeTracks(1), "The Band", {"Intro"}, "Live"), S_OK);
  }
  EXPECT_EQ(Entries(m_exports), (QStringList{"The Band Live", "The Band Live 1", "The Band Live 2",
                                             "The Band Live 3"}));
  EXPECT_EQ(Read(m_exports + "/The Band Live 3/Intro.wav"), Contents(2));
}

TEST_F(WavExporter, PlaceholderTitlesAreNumberedAndTitlesKeepTheirSpaces) {
  const QString untitled = "<Unknown title>";
  ASSERT_EQ(Export(MakeTracks(4), "<Unknown artist>", {untitled, "  Intro  ", untitled, untitled},
                   "<Unknown album>"),
            S_OK);
  EXPECT_EQ(Entries(m_exports + "/Album"),
            (QStringList{"  Intro  .wav", "Track 1.wav", "Track 3.wav", "Track 4.wav"}));
}

TEST_F(WavExporter, ProgressRisesByOneTrackAtATime) {
  ASSERT_EQ(Export(MakeTracks(4), "A", {"a", "b", "c", "d"}, "B"), S_OK);
  EXPECT_EQ(m_status->TakeValues(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  float progress = 0;
  m_status->GetProgress(progress);
  EXPECT_EQ(progress, 1.0f);
}

TEST_F(WavExporter, UnwritableExportFolderFailsAndMovesNothing) {
  // Running as root ignores permission bits, so the folders are made impossible instead: the
  // stored export folder and the music folder both lie below a plain file.
  QFile(m_home.Root() + "/plain file").open(QIODevice::WriteOnly);
  SaveExportFolder(m_home.Root() + "/plain file/Exports");
  m_home.SetMusicFolder(m_home.Root() + "/plain file/Music");
  const auto tracks = MakeTracks(2);

  EXPECT_EQ(Export(tracks, "A", {"a", "b"}, "B"), E_FAIL);
  for (const auto& track : tracks) EXPECT_TRUE(Exists(track));
  EXPECT_TRUE(m_status->TakeValues().empty());
}

TEST_F(WavExporter, VanishedSourceStopsTheExportAndKeepsTheRest) {
  auto tracks = MakeTracks(3);
  QFile::remove(QFile::decodeName(tracks[1].c_str()));
  EXPECT_EQ(Export(tracks, "A", {"one", "two", "three"}, "B"), E_FAIL);
  EXPECT_EQ(Entries(m_exports + "/A B"), QStringList{"one.wav"});
  EXPECT_TRUE(Exists(tracks[2]));
  EXPECT_EQ(m_status->TakeValues(), std::vector<float>{1.0f / 3.0f});
}

TEST_F(WavExporter, AStopCheckIsAskedOnTheWorkerBeforeEachTrack) {
  // The check turns true once the first track has landed, with nobody calling RequestStop: the
  // worker stops before the second, and the rest stays where it was.
  const auto tracks = MakeTracks(3);
  const QString first = m_exports + "/A B/one.wav";
  int asked = 0;
  m_exporter.SetStopCheck([&] {
    ++asked;
    return QFileInfo::exists(first);
  });
  EXPECT_EQ(Export(tracks, "A", {"one", "two", "three"}, "B"), E_FAIL);
  EXPECT_EQ(m_exporter.LastExport().errorText, "interrupted");  // the worker has ended
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Entries(m_exports + "/A B"), QStringList{"one.wav"});
  EXPECT_TRUE(Exists(tracks[1]));
  EXPECT_TRUE(Exists(tracks[2]));
}

TEST_F(WavExporter, RetryContinuesIntoTheSameFolder) {
  const auto tracks = MakeTracks(3);
  const QString missing = QFile::decodeName(tracks[1].c_str());
  const QByteArray second = Read(missing);
  QFile::remove(missing);
  const QStringList titles{"one", "two", "three"};
  ASSERT_EQ(Export(tracks, "A", titles, "B"), E_FAIL);
  m_status->TakeValues();

  // Unchanged circumstances fail again without leaving another folder behind.
  ASSERT_EQ(Export(tracks, "A", titles, "B"), E_FAIL);
  EXPECT_EQ(Entries(m_exports), QStringList{"A B"});
  EXPECT_EQ(m_status->TakeValues(), std::vector<float>{1.0f / 3.0f});

  // Once the cause is gone the retry completes the album; the first track is not copied again.
  QFile file(missing);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(second);
  file.close();
  ASSERT_EQ(Export(tracks, "A", titles, "B"), S_OK);
  EXPECT_EQ(Entries(m_exports), QStringList{"A B"});
  EXPECT_EQ(Entries(m_exports + "/A B"), (QStringList{"one.wav", "three.wav", "two.wav"}));
  EXPECT_EQ(Read(m_exports + "/A B/two.wav"), second);
  EXPECT_EQ(m_status->TakeValues(), (std::vector<float>{1.0f / 3.0f, 2.0f / 3.0f, 1.0f}));

  // After a success, the same names start a new folder.
  ASSERT_EQ(Export(MakeTracks(1), "A", {"one"}, "B"), S_OK);
  EXPECT_EQ(Entries(m_exports), (QStringList{"A B", "A B 1"}));
}

// The user chose another export folder after the failure: the retry makes the album there,
// takes along the track the failed attempt had moved, and removes the emptied first album.
TEST_F(WavExporter, RetryIntoAnotherExportFolderTakesTheAlbumAlong) {
  const auto tracks = MakeTracks(3);
  const QString missing = QFile::decodeName(tracks[1].c_str());
  const QByteArray first = Read(QFile::decodeName(tracks[0].c_str()));
  const QByteArray second = Read(missing);
  QFile::remove(missing);
  const QStringList titles{"one", "two", "three"};
  ASSERT_EQ(Export(tracks, "A", titles, "B"), E_FAIL);
  ASSERT_EQ(Entries(m_exports + "/A B"), QStringList{"one.wav"});

  const QString other = m_home.Root() + "/Elsewhere";
  QDir().mkpath(other);
  SaveExportFolder(other);
  QFile file(missing);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(second);
  file.close();
  m_status->TakeValues();
  ASSERT_EQ(Export(tracks, "A", titles, "B"), S_OK);

  EXPECT_EQ(Entries(other + "/A B"), (QStringList{"one.wav", "three.wav", "two.wav"}));
  EXPECT_EQ(Read(other + "/A B/one.wav"), first);
  EXPECT_EQ(Read(other + "/A B/two.wav"), second);
  EXPECT_TRUE(Entries(m_exports).isEmpty());
  EXPECT_EQ(m_status->TakeValues(), (std::vector<float>{1.0f / 3.0f, 2.0f / 3.0f, 1.0f}));
  const CWavExporter::ExportedFiles files = m_exporter.LastExport();
  EXPECT_EQ(files.albumFolder, other + "/A B");
}

TEST_F(WavExporter, DifferentExportAfterAFailureStartsFresh) {
  auto tracks = MakeTracks(2);
  QFile::remove(QFile::decodeName(tracks[0].c_str()));
  ASSERT_EQ(Export(tracks, "A", {"one", "two"}, "B"), E_FAIL);
  ASSERT_EQ(Export(MakeTracks(2), "A", {"one", "two"}, "B"), S_OK);
  EXPECT_TRUE(Entries(m_exports + "/A B").isEmpty());
  EXPECT_EQ(Entries(m_exports + "/A B 1"), (QStringList{"one.wav", "two.wav"}));
}

TEST_F(WavExporter, TracksBeyondTheTitlesAreUntitledAndNoTracksFail) {
  QStringList titles;
  for (int i = 1; i <= 40; ++i) titles << QString("Song %1").arg(i);
  ASSERT_EQ(Export(MakeTracks(42), "A", titles, "B"), S_OK);
  const QStringList entries = Entries(m_exports + "/A B");
  EXPECT_EQ(entries.size(), 42);
  EXPECT_TRUE(entries.contains("Song 40.wav"));
  EXPECT_TRUE(entries.contains("Track 41.wav"));
  EXPECT_TRUE(entries.contains("Track 42.wav"));
  EXPECT_EQ(m_status->TakeValues().back(), 1.0f);

  EXPECT_EQ(Export({}, "C", titles, "D"), E_FAIL);
  EXPECT_TRUE(QFileInfo(m_exports + "/C D").isDir());
}

TEST_F(WavExporter, TracksMoveAcrossFileSystems) {
  struct stat shm {
  }, disk{};
  if (::stat("/dev/shm", &shm) != 0 ||
      ::stat(QFile::encodeName(m_exports).constData(), &disk) != 0 || shm.st_dev == disk.st_dev) {
    GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
  }
  QTemporaryDir memory("/dev/shm/orlaquin-export-XXXXXX");
  ASSERT_TRUE(memory.isValid());
  const auto tracks = MakeTracks(2, memory.path());
  ASSERT_EQ(Export(tracks, "A", {"one", "two"}, "B"), S_OK);
  EXPECT_EQ(Read(m_exports + "/A B/two.wav"), Contents(1));
  for (const auto& track : tracks) EXPECT_FALSE(Exists(track));
}

TEST_F(WavExporter, AResumedExportCountsATrackThatLandedBeforeItsSourceWasDeletedOnce) {
  // An export stopped between copying "one" across file systems and deleting its source left the
  // track in both places; "two" holds a file of the user's of the same name but other bytes.
  const auto tracks = MakeTracks(3);
  const QString album = m_exports + "/A B";
  ASSERT_TRUE(QDir().mkpath(album));
  ASSERT_TRUE(QFile::copy(QFile::decodeName(tracks[0].c_str()), album + "/one.wav"));
  {
    QFile other(album + "/two.wav");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(Contents(1) + "x");  // one byte longer
  }
  m_exporter.ResumeInto(album);
  ASSERT_EQ(Export(tracks, "A", {"one", "two", "three"}, "B"), S_OK);
  EXPECT_EQ(Entries(album), (QStringList{"one.wav", "three.wav", "two 1.wav", "two.wav"}));
  EXPECT_EQ(Read(album + "/one.wav"), Contents(0));
  EXPECT_EQ(Read(album + "/two 1.wav"), Contents(1));
  for (const auto& track : tracks) EXPECT_FALSE(Exists(track));

  // A fresh export never takes a file of the same bytes for its own.
  const auto again = MakeTracks(1);
  ASSERT_TRUE(QDir().mkpath(m_exports + "/C D"));
  ASSERT_TRUE(QFile::copy(QFile::decodeName(again[0].c_str()), m_exports + "/C D/one.wav"));
  ASSERT_EQ(Export(again, "C", {"one"}, "D"), S_OK);
  EXPECT_EQ(Entries(m_exports + "/C D 1"), QStringList{"one.wav"});
}

TEST_F(WavExporter, DestroyingTheExporterWaitsForItsWorker) {
  const auto tracks = MakeTracks(30);
  QStringList titles;
  for (int i = 0; i < 30; ++i) titles << QString("t%1").arg(i);
  ComPtr<IProgressStatus> status;
  {
    CWavExporter exporter;
    exporter.Export(tracks, "A", titles, "Early", status);
  }
  // The caller's reference outlives the exporter, and the export ran to its end.
  EXPECT_EQ(status->GetState(), S_OK);
  EXPECT_EQ(Entries(m_exports + "/A Early").size(), 30);
}

TEST_F(WavExporter, ExportFolderOverrideLeavesTheSettingAloneAndReportsThePaths) {
  const QString elsewhere = m_home.Root() + "/Elsewhere";
  QDir().mkpath(elsewhere + "/A B");  // taken: the export gets "A B 1"
  m_exporter.SetExportFolder(elsewhere);
  ASSERT_EQ(Export(MakeTracks(2), "A", {"one", "one"}, "B"), S_OK);

  const auto exported = m_exporter.LastExport();
  EXPECT_EQ(exported.albumFolder, elsewhere + "/A B 1");
  EXPECT_EQ(exported.paths, (std::vector<std::string>{
                                QFile::encodeName(elsewhere + "/A B 1/one.wav").toStdString(),
                                QFile::encodeName(elsewhere + "/A B 1/one 1.wav").toStdString()}));
  EXPECT_EQ(Read(elsewhere + "/A B 1/one 1.wav"), Contents(1));
  EXPECT_EQ(LoadExportFolder(), m_exports);
  EXPECT_TRUE(Entries(m_exports).isEmpty());

  // Back to the stored folder.
  m_exporter.SetExportFolder({});
  ASSERT_EQ(Export(MakeTracks(1), "A", {"one"}, "B"), S_OK);
  EXPECT_EQ(m_exporter.LastExport().albumFolder, m_exports + "/A B");
}

}  // namespace
}  // namespace orlaquin

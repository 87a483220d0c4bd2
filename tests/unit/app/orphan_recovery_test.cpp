// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/orphan_recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>

#include "audio/wave_writer.h"
#include "platform/folder.h"
#include "res/string_table.h"
#include "run/run_folder.h"
#include "tests/support/private_home.h"
#include "tests/support/run_notes.h"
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

  // A kept run whose recording was cut into `tracks` (by recording order) with these notes.
  std::string Kept(const std::vector<std::vector<std::uint8_t>>& tracks,
                   const std::function<void(RunRecord&)>& notes) {
    CRunFolder run;
    EXPECT_TRUE(run.Create(Recordings()));
    RunRecord record;
    record.started = 1797429900;
    record.recording = "temp0.wav";
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const std::string name = "temp" + std::to_string(i) + ".wav";
      CWaveWriter writer;
      EXPECT_EQ(writer.Open(run.Path() + "/" + name, CaptureFormat()), S_OK);
      writer.Write(tracks[i].data(), static_cast<std::uint32_t>(tracks[i].size()));
      EXPECT_EQ(writer.Close(), S_OK);
      if (i > 0) {
        record.splits.push_back(at / kCaptureFrameBytes);
        record.cut.insert(record.cut.begin(), RunCutTrack{name, at, at + tracks[i].size(), true});
      }
      at += tracks[i].size();
    }
    notes(record);
    run.Journal().Update([&](RunRecord& r) { r = record; });
    run.Keep();
    const std::string folder = run.Path();
    run.Close();
    return folder;
  }

  QStringList Entries(const QString& folder) const {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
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

TEST_F(OrphanRecoveryTest, SavedWithoutWhatCouldNotBeDoneIsToldWithTheCause) {
  // A click repair that died once is not run again, and boundaries that no recorder writes are
  // not cut at: either way the recording is saved, and the box after the offer says why.
  const auto data = Pattern(8 * 176400, 4);
  const std::string diedInRepair = Kept({data}, [](RunRecord& r) {
    r.declick.asked = true;
    r.declick.original = "temp0.wav";
    r.declick.output = "temp9.wav";
  });
  ScriptedMessageBoxes boxes(m_log);
  boxes.answers = {MessageAnswer::Yes};
  EXPECT_EQ(OfferUnfinishedRecordings(boxes, "Orlaquin", Export(), Recordings()), 1);
  ASSERT_EQ(boxes.requests.size(), 2u);
  EXPECT_EQ(boxes.requests[1].icon, MessageIcon::Warning);
  EXPECT_EQ(boxes.requests[1].buttons, MessageButtons::Ok);
  EXPECT_TRUE(boxes.requests[1].text.startsWith("The clicks could not be removed from this "))
      << boxes.requests[1].text.toStdString();
  EXPECT_TRUE(boxes.requests[1].text.contains("The system reported: the clicks are not repaired"))
      << boxes.requests[1].text.toStdString();
  EXPECT_FALSE(fs::exists(diedInRepair));

  ASSERT_TRUE(orlaquin::testing::WriteSplitBytes(Kept({data}, [](RunRecord&) {}), {3, 7}));
  boxes.requests.clear();
  boxes.answers = {MessageAnswer::Yes};
  EXPECT_EQ(OfferUnfinishedRecordings(boxes, "Orlaquin", Export(), Recordings()), 1);
  ASSERT_EQ(boxes.requests.size(), 2u);
  EXPECT_TRUE(boxes.requests[1].text.startsWith("The system reported: the track boundaries"))
      << boxes.requests[1].text.toStdString();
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
    r.splits = {1000, 3000, 4000};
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

TEST_F(OrphanRecoveryTest, AnInterruptedExportContinuesOnlyInTheSaveLocationAskedForNow) {
  const auto one = Pattern(4000, 6);
  const auto two = Pattern(8000, 7);
  const QString elsewhere = m_dir.filePath("old disk/The Band Live");
  const auto notes = [&](RunRecord& r) {
    r.tagged = true;
    r.artist = "The Band";
    r.album = "Live";
    r.titles = {"Intro", "Middle"};
    r.albumFolder = elsewhere;  // gone (an unplugged disk), or put there by hand
  };
  // Nothing of that name in the save location: a new album folder there, nothing elsewhere.
  Kept({one}, notes);
  std::vector<OrphanRecording> orphans = FindOrphans(Recordings());
  ASSERT_EQ(orphans.size(), 1u);
  RecoveredAlbum saved = RecoverOrphan(orphans[0], Export());
  ASSERT_TRUE(saved.saved) << saved.errorText.toStdString();
  EXPECT_EQ(saved.albumFolder, Export() + "/The Band Live");
  EXPECT_EQ(Entries(saved.albumFolder), QStringList{"Intro.wav"});
  EXPECT_EQ(ReadWaveData((saved.albumFolder + "/Intro.wav").toStdString()), one);
  EXPECT_FALSE(QDir(m_dir.filePath("old disk")).exists());

  // The album of that name is there: the export continues in it, and the folder the notes name
  // (which exists too) is left as it is.
  const QString album = Export() + "/The Band Live";
  ASSERT_TRUE(QDir(album).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(album));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  std::ofstream((album + "/Intro.wav").toStdString()) << "moved before the kill";
  Kept({one, two}, [&](RunRecord& r) {
    notes(r);
    r.cut.clear();  // the export took the recording (the first track) already
    r.cut.push_back({"temp1.wav", 4000, 12000, true});
  });
  orphans = FindOrphans(Recordings());
  ASSERT_EQ(orphans.size(), 1u);
  ASSERT_TRUE(std::filesystem::remove(orphans[0].recording));
  saved = RecoverOrphan(orphans[0], Export());
  ASSERT_TRUE(saved.saved) << saved.errorText.toStdString();
  EXPECT_EQ(saved.albumFolder, album);
  EXPECT_EQ(Entries(album), (QStringList{"Intro.wav", "Middle.wav"}));
  EXPECT_EQ(ReadWaveData((album + "/Middle.wav").toStdString()), two);
  EXPECT_TRUE(Entries(elsewhere).isEmpty());
  EXPECT_EQ(Entries(Export()), QStringList{"The Band Live"});
}

TEST_F(OrphanRecoveryTest, UntitledTracksKeepTheirNamesAndATrackCopiedBeforeTheKillLandsOnce) {
  const auto one = Pattern(4000, 8);
  const auto two = Pattern(8000, 9);
  const auto three = Pattern(4000, 10);
  // What an export of untitled tracks leaves when killed between the copy of its second track
  // into the album (on another file system) and the deletion of its source: the notes hold the
  // placeholders the export cleaned its tags to.
  const QString album = Export() + "/" + LoadString(StringId::kAlbumFolder);
  const std::string run = Kept({one, two, three}, [&](RunRecord& r) {
    r.tagged = true;
    r.artist = LoadString(StringId::kUnknownArtist);
    r.album = LoadString(StringId::kUnknownAlbum);
    r.titles = QStringList(3, LoadString(StringId::kUnknownTitle));
    r.albumFolder = album;
  });
  ASSERT_TRUE(QDir().mkpath(album));
  ASSERT_TRUE(QFile::rename(QString::fromStdString(run + "/temp0.wav"), album + "/Track 1.wav"));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(run + "/temp1.wav"), album + "/Track 2.wav"));

  const std::vector<OrphanRecording> orphans = FindOrphans(Recordings());
  ASSERT_EQ(orphans.size(), 1u);
  const RecoveredAlbum saved = RecoverOrphan(orphans[0], Export());
  ASSERT_TRUE(saved.saved) << saved.errorText.toStdString();
  EXPECT_EQ(saved.albumFolder, album);
  EXPECT_EQ(Entries(Export()), QStringList{LoadString(StringId::kAlbumFolder)});
  EXPECT_EQ(Entries(album), (QStringList{"Track 1.wav", "Track 2.wav", "Track 3.wav"}));
  EXPECT_EQ(ReadWaveData((album + "/Track 2.wav").toStdString()), two);
  EXPECT_EQ(ReadWaveData((album + "/Track 3.wav").toStdString()), three);
  EXPECT_FALSE(fs::exists(run));
}

TEST_F(OrphanRecoveryTest, SavedElsewhereWhatTheStoppedExportLeftInTheOldAlbumGoes) {
  // An export into another folder was stopped while encoding: the first track landed there,
  // the second's encoding was left part way. Saved now into the export folder, the part goes;
  // a folder that held nothing but parts goes with it.
  const QString old = m_dir.filePath("stick/The Band Live");
  const QString empty = m_dir.filePath("stick/Empty Album");
  ASSERT_TRUE(QDir().mkpath(old));
  ASSERT_TRUE(QDir().mkpath(empty));
  std::ofstream((old + "/Intro.flac").toStdString()) << "landed";
  std::ofstream((old + "/.Middle.flac.part").toStdString()) << "part";
  std::ofstream((old + "/.notes").toStdString()) << "the user's";
  std::ofstream((empty + "/.Intro.flac.part").toStdString()) << "part";
  for (const QString& folder : {old, empty}) {
    Kept({Pattern(4000, 12)}, [&](RunRecord& r) {
      r.tagged = true;
      r.artist = "The Band";
      r.album = "Live";
      r.titles = {"Middle"};
      r.albumFolder = folder;
    });
    const std::vector<OrphanRecording> orphans = FindOrphans(Recordings());
    ASSERT_EQ(orphans.size(), 1u);
    const RecoveredAlbum saved = RecoverOrphan(orphans[0], Export());
    ASSERT_TRUE(saved.saved) << saved.errorText.toStdString();
    ASSERT_TRUE(QDir(saved.albumFolder).removeRecursively());
  }
  EXPECT_EQ(QDir(old).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{".notes", "Intro.flac"}));
  EXPECT_FALSE(QDir(empty).exists());
}

TEST_F(OrphanRecoveryTest, AnOrphanThatAnotherRunSavesOrSavedIsNoFailure) {
  // Two recoveries at once: both list the same orphans, and each finds some of them taken by
  // the other.
  Crashed(Pattern(4000, 13), 1797429900);
  const std::vector<OrphanRecording> orphans = FindOrphans(Recordings());
  ASSERT_EQ(orphans.size(), 1u);
  {
    const CFolderLock other = CFolderLock::Take(orphans[0].runFolder);  // saving it now
    const RecoveredAlbum busy = RecoverOrphan(orphans[0], Export());
    EXPECT_FALSE(busy.saved);
    EXPECT_TRUE(busy.savedElsewhere) << busy.errorText.toStdString();
  }
  ASSERT_TRUE(RecoverOrphan(orphans[0], Export()).saved);
  const RecoveredAlbum again = RecoverOrphan(orphans[0], Export());  // saved by the other
  EXPECT_FALSE(again.saved);
  EXPECT_TRUE(again.savedElsewhere) << again.errorText.toStdString();
  EXPECT_TRUE(QDir(QString::fromStdString(Recordings())).isEmpty());
  EXPECT_EQ(QDir(Export()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// Entries of the recordings folder that recovery must not follow, change or wait on: each is
// left exactly as it is, said in one line, and never offered.
TEST_F(OrphanRecoveryTest, LinksFifosAndOtherUsersEntriesAreLeftAloneWithALineEach) {
  const fs::path outside = m_dir.filePath("outside").toStdString();
  const auto data = Pattern(4000, 11);
  struct Case {
    const char* name;
    std::function<std::string()> make;  // makes the entry; returns the run folder's path
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a run folder that is a link to a run elsewhere",
       [&] {
         const std::string real = Crashed(data, 1797429900);
         fs::create_directories(outside);
         fs::rename(real, outside / "run-real");
         const std::string link = Recordings() + "/run-link";
         fs::create_symlink(outside / "run-real", link);
         return link;
       },
       "a symbolic link"},
      {"a recording that is a link to a file elsewhere",
       [&] {
         const std::string run = Crashed(data, 1797429900);
         fs::create_directories(outside);
         fs::rename(run + "/temp0.wav", outside / "private.wav");
         ::chmod((outside / "private.wav").c_str(), 0600);
         fs::create_symlink(outside / "private.wav", run + "/temp0.wav");
         return run;
       },
       "temp0.wav is a symbolic link"},
      {"notes that are a FIFO",
       [&] {
         const std::string run = Crashed(data, 1797429900);
         fs::remove(run + "/run.json");
         ::mkfifo((run + "/run.json").c_str(), 0600);
         return run;
       },
       "run.json is not a regular file"},
      {"a lock that is a FIFO",
       [&] {
         const std::string run = Crashed(data, 1797429900);
         fs::remove(run + "/lock");
         ::mkfifo((run + "/lock").c_str(), 0600);
         return run;
       },
       "lock is not a regular file"},
      {"a run folder of another user",
       [&] {
         const std::string run = Crashed(data, 1797429900);
         if (::geteuid() == 0) ::chown(run.c_str(), 4242, 4242);
         return run;
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.says) == "belongs to another user" && ::geteuid() != 0) {
      std::cout << "[ SKIPPED ] " << c.name << ": needs root to give a folder away\n";
      continue;
    }
    ASSERT_TRUE(QDir(QString::fromStdString(Recordings())).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Recordings())));
    fs::remove_all(outside);
    const std::string run = c.make();
    const auto before = [&] {
      std::vector<std::pair<std::string, fs::perms>> seen;
      for (const auto& e : fs::recursive_directory_iterator(outside.parent_path())) {
        if (!e.is_fifo()) seen.emplace_back(e.path().string(), e.symlink_status().permissions());
      }
      return seen;
    };
    const auto entriesBefore = before();

    // Bounded: opening a FIFO for reading waits for a writer for ever.
    std::vector<std::string> refused;
    auto found =
        std::async(std::launch::async, [&] { return FindOrphans(Recordings(), &refused); });
    if (found.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      for (const char* name : {"/run.json", "/lock"}) {
        const int fd = ::open((run + name).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
      FAIL() << "looking for orphans waits on a FIFO";
    }
    EXPECT_TRUE(found.get().empty());
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find(c.says), std::string::npos) << refused[0];
    EXPECT_EQ(refused[0].find('\n'), std::string::npos);

    // Asked to recover it all the same (it was listed before it changed): refused, untouched.
    OrphanRecording orphan;
    orphan.runFolder = run;
    orphan.recording = run + "/temp0.wav";
    const RecoveredAlbum saved = RecoverOrphan(orphan, Export());
    EXPECT_FALSE(saved.saved);
    EXPECT_TRUE(saved.errorText.contains(QString::fromStdString(c.says)))
        << saved.errorText.toStdString();
    EXPECT_TRUE(QDir(Export()).isEmpty());
    EXPECT_EQ(before(), entriesBefore);
    if (fs::exists(outside / "private.wav")) {
      // The provisional header of a crashed recording, not repaired, and every byte after it.
      EXPECT_EQ(fs::file_size(outside / "private.wav"), 44 + data.size());
    }
    ScriptedMessageBoxes boxes(m_log);
    EXPECT_EQ(OfferUnfinishedRecordings(boxes, "Orlaquin", Export(), Recordings()), 0);
    EXPECT_TRUE(boxes.requests.empty());
  }
}

}  // namespace
}  // namespace orlaquin

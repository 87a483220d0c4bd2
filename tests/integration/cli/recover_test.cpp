// SPDX-License-Identifier: GPL-3.0-or-later
// orlaquin-cli recover over run folders left in the recordings folder: what it saves, where, and
// what it leaves alone.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <filesystem>
#include <fstream>
#include <functional>

#include "audio/wave_writer.h"
#include "run/run_folder.h"
#include "tests/integration/cli/cli_runner.h"
#include "tests/support/run_notes.h"

namespace orlaquin::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Pattern(std::size_t bytes, int seed) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 5 + seed);
  return data;
}

class CliRecover : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_TRUE(QDir().mkpath(Recordings()));
    ASSERT_EQ(::chmod(QFile::encodeName(Recordings()).constData(), 0700), 0);
  }

  // A run the tool left behind (killed while recording or exporting): its recording holds
  // `data`, its notes what `notes` makes of them.
  std::string LeaveRun(const std::vector<std::uint8_t>& data,
                       const std::function<void(RunRecord&)>& notes = {}) {
    CRunFolder run;
    EXPECT_TRUE(run.Create(QFile::encodeName(Recordings()).toStdString()));
    CWaveWriter writer;
    EXPECT_EQ(writer.Open(run.Path() + "/temp0.wav", CaptureFormat()), S_OK);
    writer.Write(data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(writer.Close(), S_OK);
    run.Journal().Update([&](RunRecord& r) {
      r.recording = "temp0.wav";
      if (notes) notes(r);
    });
    run.Keep();
    const std::string folder = run.Path();
    run.Close();
    return folder;
  }

  QStringList Entries(const QString& folder) const {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  }
};

TEST_F(CliRecover, AnExportBegunElsewhereGoesIntoTheOutFolderOnly) {
  // The notes name an album folder outside --out: one on a disk that is gone, or one put there
  // by hand. Nothing is written there; the album is made in --out.
  const auto data = Pattern(3 * kCaptureBytesPerSecond, 1);
  const QString elsewhere = Path("elsewhere/A B");
  LeaveRun(data, [&](RunRecord& r) {
    r.tagged = true;
    r.artist = "A";
    r.album = "B";
    r.titles = {"One"};
    r.albumFolder = elsewhere;
  });
  const CliResult run = Run({"recover", "--out", Out()});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_EQ(Entries(Out()), QStringList{"A B"});
  EXPECT_EQ(Entries(Out() + "/A B"), QStringList{"One.wav"});
  const auto one = ReadWav(Out() + "/A B/One.wav");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->data, QByteArray(reinterpret_cast<const char*>(data.data()),
                                  static_cast<qsizetype>(data.size())));
  EXPECT_FALSE(QDir(Path("elsewhere")).exists());
  EXPECT_EQ(run.json["recovered"].toArray()[0].toObject()["albumFolder"].toString(),
            Out() + "/A B");
}

// What recovery must not follow, change or wait on: left as it is, said in one line, and the
// tool ends at once (a FIFO once held it for ever, with its lock). A file with another name
// elsewhere would be changed there too; notes that cannot be read do not say which files are
// the tracks, or in what order.
TEST_F(CliRecover, LinksAndFifosInTheRecordingsFolderAreLeftAloneWithALine) {
  const auto data = Pattern(kCaptureBytesPerSecond, 2);
  const fs::path outside = QFile::encodeName(Path("outside")).toStdString();
  struct Case {
    const char* name;
    std::function<std::string()> make;
    QString says;
  };
  const std::vector<Case> cases = {
      {"a run folder that is a link to a run elsewhere",
       [&] {
         const std::string real = LeaveRun(data);
         fs::rename(real, outside / "run-real");
         const std::string link = fs::path(real).parent_path() / "run-link";
         fs::create_symlink(outside / "run-real", link);
         return link;
       },
       "a symbolic link"},
      {"a recording that is a link to a file elsewhere",
       [&] {
         const std::string run = LeaveRun(data);
         fs::rename(run + "/temp0.wav", outside / "private.wav");
         fs::create_symlink(outside / "private.wav", run + "/temp0.wav");
         return run;
       },
       "temp0.wav is a symbolic link"},
      {"a recording that is a hard link to a file elsewhere",
       [&] {
         const std::string run = LeaveRun(data);
         fs::rename(run + "/temp0.wav", outside / "private.wav");
         fs::create_hard_link(outside / "private.wav", run + "/temp0.wav");
         // A torn last frame, which recovery cuts off a recording of its own.
         std::ofstream(outside / "private.wav", std::ios::binary | std::ios::app) << "xy";
         return run;
       },
       "temp0.wav has other hard links"},
      {"notes that cannot be read",
       [&] {
         const std::string run = LeaveRun(data);
         std::ofstream(run + "/run.json", std::ios::trunc) << R"({"recording": "temp0.wav", )";
         return run;
       },
       "run.json cannot be read"},
      {"notes that are a FIFO",
       [&] {
         const std::string run = LeaveRun(data);
         fs::remove(run + "/run.json");
         EXPECT_EQ(::mkfifo((run + "/run.json").c_str(), 0600), 0);
         return run;
       },
       "run.json is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(Recordings()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(Recordings()));
    fs::remove_all(outside);
    fs::create_directories(outside);
    const std::string run = c.make();
    std::uintmax_t privateSize = 0;
    if (fs::exists(outside / "private.wav")) {
      fs::permissions(outside / "private.wav", fs::perms(0600));
      privateSize = fs::file_size(outside / "private.wav");
    }

    for (const QStringList& args :
         {QStringList{"recover", "--list"}, {"recover", "--out", Out()}}) {
      SCOPED_TRACE(args.join(' ').toStdString());
      QProcess process;
      Start(process, args);
      if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        FAIL() << "recover did not end";
      }
      CliResult result;
      result.exitCode = process.exitCode();
      result.err = process.readAllStandardError();
      EXPECT_EQ(result.exitCode, 0) << result.ErrText().toStdString();
      ASSERT_EQ(result.ErrLines().size(), 1) << result.ErrText().toStdString();
      EXPECT_TRUE(result.ErrText().contains(c.says)) << result.ErrText().toStdString();
      EXPECT_TRUE(result.ErrText().contains(QFile::decodeName(run.c_str())))
          << result.ErrText().toStdString();
    }
    EXPECT_TRUE(Entries(Out()).isEmpty()) << Entries(Out()).join(", ").toStdString();
    // The folder elsewhere keeps its files, and the file elsewhere its bytes and its mode.
    if (fs::exists(outside / "run-real")) {
      EXPECT_TRUE(fs::exists(outside / "run-real/temp0.wav"));
      EXPECT_TRUE(fs::exists(outside / "run-real/run.json"));
    }
    if (fs::exists(outside / "private.wav")) {
      EXPECT_EQ(fs::status(outside / "private.wav").permissions(), fs::perms(0600));
      EXPECT_EQ(fs::file_size(outside / "private.wav"), privateSize);
      const auto kept = ReadWav(QFile::decodeName((outside / "private.wav").c_str()));
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->data.size(), static_cast<qsizetype>(data.size()));
    }
  }
}

TEST_F(CliRecover, NotedSplitsThatNoRecorderWritesAreNotCutAt) {
  // Split positions are cut at only when they are whole frames, rising, inside the recording,
  // for at most 40 tracks; any others save the recording as one track, and say why.
  const auto data = Pattern(2 * kCaptureBytesPerSecond, 3);
  const std::uint64_t size = data.size();
  std::vector<std::uint64_t> thousands;
  for (std::uint64_t k = 1; k <= 3000; ++k) thousands.push_back(4 * k);
  const struct {
    const char* name;
    std::vector<std::uint64_t> splits;
  } cases[] = {
      {"far past the end", {1000000000000000, 4, 7, 2000000000000000}},
      {"3000 tracks", thousands},
      {"41 tracks", std::vector<std::uint64_t>(thousands.begin(), thousands.begin() + 41)},
      {"not on a frame", {6, size}},
      {"falling", {8000, 4000, size}},
      {"repeated", {4000, 4000, size}},
      {"past the end", {4000, size + 4}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(orlaquin::testing::WriteSplitBytes(LeaveRun(data), c.splits));
    const QString out = Out() + "/" + QString::number(++n);
    const CliResult run = Run({"recover", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains("saved as one track")) << run.ErrText().toStdString();
    const QStringList albums = Entries(out);
    ASSERT_EQ(albums.size(), 1);
    EXPECT_EQ(Entries(out + "/" + albums[0]), QStringList{"Track 1.wav"});
    const auto one = ReadWav(out + "/" + albums[0] + "/Track 1.wav");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->data, QByteArray(reinterpret_cast<const char*>(data.data()),
                                    static_cast<qsizetype>(data.size())));
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }
  // Positions a recorder writes are cut at as always.
  ASSERT_TRUE(orlaquin::testing::WriteSplitBytes(LeaveRun(data), {4000, size}));
  const CliResult run = Run({"recover", "--out", Out() + "/good"});
  ASSERT_EQ(run.exitCode, 0) << run.ErrText().toStdString();
  EXPECT_FALSE(run.ErrText().contains("one track")) << run.ErrText().toStdString();
  const QStringList albums = Entries(Out() + "/good");
  ASSERT_EQ(albums.size(), 1);
  EXPECT_EQ(Entries(Out() + "/good/" + albums[0]), (QStringList{"Track 1.wav", "Track 2.wav"}));
}

}  // namespace
}  // namespace orlaquin::test

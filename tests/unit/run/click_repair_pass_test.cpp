// SPDX-License-Identifier: GPL-3.0-or-later
// The click repair of a run's recording: a copy beside it becomes the run's recording once it is
// complete, the unrepaired one stays, a stopped pass is run again but one that the process died
// in is not, and a pass that cannot be done leaves the run as it was.

#include "run/click_repair_pass.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "audio/wave_writer.h"
#include "run/run_record.h"
#include "tests/support/wave_data.h"

namespace orlaquin {
namespace {

using testing::ReadWaveData;

// Two seconds of a tone with two clicks on both channels.
std::vector<std::uint8_t> ClickedTone() {
  std::vector<std::int16_t> pcm(2 * 88200);
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const double v = 6000 * std::sin(2 * std::numbers::pi * 500 * static_cast<double>(i) / 44100);
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
  }
  for (std::size_t frame : {30000u, 70001u}) {
    pcm[2 * frame] = static_cast<std::int16_t>(pcm[2 * frame] + 9000);
    pcm[2 * frame + 1] = static_cast<std::int16_t>(pcm[2 * frame + 1] - 9000);
  }
  std::vector<std::uint8_t> bytes(pcm.size() * 2);
  std::memcpy(bytes.data(), pcm.data(), bytes.size());
  return bytes;
}

void WriteWav(const std::string& path, const std::vector<std::uint8_t>& data,
              const WAVEFORMATEX& format = CaptureFormat()) {
  CWaveWriter writer;
  ASSERT_EQ(writer.Open(path, format), S_OK);
  writer.Write(data.data(), static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(writer.Close(), S_OK);
}

class ClickRepairPass : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_folder = m_dir.path().toStdString();
    m_input = ClickedTone();
    WriteWav(m_folder + "/temp0.wav", m_input);
    RunRecord record;
    record.recording = "temp0.wav";
    record.splits = {88200};
    ASSERT_TRUE(m_journal.Begin(m_folder, record));
  }
  QStringList Files() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir m_dir;
  std::string m_folder;
  std::vector<std::uint8_t> m_input;
  RunJournal m_journal;
};

TEST_F(ClickRepairPass, TheRepairedCopyBecomesTheRecordingAndTheUnrepairedOneStays) {
  std::string recording, error;
  ClickRepairStats stats;
  ASSERT_EQ(RunClickRepairPass(m_folder, m_journal, &recording, &error, &stats), S_OK) << error;
  EXPECT_EQ(stats.runsRepaired, 4u);  // two clicks, two channels
  RunRecord saved;
  ASSERT_TRUE(LoadRunRecord(m_folder, &saved));
  EXPECT_EQ(m_folder + "/" + saved.recording, recording);
  EXPECT_TRUE(saved.declick.asked && saved.declick.done);
  EXPECT_EQ(saved.declick.original, "temp0.wav");
  EXPECT_EQ(saved.declick.output, saved.recording);
  EXPECT_EQ(saved.splits, (std::vector<std::uint64_t>{88200}));
  EXPECT_TRUE(ReadWaveData(m_folder + "/temp0.wav") == m_input);
  const std::vector<std::uint8_t> repaired = ReadWaveData(recording);
  ASSERT_EQ(repaired.size(), m_input.size());
  EXPECT_FALSE(repaired == m_input);

  // Done once: a second call changes nothing.
  std::string again;
  EXPECT_EQ(RunClickRepairPass(m_folder, m_journal, &again), S_FALSE);
  EXPECT_EQ(again, recording);
  EXPECT_EQ(Files(), (QStringList{"run.json", "temp0.wav", "temp1.wav"}));
}

TEST_F(ClickRepairPass, AStoppedPassIsRunAgainOneThatDiedInItIsNot) {
  std::string first;
  ASSERT_EQ(RunClickRepairPass(m_folder, m_journal, &first), S_OK);
  const std::vector<std::uint8_t> expected = ReadWaveData(first);

  // Stopped on request (Ctrl-C) part way: the partial copy goes, the note says to run it again.
  QTemporaryDir other;
  const std::string folder = other.path().toStdString();
  WriteWav(folder + "/temp0.wav", m_input);
  RunRecord record;
  record.recording = "temp0.wav";
  RunJournal journal;
  ASSERT_TRUE(journal.Begin(folder, record));
  int asked = 0;
  std::string recording, error;
  EXPECT_EQ(
      RunClickRepairPass(folder, journal, &recording, &error, nullptr, [&] { return ++asked > 1; }),
      E_PENDING);
  EXPECT_EQ(recording, folder + "/temp0.wav");
  RunRecord saved;
  ASSERT_TRUE(LoadRunRecord(folder, &saved));
  EXPECT_TRUE(saved.declick.asked && saved.declick.stopped && !saved.declick.done);
  EXPECT_EQ(saved.recording, "temp0.wav");
  EXPECT_EQ(QDir(other.path()).entryList(QDir::Files).size(), 2);  // the note, the recording
  ASSERT_EQ(RunClickRepairPass(folder, journal, &recording), S_OK);
  EXPECT_TRUE(ReadWaveData(recording) == expected);
  EXPECT_TRUE(ReadWaveData(folder + "/temp0.wav") == m_input);

  // As a kill or a crash during the pass leaves it: the note of the pass and a part of the copy.
  // It is not begun again; the recording is cut unrepaired, and the caller is told why.
  QTemporaryDir killed;
  const std::string dead = killed.path().toStdString();
  WriteWav(dead + "/temp0.wav", m_input);
  WriteWav(dead + "/temp1.wav",
           std::vector<std::uint8_t>(expected.begin(), expected.begin() + 4000));
  record.declick = {true, "temp0.wav", "temp1.wav", false, false};
  ASSERT_TRUE(journal.Begin(dead, record));
  EXPECT_EQ(RunClickRepairPass(dead, journal, &recording, &error), E_FAIL);
  EXPECT_NE(error.find("did not finish"), std::string::npos) << error;
  EXPECT_EQ(recording, dead + "/temp0.wav");
  ASSERT_TRUE(LoadRunRecord(dead, &saved));
  EXPECT_FALSE(saved.declick.asked);
  EXPECT_EQ(saved.recording, "temp0.wav");
  EXPECT_TRUE(ReadWaveData(dead + "/temp0.wav") == m_input);
  EXPECT_EQ(QDir(killed.path()).entryList(QDir::Files), (QStringList{"run.json", "temp0.wav"}));
}

TEST_F(ClickRepairPass, APassThatCannotBeDoneLeavesTheRunAsItWas) {
  // Mono: not what the repairer takes.
  WAVEFORMATEX mono = CaptureFormat();
  mono.nChannels = 1;
  mono.nBlockAlign = 2;
  mono.nAvgBytesPerSec = 88200;
  WriteWav(m_folder + "/temp0.wav", m_input, mono);
  std::string recording, error;
  EXPECT_EQ(RunClickRepairPass(m_folder, m_journal, &recording, &error), E_FAIL);
  EXPECT_NE(error.find("16-bit stereo"), std::string::npos) << error;
  EXPECT_EQ(recording, m_folder + "/temp0.wav");
  RunRecord saved;
  ASSERT_TRUE(LoadRunRecord(m_folder, &saved));
  EXPECT_FALSE(saved.declick.asked);
  EXPECT_EQ(saved.recording, "temp0.wav");
  EXPECT_EQ(Files(), (QStringList{"run.json", "temp0.wav"}));
}

}  // namespace
}  // namespace orlaquin

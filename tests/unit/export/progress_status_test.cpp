// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/progress_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/reference_count.h"

namespace orlaquin {
namespace {

// A status whose destruction the test can see.
class WatchedStatus : public CProgressStatus {
 public:
  // Holds a reference to the caller's flag, which must outlive the status.
  explicit WatchedStatus(bool& destroyed) : m_destroyed(destroyed) {}

 protected:
  // Protected, so the object is destroyed only through Release, which sets the flag.
  ~WatchedStatus() override { m_destroyed = true; }

 private:
  bool& m_destroyed;
};

TEST(ProgressStatus, FreshStatusIsRunningAndEmpty) {
  const auto s = ComPtr<CProgressStatus>::Make();
  // S_FALSE means still running.
  EXPECT_EQ(s->GetState(), S_FALSE);
  // The sentinel values show that each getter overwrote its out-parameter.
  float progress = -1.0f;
  EXPECT_EQ(s->GetProgress(progress), S_OK);
  EXPECT_EQ(progress, 0.0f);
  QString text = QStringLiteral("stale");
  EXPECT_EQ(s->GetStatusText(text), S_OK);
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(s->IsCancelRequested(), S_FALSE);
  std::int32_t value = -1;
  EXPECT_EQ(s->GetValue(value), S_OK);
  EXPECT_EQ(value, 0);
  testing::ExpectCountedWithoutInterfaces(*s);
}

// Each string of operations runs on a fresh status: a failure outranks finishing, whichever comes
// first, and Reset returns the status to running.
TEST(ProgressStatus, StateTable) {
  // Operations: e = SetError(E_FAIL), f = SetFinished, r = Reset.
  const struct {
    const char* operations;
    HRESULT state;
  } cases[] = {
      {"", S_FALSE},    {"f", S_OK},    {"e", E_FAIL},   {"ef", E_FAIL}, {"fe", E_FAIL},
      {"efr", S_FALSE}, {"efrf", S_OK}, {"er", S_FALSE}, {"ff", S_OK},   {"eef", E_FAIL},
  };
  for (const auto& c : cases) {
    const auto s = ComPtr<CProgressStatus>::Make();
    // Steps through the operation string one character at a time.
    for (const char* op = c.operations; *op; ++op) {
      if (*op == 'e') s->SetError(E_FAIL);
      if (*op == 'f') s->SetFinished();
      if (*op == 'r') s->Reset();
    }
    EXPECT_EQ(s->GetState(), c.state) << '"' << c.operations << '"';
  }
}

TEST(ProgressStatus, ResetClearsEverything) {
  const auto s = ComPtr<CProgressStatus>::Make();
  s->SetProgress(0.75f);
  s->SetStatusText(QStringLiteral("Moving Intro"));
  s->SetError(static_cast<HRESULT>(0x80070070u));
  s->SetValue(42);
  s->RequestCancel();
  s->SetFinished();

  HRESULT code = S_OK;
  // GetError returns S_OK and fills in the stored code.
  EXPECT_EQ(s->GetError(code), S_OK);
  EXPECT_EQ(code, static_cast<HRESULT>(0x80070070u));
  QString text;
  s->GetStatusText(text);
  EXPECT_EQ(text, QStringLiteral("Moving Intro"));
  EXPECT_EQ(s->IsCancelRequested(), S_OK);

  // After Reset, every getter returns its fresh value again and the cancel request is cleared.
  EXPECT_EQ(s->Reset(), S_OK);
  float progress = -1.0f;
  std::int32_t value = -1;
  s->GetProgress(progress);
  s->GetStatusText(text);
  s->GetError(code);
  s->GetValue(value);
  EXPECT_EQ(s->GetState(), S_FALSE);
  EXPECT_EQ(progress, 0.0f);
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(code, S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(s->IsCancelRequested(), S_FALSE);
}

TEST(ProgressStatus, LastReleaseDestroys) {
  bool destroyed = false;
  // A new status starts with one reference, so AddRef reports 2.
  auto* status = new WatchedStatus(destroyed);
  EXPECT_EQ(status->AddRef(), 2u);
  EXPECT_EQ(status->Release(), 1u);
  EXPECT_FALSE(destroyed);
  // Only the release that brings the count to 0 destroys the object.
  EXPECT_EQ(status->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

// The worker fails and then finishes, round after round, while this thread polls as the
// exporting page does: it must never see finished without the failure and its code.
TEST(ProgressStatus, FinishedIsNeverSeenBeforeTheFailure) {
  const auto s = ComPtr<CProgressStatus>::Make();
  constexpr int kRounds = 10000;
  // `go` lets the worker start round n, and `done` reports that it has finished round n.
  std::atomic<int> go{0};
  std::atomic<int> done{0};
  std::thread worker([&] {
    for (int round = 1; round <= kRounds; ++round) {
      while (go.load(std::memory_order_acquire) != round) std::this_thread::yield();
      // Putting the round number into the code makes a code left over from an earlier round count
      // as wrong.
      s->SetError(static_cast<HRESULT>(0x80000000u | static_cast<unsigned>(round)));
      s->SetFinished();
      done.store(round, std::memory_order_release);
    }
  });
  int finishedWithoutFailure = 0;
  int wrongCode = 0;
  for (int round = 1; round <= kRounds; ++round) {
    // Reset comes before the worker is let go, so only this round's failure and finish can end the
    // wait.
    s->Reset();
    go.store(round, std::memory_order_release);
    HRESULT state = S_FALSE;
    // Spins until the state leaves running; the first state seen has to be the failure.
    while ((state = s->GetState()) == S_FALSE) {
    }
    if (state != E_FAIL) ++finishedWithoutFailure;
    HRESULT code = S_OK;
    s->GetError(code);
    if (code != static_cast<HRESULT>(0x80000000u | static_cast<unsigned>(round))) ++wrongCode;
    while (done.load(std::memory_order_acquire) != round) std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(finishedWithoutFailure, 0);
  EXPECT_EQ(wrongCode, 0);
}

}  // namespace
}  // namespace orlaquin

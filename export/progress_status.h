// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

#include "base/single_thread.h"
#include "base/status.h"
#include "base/unknown.h"

namespace orlaquin {

// A long job's progress as one worker thread reports it and other threads poll it. Operations
// in slot order; none fails.
class IProgressStatus : public IUnknown {
 public:
  // A copy of the status text (an empty string when none was set).
  virtual HRESULT GetStatusText(QString& text) = 0;
  virtual HRESULT GetProgress(float& value) = 0;
  // E_FAIL when failed, else S_OK when finished, else S_FALSE (still running).
  virtual HRESULT GetState() = 0;
  // S_OK when cancellation was requested, else S_FALSE.
  virtual HRESULT IsCancelRequested() = 0;
  virtual HRESULT RequestCancel() = 0;
  // Back to running: flags, error, value and progress cleared, text emptied.
  virtual HRESULT Reset() = 0;
  virtual HRESULT SetProgress(float value) = 0;
  virtual HRESULT SetStatusText(const QString& text) = 0;
  // Marks the job failed with `code`. A writer calls it before SetFinished.
  virtual HRESULT SetError(HRESULT code) = 0;
  virtual HRESULT GetError(HRESULT& code) = 0;
  virtual HRESULT SetFinished() = 0;

 protected:
  ~IProgressStatus() = default;
};

class IProgressStatus2 : public IProgressStatus {
 public:
  virtual HRESULT SetValue(std::int32_t value) = 0;
  virtual HRESULT GetValue(std::int32_t& value) = 0;

 protected:
  ~IProgressStatus2() = default;
};

// Thread contract: any thread may call any operation. Progress and text are guarded by the
// token; flags, error and value are atomic words, and the finished flag is published with
// release ordering after the failure, so a reader that sees finished also sees the failure.
// None of the operations is real-time safe (the token may block; the text allocates).
class CProgressStatus : public IProgressStatus2, public CUnknownStandAlone {
 public:
  CProgressStatus();

  ORLAQUIN_FORWARD_IUNKNOWN

  HRESULT GetStatusText(QString& text) override;
  HRESULT GetProgress(float& value) override;
  HRESULT GetState() override;
  HRESULT IsCancelRequested() override;
  HRESULT RequestCancel() override;
  HRESULT Reset() override;
  HRESULT SetProgress(float value) override;
  HRESULT SetStatusText(const QString& text) override;
  HRESULT SetError(HRESULT code) override;
  HRESULT GetError(HRESULT& code) override;
  HRESULT SetFinished() override;
  HRESULT SetValue(std::int32_t value) override;
  HRESULT GetValue(std::int32_t& value) override;

 protected:
  ~CProgressStatus() override = default;

 private:
  std::atomic<std::int32_t> m_cancel{0};
  std::atomic<std::int32_t> m_finished{0};
  std::atomic<std::int32_t> m_failed{0};
  std::atomic<HRESULT> m_error{S_OK};
  std::atomic<std::int32_t> m_value{0};
  float m_progress = 0.0f;  // guarded by m_lock
  QString m_text;           // guarded by m_lock
  CSingleThreadToken m_lock;
};

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/progress_status.h"

namespace orlaquin {

CProgressStatus::CProgressStatus() { Reset(); }

HRESULT CProgressStatus::GetStatusText(QString& text) {
  CSingleThreadLock lock(m_lock);
  text = m_text;
  return S_OK;
}

HRESULT CProgressStatus::GetProgress(float& value) {
  CSingleThreadLock lock(m_lock);
  value = m_progress;
  return S_OK;
}

HRESULT CProgressStatus::GetState() {
  // Finished is read first: its acquire makes the failure written before it visible.
  const bool finished = m_finished.load(std::memory_order_acquire) != 0;
  // Failure is tested before finished, so a job that called SetError but has not yet called
  // SetFinished already reads E_FAIL rather than S_FALSE.
  if (m_failed.load(std::memory_order_acquire) != 0) return E_FAIL;
  return finished ? S_OK : S_FALSE;
}

HRESULT CProgressStatus::IsCancelRequested() {
  return m_cancel.load(std::memory_order_acquire) != 0 ? S_OK : S_FALSE;
}

HRESULT CProgressStatus::RequestCancel() {
  // Only raises the flag for the worker to poll with IsCancelRequested; nothing is stopped here,
  // and Reset clears it again.
  m_cancel.store(1, std::memory_order_release);
  return S_OK;
}

HRESULT CProgressStatus::Reset() {
  CSingleThreadLock lock(m_lock);
  // Only progress and text depend on the token; the atomic words are stored without it, and the
  // finished flag goes last.
  m_cancel.store(0, std::memory_order_relaxed);
  m_failed.store(0, std::memory_order_relaxed);
  m_error.store(S_OK, std::memory_order_relaxed);
  m_value.store(0, std::memory_order_relaxed);
  m_progress = 0.0f;
  m_text = QString();
  m_finished.store(0, std::memory_order_release);
  return S_OK;
}

HRESULT CProgressStatus::SetProgress(float value) {
  CSingleThreadLock lock(m_lock);
  // Stored as given, with no clamping to 0..1; keeping the range is the caller's job.
  m_progress = value;
  return S_OK;
}

HRESULT CProgressStatus::SetStatusText(const QString& text) {
  CSingleThreadLock lock(m_lock);
  m_text = text;
  return S_OK;
}

HRESULT CProgressStatus::SetError(HRESULT code) {
  m_error.store(code, std::memory_order_relaxed);
  // The code goes in first and the failed flag is released after it, so a reader whose acquire
  // load sees the failure reads this code too.
  m_failed.store(1, std::memory_order_release);
  return S_OK;
}

HRESULT CProgressStatus::GetError(HRESULT& code) {
  code = m_error.load(std::memory_order_acquire);
  return S_OK;
}

HRESULT CProgressStatus::SetFinished() {
  m_finished.store(1, std::memory_order_release);
  return S_OK;
}

HRESULT CProgressStatus::SetValue(std::int32_t value) {
  m_value.store(value, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CProgressStatus::GetValue(std::int32_t& value) {
  value = m_value.load(std::memory_order_relaxed);
  return S_OK;
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>

namespace orlaquin {

// A lock that lets one thread at a time through; entered by the holder of the data it guards.
// Not re-entrant.
class CSingleThreadToken {
 public:
  CSingleThreadToken() = default;
  CSingleThreadToken(const CSingleThreadToken&) = delete;
  CSingleThreadToken& operator=(const CSingleThreadToken&) = delete;

  void Enter() { m_mutex.lock(); }
  void Leave() { m_mutex.unlock(); }

  // For std::lock_guard and friends.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::mutex m_mutex;
};

// Enters a token for the lifetime of the guard.
class CSingleThreadLock {
 public:
  explicit CSingleThreadLock(CSingleThreadToken& token) : m_token(token) { m_token.Enter(); }
  ~CSingleThreadLock() { m_token.Leave(); }
  CSingleThreadLock(const CSingleThreadLock&) = delete;
  CSingleThreadLock& operator=(const CSingleThreadLock&) = delete;

 private:
  CSingleThreadToken& m_token;
};

}  // namespace orlaquin

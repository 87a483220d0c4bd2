// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "audio/wave_format.h"
#include "base/guid.h"
#include "base/status.h"
#include "platform/sound_services.h"

namespace orlaquin {

// Plays every processed block on the monitor device, so the user hears the source while setting
// the level and while recording. Keeps a fixed lead of kLead bytes ahead of the playback cursor
// and jumps back to it whenever the writer has fallen behind (the skipped stretch plays silence).
//
// Thread contract: Open runs on the user-interface thread before the capture thread starts;
// Write, Stop and the start hook run on the capture thread only.
class CRecMonDSound {
 public:
  static constexpr std::uint32_t kLead = 4096;  // 1024 frames, about 23 ms

  CRecMonDSound() = default;
  virtual ~CRecMonDSound();
  CRecMonDSound(const CRecMonDSound&) = delete;
  CRecMonDSound& operator=(const CRecMonDSound&) = delete;

  // Creates the (silent) playback buffer of `bufferSize` bytes on `device` (null: the default
  // playback device) through the process-wide sound services. `owner` is the window the
  // monitor belongs to; the sound server needs none. Not real-time safe.
  HRESULT Open(const GUID& device, void* owner, const WAVEFORMATEX& format,
               std::uint32_t bufferSize);
  // Queues `bytes` bytes of the capture format. Real-time safe (no allocation, lock or I/O of its
  // own) except for the one call that starts playback, which briefly takes the sound server's
  // lock. A block that cannot be placed is dropped from the monitor only.
  void Write(const void* data, std::uint32_t bytes);
  // Stops playback; E_FAIL when there is no buffer. Not real-time safe.
  HRESULT Stop();
  // Called when the capture thread starts; nothing needs doing then.
  void OnCaptureThreadStart() {}

  std::uint32_t WritePosition() const { return m_writePos; }
  bool Started() const { return !m_notStarted; }

 private:
  std::unique_ptr<IPlaybackBuffer> m_buffer;
  GUID m_device = GUID_NULL;
  std::uint32_t m_writePos = 0;    // next byte of the playback buffer to fill
  std::uint32_t m_bufferSize = 0;  // bytes in the playback buffer
  bool m_notStarted = true;
};

}  // namespace orlaquin

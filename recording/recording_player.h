// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/wave_reader.h"
#include "base/guid.h"
#include "platform/sound_services.h"
#include "recording/recorder_interface.h"

namespace orlaquin {

// Plays stretches of a finished recording (a WAV file in the capture format) on a playback
// device, read-only: the file is opened for reading only, shared and unlocked, so a cutter is
// never kept from it.
//
// Each Play opens the file and a fresh playback buffer of kRingBytes (a new stream, so nothing of
// the stretch before can sound), and starts a feeder thread. The feeder owns the buffer while it
// runs: every kPollMilliseconds it reads the play cursor, publishes the frame heard, and fills
// the buffer up to kLeadBytes ahead of the cursor from the file. Once the server has taken the
// whole stretch and then more silence than it keeps ahead of what is heard, the stretch has been
// heard: the feeder stops the buffer and publishes -1. Should the feeder fall behind the cursor,
// it goes on where the cursor is, so the stretch sounds later but in order. A server that takes
// nothing for kStallMilliseconds ends the playing the same way.
//
// Thread contract: Play, Stop, PlayingFrame and the destructor on one thread (the user-interface
// thread); none of them waits for more than the feeder's current step (a read of the file, at
// most kChunkBytes) and the sound server's bounded calls. The feeder shares only atomic words
// and the stop flag (under m_wakeLock) with them.
class CRecordingPlayer final : public IRecordingPlayer {
 public:
  static constexpr std::uint32_t kRingBytes = kCaptureBytesPerSecond;  // one second
  static constexpr std::uint32_t kLeadBytes = kCaptureBytesPerSecond / 2;
  static constexpr std::uint32_t kChunkBytes = 8192;
  static constexpr int kPollMilliseconds = 10;
  // A stream whose server takes nothing for this long has stopped playing (the device went).
  static constexpr int kStallMilliseconds = 2000;

  // `device`: the playback device (null: the default one).
  CRecordingPlayer(std::string path, const GUID& device);
  ~CRecordingPlayer() override;
  CRecordingPlayer(const CRecordingPlayer&) = delete;
  CRecordingPlayer& operator=(const CRecordingPlayer&) = delete;

  HRESULT Play(std::uint64_t firstFrame, std::uint64_t frameCount) override;
  void Stop() override;
  std::int64_t PlayingFrame() const override { return m_frame.load(std::memory_order_acquire); }

 private:
  void Feed(std::unique_ptr<CWaveReader> reader, std::unique_ptr<IPlaybackBuffer> buffer,
            std::uint64_t firstByte, std::uint64_t byteCount);
  // Waits up to one poll interval; true when the feeder is to stop.
  bool WaitOrStop();

  const std::string m_path;
  const GUID m_device;
  std::thread m_feeder;
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  bool m_stop = false;  // guarded by m_wakeLock
  std::atomic<std::int64_t> m_frame{-1};
};

}  // namespace orlaquin

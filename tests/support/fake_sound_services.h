// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A test double of the sound services for unit tests: device lists and mixer sources the test
// sets, capture rings the test feeds by hand, playback rings that record what was written where.
// Never used by the product.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound_services.h"

namespace orlaquin::testing {

// What a fake capture buffer holds. Shared between the buffer handed out and the services, so a
// test can still feed or inspect it through the services after the caller took ownership.
// Thread-safe: one test thread may Feed while one capture thread reads through the buffer.
class FakeCaptureState {
 public:
  FakeCaptureState(GUID device, PcmSpec spec, std::uint32_t size);

  const GUID& Device() const { return m_device; }
  const PcmSpec& Spec() const { return m_spec; }
  std::uint32_t Size() const { return m_size; }

  // Appends bytes at the read position and advances it, as the server would. Bytes that find no
  // free space (the ring always keeps one frame free) are dropped and counted as lost; returns
  // how many were taken.
  std::uint32_t Feed(const void* data, std::uint32_t bytes);
  std::uint32_t Feed(const std::vector<std::uint8_t>& data);
  // Counts bytes as lost without delivering them (a hole in the stream).
  void AddLost(std::uint64_t bytes);
  // The device went away: HasEnded answers true from now on.
  void MarkEnded();
  // Every Lock fails with `result` while set to a failure; S_OK restores normal locking.
  void SetLockResult(HRESULT result);
  // GetCurrentPosition fails with `result` while set to a failure.
  void SetPositionResult(HRESULT result);
  // Start fails with `result` while set to a failure.
  void SetStartResult(HRESULT result);

  bool Started() const;
  bool Ended() const;
  std::uint64_t Fed() const;       // bytes taken by Feed in total
  std::uint64_t Consumed() const;  // bytes handed back by Unlock in total
  std::uint64_t Lost() const;
  int StartCalls() const;
  int StopCalls() const;
  int PositionCalls() const;
  int LockCalls() const;
  int UnlockCalls() const;
  int FailedLocks() const;

 private:
  friend class FakeCaptureBuffer;

  const GUID m_device;
  const PcmSpec m_spec;
  const std::uint32_t m_size;
  mutable std::mutex m_mutex;
  std::vector<std::uint8_t> m_ring;
  std::uint64_t m_written = 0;
  std::uint64_t m_read = 0;
  std::uint64_t m_lost = 0;
  bool m_started = false;
  bool m_ended = false;
  bool m_locked = false;
  HRESULT m_lockResult = S_OK;
  HRESULT m_positionResult = S_OK;
  HRESULT m_startResult = S_OK;
  int m_startCalls = 0;
  int m_stopCalls = 0;
  int m_positionCalls = 0;
  int m_lockCalls = 0;
  int m_unlockCalls = 0;
  int m_failedLocks = 0;
};

// One piece handed back through Unlock of a fake playback buffer.
struct FakePlaybackWrite {
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// What a fake playback buffer holds; shared like FakeCaptureState. The test sets the cursors.
// Thread-safe through one lock.
class FakePlaybackState {
 public:
  FakePlaybackState(GUID device, PcmSpec spec, std::uint32_t size);

  const GUID& Device() const { return m_device; }
  const PcmSpec& Spec() const { return m_spec; }
  std::uint32_t Size() const { return m_size; }

  void SetCursors(std::uint32_t play, std::uint32_t write);
  void SetLockResult(HRESULT result);
  void SetPositionResult(HRESULT result);
  void SetPlayResult(HRESULT result);
  // Runs `hook` on the writing thread after every Unlock, outside the state's lock, so that a
  // test can hold the writer at that point.
  void SetUnlockHook(std::function<void()> hook);

  bool Playing() const;
  int PlayCalls() const;
  int StopCalls() const;
  int PositionCalls() const;
  int LockCalls() const;
  int UnlockCalls() const;
  // Every piece handed back through Unlock, in order.
  std::vector<FakePlaybackWrite> Writes() const;
  // The whole ring as written so far (zero where nothing was written).
  std::vector<std::uint8_t> Contents() const;
  void ClearWrites();

 private:
  friend class FakePlaybackBuffer;

  const GUID m_device;
  const PcmSpec m_spec;
  const std::uint32_t m_size;
  mutable std::mutex m_mutex;
  std::vector<std::uint8_t> m_ring;
  std::vector<FakePlaybackWrite> m_writes;
  std::uint32_t m_play = 0;
  std::uint32_t m_write = 0;
  bool m_playing = false;
  HRESULT m_lockResult = S_OK;
  HRESULT m_positionResult = S_OK;
  HRESULT m_playResult = S_OK;
  std::function<void()> m_unlockHook;
  int m_playCalls = 0;
  int m_stopCalls = 0;
  int m_positionCalls = 0;
  int m_lockCalls = 0;
  int m_unlockCalls = 0;
};

// The test double of ISoundServices. Set the public lists and results before the code under test
// runs; read the counters and the created buffers' states afterwards. Thread-safe for calls
// through the interface; the public fields are for the test thread while nothing else runs.
class FakeSoundServices : public ISoundServices {
 public:
  // What GetServerInfo answers: PulseAudio at the capture rate unless the test says otherwise.
  SoundServerInfo serverInfo{"pulseaudio", 44100};
  std::vector<SoundDevice> captureDevices;
  std::vector<SoundDevice> playbackDevices;
  std::vector<MixerSource> mixerSources;

  // Failures to answer instead of the normal result.
  HRESULT getServerInfoResult = S_OK;
  HRESULT enumerateCaptureResult = S_OK;
  HRESULT enumeratePlaybackResult = S_OK;
  HRESULT createCaptureResult = S_OK;
  HRESULT createPlaybackResult = S_OK;
  HRESULT enumerateMixerResult = S_OK;
  HRESULT setActivePortResult = S_OK;
  HRESULT setSourceVolumeResult = S_OK;
  // When set, creating a buffer for a GUID that is not in the device list fails (the null GUID
  // still opens the default playback device).
  bool requireListedDevice = true;

  // Call counters.
  int getServerInfoCalls = 0;
  int enumerateCaptureCalls = 0;
  int enumeratePlaybackCalls = 0;
  int createCaptureCalls = 0;
  int createPlaybackCalls = 0;
  int enumerateMixerCalls = 0;
  int setActivePortCalls = 0;
  int setSourceVolumeCalls = 0;

  // Arguments of the last mixer changes.
  std::string lastPortSource;
  std::string lastPort;
  std::string lastVolumeSource;
  std::vector<std::uint32_t> lastVolumes;

  // States of the buffers created so far, in order of creation.
  std::vector<std::shared_ptr<FakeCaptureState>> captureBuffers;
  std::vector<std::shared_ptr<FakePlaybackState>> playbackBuffers;

  std::shared_ptr<FakeCaptureState> LastCapture() const;
  std::shared_ptr<FakePlaybackState> LastPlayback() const;

  // A device record with the name-based GUID the real services would give `name`.
  static SoundDevice MakeDevice(const std::string& name, const std::string& description,
                                std::uint32_t channels = 2);
  // A mixer source with one port per (name, type) pair, the first active, volume at 100 %.
  static MixerSource MakeMixerSource(
      const std::string& name, const std::string& description,
      const std::vector<std::pair<std::string, MixerPortType>>& ports, std::uint32_t channels = 2);

  HRESULT GetServerInfo(SoundServerInfo* info) override;
  HRESULT EnumerateCaptureDevices(std::vector<SoundDevice>* devices) override;
  HRESULT EnumeratePlaybackDevices(std::vector<SoundDevice>* devices) override;
  HRESULT CreateCaptureBuffer(const GUID& device, const PcmSpec& spec, std::uint32_t bytes,
                              std::unique_ptr<ICaptureBuffer>* buffer) override;
  HRESULT CreatePlaybackBuffer(const GUID& device, const PcmSpec& spec, std::uint32_t bytes,
                               std::unique_ptr<IPlaybackBuffer>* buffer) override;
  HRESULT EnumerateMixerSources(std::vector<MixerSource>* sources) override;
  HRESULT SetActivePort(const std::string& source, const std::string& port) override;
  HRESULT SetSourceVolume(const std::string& source,
                          const std::vector<std::uint32_t>& volumes) override;

 private:
  mutable std::mutex m_mutex;
};

// Installs a fake as the process-wide sound services for the life of the scope and restores the
// default afterwards.
class ScopedFakeSoundServices {
 public:
  ScopedFakeSoundServices();
  ~ScopedFakeSoundServices();
  ScopedFakeSoundServices(const ScopedFakeSoundServices&) = delete;
  ScopedFakeSoundServices& operator=(const ScopedFakeSoundServices&) = delete;

  FakeSoundServices& operator*() const { return *m_fake; }
  FakeSoundServices* operator->() const { return m_fake.get(); }
  const std::shared_ptr<FakeSoundServices>& Get() const { return m_fake; }

 private:
  std::shared_ptr<FakeSoundServices> m_fake;
};

}  // namespace orlaquin::testing

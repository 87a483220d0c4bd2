// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fake_sound_services.h"

#include <algorithm>
#include <cstring>

#include "platform/pulse_sound_services.h"

namespace orlaquin::testing {

namespace {

// Maps a ring range onto one or two pieces of `ring`.
void SplitRange(std::uint8_t* ring, std::uint32_t size, std::uint32_t offset, std::uint32_t bytes,
                std::uint8_t** part1, std::uint32_t* bytes1, std::uint8_t** part2,
                std::uint32_t* bytes2) {
  // Clamps the first piece at the ring's end and wraps the rest to the start. With size 16, offset
  // 12 and 8 bytes, the pieces are ring+12 for 4 bytes and ring+0 for 4 bytes. When the range fits
  // before the end, the second piece is null with 0 bytes.
  const std::uint32_t first = std::min(bytes, size - offset);
  *part1 = ring + offset;
  *bytes1 = first;
  if (bytes > first) {
    *part2 = ring;
    *bytes2 = bytes - first;
  } else {
    *part2 = nullptr;
    *bytes2 = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Capture

FakeCaptureState::FakeCaptureState(GUID device, PcmSpec spec, std::uint32_t size)
    : m_device(device), m_spec(spec), m_size(size), m_ring(size) {}

// Copies as many whole frames as fit into the ring and returns the count taken. The counters
// change under the same mutex the buffer side uses, so a test thread can feed while the code under
// test locks and unlocks.
std::uint32_t FakeCaptureState::Feed(const void* data, std::uint32_t bytes) {
  std::lock_guard lock(m_mutex);
  // Flooring at 1 keeps the modulo below from dividing by zero when the spec gives a block align
  // of 0.
  const std::uint32_t frame = std::max<std::uint32_t>(1, m_spec.BlockAlign());
  const std::uint64_t used = m_written - m_read;
  // One frame of the ring is always left unfilled. With size 16, frame 4 and 8 bytes unread, room
  // is 4, not 8. Once used plus a frame reaches the size, room is 0 rather than wrapping below
  // zero.
  const std::uint64_t room = m_size > used + frame ? m_size - used - frame : 0;
  std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, room));
  // Whole frames only: with room 10 and frame 4, take drops from 10 to 8. This keeps m_written on
  // a frame boundary.
  take -= take % frame;
  const auto* src = static_cast<const std::uint8_t*>(data);
  // Since take never exceeds the ring size, this loop copies at most two pieces: up to the ring's
  // end, then from its start.
  for (std::uint32_t done = 0; done < take;) {
    const std::uint32_t at = static_cast<std::uint32_t>((m_written + done) % m_size);
    const std::uint32_t piece = std::min(take - done, m_size - at);
    std::memcpy(m_ring.data() + at, src + done, piece);
    done += piece;
  }
  m_written += take;
  // Everything not stored counts as lost, including a trimmed partial frame. Feeding 10 bytes when
  // only 8 are taken adds 2 to the lost count.
  m_lost += bytes - take;
  return take;
}

// The vector's size is narrowed to 32 bits before the byte-count overload runs.
std::uint32_t FakeCaptureState::Feed(const std::vector<std::uint8_t>& data) {
  return Feed(data.data(), static_cast<std::uint32_t>(data.size()));
}

// Raises the lost count without touching the ring or the read and write positions.
void FakeCaptureState::AddLost(std::uint64_t bytes) {
  std::lock_guard lock(m_mutex);
  m_lost += bytes;
}

// Only the flag changes; bytes already fed stay lockable, because Lock does not look at m_ended.
void FakeCaptureState::MarkEnded() {
  std::lock_guard lock(m_mutex);
  m_ended = true;
}

// Stored until set again. While it holds a failure code, every Lock returns it and counts as a
// failed lock; a success code lets Lock go on to its normal checks.
void FakeCaptureState::SetLockResult(HRESULT result) {
  std::lock_guard lock(m_mutex);
  m_lockResult = result;
}

void FakeCaptureState::SetPositionResult(HRESULT result) {
  std::lock_guard lock(m_mutex);
  m_positionResult = result;
}

void FakeCaptureState::SetStartResult(HRESULT result) {
  std::lock_guard lock(m_mutex);
  m_startResult = result;
}

// Each getter takes the mutex and returns a copy, so a test reads values consistent with the
// buffer thread's last change.
#define ORLAQUIN_FAKE_GETTER(type, name, member) \
  type FakeCaptureState::name() const {          \
    std::lock_guard lock(m_mutex);               \
    return member;                               \
  }
ORLAQUIN_FAKE_GETTER(bool, Started, m_started)
ORLAQUIN_FAKE_GETTER(bool, Ended, m_ended)
ORLAQUIN_FAKE_GETTER(std::uint64_t, Fed, m_written)
ORLAQUIN_FAKE_GETTER(std::uint64_t, Consumed, m_read)
ORLAQUIN_FAKE_GETTER(std::uint64_t, Lost, m_lost)
ORLAQUIN_FAKE_GETTER(int, StartCalls, m_startCalls)
ORLAQUIN_FAKE_GETTER(int, StopCalls, m_stopCalls)
ORLAQUIN_FAKE_GETTER(int, PositionCalls, m_positionCalls)
ORLAQUIN_FAKE_GETTER(int, LockCalls, m_lockCalls)
ORLAQUIN_FAKE_GETTER(int, UnlockCalls, m_unlockCalls)
ORLAQUIN_FAKE_GETTER(int, FailedLocks, m_failedLocks)
#undef ORLAQUIN_FAKE_GETTER

// The buffer the code under test owns; its state outlives it.
class FakeCaptureBuffer : public ICaptureBuffer {
 public:
  // The buffer shares its state with the list in FakeSoundServices, so tests can still read the
  // counters after the code under test destroys the buffer.
  explicit FakeCaptureBuffer(std::shared_ptr<FakeCaptureState> state) : m_s(std::move(state)) {}

  std::uint32_t Size() const override { return m_s->m_size; }

  // The call is counted even when the configured result fails; m_started is set only on success.
  HRESULT Start() override {
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_startCalls;
    if (Failed(m_s->m_startResult)) return m_s->m_startResult;
    m_s->m_started = true;
    return S_OK;
  }

  HRESULT Stop() override {
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_stopCalls;
    m_s->m_started = false;
    return S_OK;
  }

  // Reports the write position wrapped into the ring, i.e. how far captured data reaches. A null
  // argument is rejected before the call is counted.
  HRESULT GetCurrentPosition(std::uint32_t* readPosition) override {
    if (readPosition == nullptr) return E_INVALIDARG;
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_positionCalls;
    if (Failed(m_s->m_positionResult)) return m_s->m_positionResult;
    *readPosition = static_cast<std::uint32_t>(m_s->m_written % m_s->m_size);
    return S_OK;
  }

  HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, const void** part1, std::uint32_t* bytes1,
               const void** part2, std::uint32_t* bytes2) override {
    // Null outputs are rejected before counting, so they show in neither LockCalls nor
    // FailedLocks.
    if (!part1 || !bytes1 || !part2 || !bytes2) return E_INVALIDARG;
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_lockCalls;
    if (Failed(m_s->m_lockResult)) {
      ++m_s->m_failedLocks;
      return m_s->m_lockResult;
    }
    // Only unread data may be locked, starting where the reader stands.
    if (m_s->m_locked || offset != m_s->m_read % m_s->m_size ||
        bytes > m_s->m_written - m_s->m_read) {
      // A second lock before Unlock, an offset other than the reader's, or more bytes than are
      // unread all land here and raise FailedLocks.
      ++m_s->m_failedLocks;
      return E_INVALIDARG;
    }
    std::uint8_t* p1 = nullptr;
    std::uint8_t* p2 = nullptr;
    SplitRange(m_s->m_ring.data(), m_s->m_size, offset, bytes, &p1, bytes1, &p2, bytes2);
    *part1 = p1;
    *part2 = p2;
    // The read position does not move until Unlock, so locking the same data twice without
    // unlocking fails.
    m_s->m_locked = true;
    return S_OK;
  }

  // Advances the reader by both piece lengths, capped at what is unread; the pointers are ignored.
  // With 100 written and 90 read, unlocking 8 + 4 moves the reader to 100, not 102. It fails when
  // nothing is locked.
  HRESULT Unlock(const void*, std::uint32_t bytes1, const void*, std::uint32_t bytes2) override {
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_unlockCalls;
    if (!m_s->m_locked) return E_INVALIDARG;
    m_s->m_locked = false;
    m_s->m_read +=
        std::min<std::uint64_t>(std::uint64_t{bytes1} + bytes2, m_s->m_written - m_s->m_read);
    return S_OK;
  }

  bool HasEnded() const override {
    std::lock_guard lock(m_s->m_mutex);
    return m_s->m_ended;
  }

  std::uint64_t LostBytes() const override {
    std::lock_guard lock(m_s->m_mutex);
    return m_s->m_lost;
  }

 private:
  std::shared_ptr<FakeCaptureState> m_s;
};

// ---------------------------------------------------------------------------------------------
// Playback

FakePlaybackState::FakePlaybackState(GUID device, PcmSpec spec, std::uint32_t size)
    : m_device(device), m_spec(spec), m_size(size), m_ring(size) {}

// Both cursors are wrapped into the ring: with size 16, a play cursor of 20 becomes 4.
void FakePlaybackState::SetCursors(std::uint32_t play, std::uint32_t write) {
  std::lock_guard lock(m_mutex);
  m_play = play % m_size;
  m_write = write % m_size;
}

void FakePlaybackState::SetLockResult(HRESULT result) {
  std::lock_guard lock(m_mutex);
  m_lockResult = result;
}

void FakePlaybackState::SetPositionResult(HRESULT result) {
  std::lock_guard lock(m_mutex);
  m_positionResult = result;
}

void FakePlaybackState::SetPlayResult(HRESULT result) {
  std::lock_guard lock(m_mutex);
  m_playResult = result;
}

// The hook runs after each Unlock, once that Unlock's writes are recorded.
void FakePlaybackState::SetUnlockHook(std::function<void()> hook) {
  std::lock_guard lock(m_mutex);
  m_unlockHook = std::move(hook);
}

#define ORLAQUIN_FAKE_GETTER(type, name, member) \
  type FakePlaybackState::name() const {         \
    std::lock_guard lock(m_mutex);               \
    return member;                               \
  }
// Writes and Contents return whole copies, so a test can inspect them while the buffer keeps
// changing.
ORLAQUIN_FAKE_GETTER(bool, Playing, m_playing)
ORLAQUIN_FAKE_GETTER(int, PlayCalls, m_playCalls)
ORLAQUIN_FAKE_GETTER(int, StopCalls, m_stopCalls)
ORLAQUIN_FAKE_GETTER(int, PositionCalls, m_positionCalls)
ORLAQUIN_FAKE_GETTER(int, LockCalls, m_lockCalls)
ORLAQUIN_FAKE_GETTER(int, UnlockCalls, m_unlockCalls)
ORLAQUIN_FAKE_GETTER(std::vector<FakePlaybackWrite>, Writes, m_writes)
ORLAQUIN_FAKE_GETTER(std::vector<std::uint8_t>, Contents, m_ring)
#undef ORLAQUIN_FAKE_GETTER

void FakePlaybackState::ClearWrites() {
  std::lock_guard lock(m_mutex);
  m_writes.clear();
}

class FakePlaybackBuffer : public IPlaybackBuffer {
 public:
  explicit FakePlaybackBuffer(std::shared_ptr<FakePlaybackState> state) : m_s(std::move(state)) {}

  std::uint32_t Size() const override { return m_s->m_size; }

  // Either output may be null. The values are whatever SetCursors last stored.
  HRESULT GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_positionCalls;
    if (Failed(m_s->m_positionResult)) return m_s->m_positionResult;
    if (play) *play = m_s->m_play;
    if (write) *write = m_s->m_write;
    return S_OK;
  }

  HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
               void** part2, std::uint32_t* bytes2) override {
    if (!part1 || !bytes1 || !part2 || !bytes2) return E_INVALIDARG;
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_lockCalls;
    if (Failed(m_s->m_lockResult)) return m_s->m_lockResult;
    // Unlike the capture side there is no lock flag or cursor check: any in-range region may be
    // locked, again and again, and ranges may overlap.
    if (offset >= m_s->m_size || bytes > m_s->m_size) return E_INVALIDARG;
    std::uint8_t* p1 = nullptr;
    std::uint8_t* p2 = nullptr;
    SplitRange(m_s->m_ring.data(), m_s->m_size, offset, bytes, &p1, bytes1, &p2, bytes2);
    *part1 = p1;
    *part2 = p2;
    return S_OK;
  }

  // Callers write straight into m_ring through the locked pointers, so Contents shows data even
  // before Unlock. Unlock then records each non-empty piece as its offset plus a copy of its
  // bytes.
  HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_s->m_mutex);
      ++m_s->m_unlockCalls;
      const auto record = [&](void* part, std::uint32_t bytes) {
        if (part == nullptr || bytes == 0) return;
        const auto* p = static_cast<const std::uint8_t*>(part);
        // The offset comes from pointer difference, so the pointers passed in must be ones this
        // buffer's Lock handed out.
        const auto offset = static_cast<std::uint32_t>(p - m_s->m_ring.data());
        m_s->m_writes.push_back({offset, std::vector<std::uint8_t>(p, p + bytes)});
      };
      record(part1, bytes1);
      record(part2, bytes2);
      // The hook is copied under the mutex and called after it is released. This lets a hook call
      // the state's methods, which take the same mutex, without waiting on this one.
      hook = m_s->m_unlockHook;
    }
    if (hook) hook();
    return S_OK;
  }

  HRESULT Play() override {
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_playCalls;
    // A failing play result leaves m_playing false while still counting the call.
    if (Failed(m_s->m_playResult)) return m_s->m_playResult;
    m_s->m_playing = true;
    return S_OK;
  }

  HRESULT Stop() override {
    std::lock_guard lock(m_s->m_mutex);
    ++m_s->m_stopCalls;
    m_s->m_playing = false;
    return S_OK;
  }

 private:
  std::shared_ptr<FakePlaybackState> m_s;
};

// ---------------------------------------------------------------------------------------------
// Services

std::shared_ptr<FakeCaptureState> FakeSoundServices::LastCapture() const {
  // Returns the state of the most recently created capture buffer, or null if none was created.
  std::lock_guard lock(m_mutex);
  return captureBuffers.empty() ? nullptr : captureBuffers.back();
}

std::shared_ptr<FakePlaybackState> FakeSoundServices::LastPlayback() const {
  std::lock_guard lock(m_mutex);
  return playbackBuffers.empty() ? nullptr : playbackBuffers.back();
}

SoundDevice FakeSoundServices::MakeDevice(const std::string& name, const std::string& description,
                                          std::uint32_t channels) {
  // The guid comes from the device name, so a device made here matches what the create methods
  // look for when requireListedDevice is set.
  return SoundDevice{PulseDeviceGuid(name), name, description, channels};
}

MixerSource FakeSoundServices::MakeMixerSource(
    const std::string& name, const std::string& description,
    const std::vector<std::pair<std::string, MixerPortType>>& ports, std::uint32_t channels) {
  // Each port uses its name for both port fields, and the first port becomes active; with no
  // ports, activePort keeps its default. Every channel starts at the maximum, 0x10000.
  MixerSource source;
  source.name = name;
  source.description = description;
  for (const auto& [portName, type] : ports) source.ports.push_back({portName, portName, type});
  if (!source.ports.empty()) source.activePort = source.ports.front().name;
  source.volumeMin = 0;
  source.volumeMax = 0x10000;
  source.volumes.assign(channels, source.volumeMax);
  return source;
}

HRESULT FakeSoundServices::EnumerateCaptureDevices(std::vector<SoundDevice>* devices) {
  // A null output is rejected before the call is counted; a configured failure is counted and
  // leaves the vector untouched.
  if (devices == nullptr) return E_INVALIDARG;
  std::lock_guard lock(m_mutex);
  ++enumerateCaptureCalls;
  if (Failed(enumerateCaptureResult)) return enumerateCaptureResult;
  *devices = captureDevices;
  return S_OK;
}

HRESULT FakeSoundServices::GetServerInfo(SoundServerInfo* info) {
  if (info == nullptr) return E_INVALIDARG;
  std::lock_guard lock(m_mutex);
  ++getServerInfoCalls;
  if (Failed(getServerInfoResult)) return getServerInfoResult;
  *info = serverInfo;
  return S_OK;
}

HRESULT FakeSoundServices::EnumeratePlaybackDevices(std::vector<SoundDevice>* devices) {
  if (devices == nullptr) return E_INVALIDARG;
  std::lock_guard lock(m_mutex);
  ++enumeratePlaybackCalls;
  if (Failed(enumeratePlaybackResult)) return enumeratePlaybackResult;
  *devices = playbackDevices;
  return S_OK;
}

HRESULT FakeSoundServices::CreateCaptureBuffer(const GUID& device, const PcmSpec& spec,
                                               std::uint32_t bytes,
                                               std::unique_ptr<ICaptureBuffer>* buffer) {
  if (buffer == nullptr) return E_INVALIDARG;
  std::lock_guard lock(m_mutex);
  ++createCaptureCalls;
  if (Failed(createCaptureResult)) return createCaptureResult;
  // Checked after counting the call. Sizes must be non-zero whole frames: with block align 4, a
  // size of 10 is rejected.
  if (bytes == 0 || spec.BlockAlign() == 0 || bytes % spec.BlockAlign() != 0) return E_INVALIDARG;
  // With requireListedDevice set, an unlisted guid fails with E_FAIL. This is checked after the
  // size, so a bad size wins.
  if (requireListedDevice && std::none_of(captureDevices.begin(), captureDevices.end(),
                                          [&](const SoundDevice& d) { return d.guid == device; })) {
    return E_FAIL;
  }
  auto state = std::make_shared<FakeCaptureState>(device, spec, bytes);
  // The state is recorded before the buffer is returned, so LastCapture sees it at once.
  captureBuffers.push_back(state);
  *buffer = std::make_unique<FakeCaptureBuffer>(std::move(state));
  return S_OK;
}

HRESULT FakeSoundServices::CreatePlaybackBuffer(const GUID& device, const PcmSpec& spec,
                                                std::uint32_t bytes,
                                                std::unique_ptr<IPlaybackBuffer>* buffer) {
  if (buffer == nullptr) return E_INVALIDARG;
  std::lock_guard lock(m_mutex);
  ++createPlaybackCalls;
  if (Failed(createPlaybackResult)) return createPlaybackResult;
  if (bytes == 0 || spec.BlockAlign() == 0 || bytes % spec.BlockAlign() != 0) return E_INVALIDARG;
  // A null guid skips the listing check here, though the capture side has no such exception.
  if (requireListedDevice && !device.IsNull() &&
      std::none_of(playbackDevices.begin(), playbackDevices.end(),
                   [&](const SoundDevice& d) { return d.guid == device; })) {
    return E_FAIL;
  }
  auto state = std::make_shared<FakePlaybackState>(device, spec, bytes);
  playbackBuffers.push_back(state);
  *buffer = std::make_unique<FakePlaybackBuffer>(std::move(state));
  return S_OK;
}

HRESULT FakeSoundServices::EnumerateMixerSources(std::vector<MixerSource>* sources) {
  if (sources == nullptr) return E_INVALIDARG;
  std::lock_guard lock(m_mutex);
  ++enumerateMixerCalls;
  if (Failed(enumerateMixerResult)) return enumerateMixerResult;
  *sources = mixerSources;
  return S_OK;
}

HRESULT FakeSoundServices::SetActivePort(const std::string& source, const std::string& port) {
  std::lock_guard lock(m_mutex);
  ++setActivePortCalls;
  // The arguments are recorded before the failure check, so a test sees the attempt even when it
  // is made to fail.
  lastPortSource = source;
  lastPort = port;
  if (Failed(setActivePortResult)) return setActivePortResult;
  for (auto& s : mixerSources) {
    if (s.name != source) continue;
    for (const auto& p : s.ports) {
      if (p.name == port) {
        s.activePort = port;
        return S_OK;
      }
    }
    // A known source with an unknown port gives E_INVALIDARG; an unknown source falls through to
    // E_FAIL.
    return E_INVALIDARG;
  }
  return E_FAIL;
}

HRESULT FakeSoundServices::SetSourceVolume(const std::string& source,
                                           const std::vector<std::uint32_t>& volumes) {
  std::lock_guard lock(m_mutex);
  ++setSourceVolumeCalls;
  lastVolumeSource = source;
  lastVolumes = volumes;
  if (Failed(setSourceVolumeResult)) return setSourceVolumeResult;
  for (auto& s : mixerSources) {
    if (s.name != source) continue;
    // One value sets every channel, as the real services do.
    if (volumes.size() == 1) {
      s.volumes.assign(s.volumes.size(), volumes.front());
    } else if (!volumes.empty() && volumes.size() == s.volumes.size()) {
      s.volumes = volumes;
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  return E_FAIL;
}

// Installs the fake as the process-wide sound services for this object's lifetime.
ScopedFakeSoundServices::ScopedFakeSoundServices() : m_fake(std::make_shared<FakeSoundServices>()) {
  SetSoundServices(m_fake);
}

// Clears the services to null rather than restoring whatever was installed before.
ScopedFakeSoundServices::~ScopedFakeSoundServices() { SetSoundServices(nullptr); }

}  // namespace orlaquin::testing

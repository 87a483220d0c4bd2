// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/recording_limits.h"
#include "base/status.h"

namespace orlaquin {

// Interleaved signed little-endian integer PCM.
struct PcmSpec {
  std::uint32_t sampleRate = kCaptureFrameRate;
  std::uint16_t channels = 2;
  std::uint16_t bitsPerSample = 16;

  std::uint32_t BlockAlign() const { return channels * (bitsPerSample / 8u); }
};

// A capture or playback device as the sound server lists it.
struct SoundDevice {
  GUID guid;                // name-based UUID of `name`; null for a device listed without one
  std::string name;         // the server's device name
  std::string description;  // the human-readable description (UTF-8)
  std::uint32_t channels = 0;
};

// A looping capture ring of a fixed size that the sound server fills and one capture thread
// reads. Thread-safe provided only the server writes and only one thread calls the operations
// below. Data that arrives while the ring holds no free space is dropped and counted, never
// written over unread data.
class ICaptureBuffer {
 public:
  virtual ~ICaptureBuffer() = default;

  virtual std::uint32_t Size() const = 0;
  virtual HRESULT Start() = 0;  // begin looping capture
  virtual HRESULT Stop() = 0;
  // The read position: the ring offset just past the last byte that is complete and safe to
  // read. The data between the caller's own cursor and this position is unread.
  virtual HRESULT GetCurrentPosition(std::uint32_t* readPosition) = 0;
  // Locks `bytes` bytes at `offset` for reading: one piece, or two when the range passes the
  // end of the ring (the second starting at offset 0; null and 0 when there is none).
  virtual HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, const void** part1,
                       std::uint32_t* bytes1, const void** part2, std::uint32_t* bytes2) = 0;
  // Hands the locked pieces back; their bytes are consumed and the server may reuse them.
  virtual HRESULT Unlock(const void* part1, std::uint32_t bytes1, const void* part2,
                         std::uint32_t bytes2) = 0;
  // True once the device has gone away or the stream has failed: no more data will come.
  virtual bool HasEnded() const = 0;
  // Once it has ended: why, as the sound server told it (empty when it told nothing). Any thread.
  virtual std::string EndCause() const { return {}; }
  // Bytes lost so far (ring overruns, holes reported by the server).
  virtual std::uint64_t LostBytes() const = 0;
  // When the server's next piece of data is due: one fragment after the latest one arrived. The
  // clock's epoch while nothing has arrived yet, or when the buffer cannot tell; the reader then
  // keeps its own schedule. Real-time safe.
  virtual std::chrono::steady_clock::time_point NextDataDue() const { return {}; }
};

// How far the sound server takes a playback buffer's bytes ahead of what is heard, at most:
// 12288 bytes, 70 ms of 16-bit stereo at 44100 Hz. The play cursor runs that far ahead of the
// sound at most.
inline constexpr std::uint32_t kPlaybackAheadBytes = 12288;

// A looping playback ring that the sound server drains at the play cursor.
// Thread-safe provided only one thread calls the operations below.
class IPlaybackBuffer {
 public:
  virtual ~IPlaybackBuffer() = default;

  virtual std::uint32_t Size() const = 0;
  // play: the next byte the server takes; write: the first byte that may still be written.
  virtual HRESULT GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) = 0;
  virtual HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                       std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) = 0;
  virtual HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) = 0;
  virtual HRESULT Play() = 0;  // start looping playback
  virtual HRESULT Stop() = 0;
};

// Input mixer view of a capture device: its ports and volume.
enum class MixerPortType { Other, Microphone, Line };

struct MixerPort {
  std::string name;
  std::string description;
  MixerPortType type = MixerPortType::Other;
};

struct MixerSource {
  std::string name;         // the server's source name
  std::string description;  // the human-readable description (UTF-8)
  std::vector<MixerPort> ports;
  std::string activePort;              // empty when the source has no ports
  std::vector<std::uint32_t> volumes;  // one per channel
  std::uint32_t volumeMin = 0;
  std::uint32_t volumeMax = 0;  // the server's normal (100 %) volume
};

// The sound server itself, as it describes itself.
struct SoundServerInfo {
  std::string name;  // "pulseaudio"; PipeWire's service says "PulseAudio (on PipeWire 1.0.5)"
  // The rate the server runs its devices at by default; under PipeWire the rate of its graph.
  // A stream of another rate is resampled on its way to or from a device.
  std::uint32_t sampleRate = 0;

  bool IsPipeWire() const { return name.find("PipeWire") != std::string::npos; }
};

// The sound server: what it is, device enumeration, capture and playback rings, input mixer.
class ISoundServices {
 public:
  virtual ~ISoundServices() = default;

  // The server's name and default sample rate. Fails when no server answers.
  virtual HRESULT GetServerInfo(SoundServerInfo* info) = 0;

  virtual HRESULT EnumerateCaptureDevices(std::vector<SoundDevice>* devices) = 0;
  virtual HRESULT EnumeratePlaybackDevices(std::vector<SoundDevice>* devices) = 0;

  // A capture ring of `bytes` bytes on the device with that GUID. Fails when no such device
  // exists or it cannot be opened.
  virtual HRESULT CreateCaptureBuffer(const GUID& device, const PcmSpec& spec, std::uint32_t bytes,
                                      std::unique_ptr<ICaptureBuffer>* buffer) = 0;
  // A playback ring of `bytes` bytes; the null GUID means the default playback device.
  virtual HRESULT CreatePlaybackBuffer(const GUID& device, const PcmSpec& spec, std::uint32_t bytes,
                                       std::unique_ptr<IPlaybackBuffer>* buffer) = 0;

  virtual HRESULT EnumerateMixerSources(std::vector<MixerSource>* sources) = 0;
  virtual HRESULT SetActivePort(const std::string& source, const std::string& port) = 0;
  virtual HRESULT SetSourceVolume(const std::string& source,
                                  const std::vector<std::uint32_t>& volumes) = 0;
};

// Whether choosing an input line also sets the device's recording source and input volume. On
// Linux the answer is no: the sound server keeps the source and volume the user chose in the
// desktop's own sound settings, and the recorder leaves them alone (the mixer logic is built
// and tested all the same).
bool MixerApplySupported();

// The process-wide sound services: the PulseAudio client unless others were installed.
ISoundServices& SoundServices();
// Installs other services (tests: the test double or a client of a private server); null
// restores the default. Not thread-safe: call while no other thread uses the services.
void SetSoundServices(std::shared_ptr<ISoundServices> services);

}  // namespace orlaquin

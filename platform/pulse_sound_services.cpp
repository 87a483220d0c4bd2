// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse_sound_services.h"

#include <pulse/rtclock.h>

#include <QLoggingCategory>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <type_traits>

#include "platform/capture_ring.h"
#include "platform/playback_ring.h"
#include "platform/pulse_connection.h"

namespace orlaquin {

namespace {

// Sound-server diagnostics: lost capture data, devices that cannot be opened.
Q_LOGGING_CATEGORY(lcPulse, "orlaquin.pulse", QtWarningMsg)

// Namespace of the device GUIDs; never change it, stored selections depend on it.
const QUuid kDeviceNamespace{"6f0b3c52-9d1e-4a7b-8e25-3c4d7a9b1f60"};

// About 20 ms of audio per capture fragment: the server wakes the client 50 times a second, and
// the capture thread wakes once for each fragment, just after it arrived (NextDataDue).
constexpr pa_usec_t kCaptureFragmentUsec = 20000;
// The stream's own queue holds up to 8 s of audio for a capture ring that is momentarily full;
// a full ring is tried again after 5 ms.
constexpr pa_usec_t kBacklogUsec = 8 * PA_USEC_PER_SEC;
constexpr pa_usec_t kRetryUsec = 5000;
// Playback: the server holds at most 12288 bytes (70 ms of 16-bit stereo at 44100 Hz) ahead of
// what is heard and asks for more in pieces of about 20 ms, 50 times a second: the sink keeps
// about 15 ms of its own (half of what is left after two requests), as with 8192 bytes in 10 ms
// pieces before. Small enough for monitoring, large enough that a writer of 20 ms pieces with a
// 4096-byte lead keeps it fed.
constexpr std::uint32_t kPlaybackTargetBytes = kPlaybackAheadBytes;
constexpr pa_usec_t kPlaybackRequestUsec = 20000;
// Losses are reported at most this often while a capture runs.
constexpr std::chrono::seconds kLossReportInterval{5};

bool MakeSampleSpec(const PcmSpec& spec, pa_sample_spec* ss) {
  switch (spec.bitsPerSample) {
    case 16:
      ss->format = PA_SAMPLE_S16LE;
      break;
    case 24:
      ss->format = PA_SAMPLE_S24LE;
      break;
    case 32:
      ss->format = PA_SAMPLE_S32LE;
      break;
    default:
      return false;
  }
  ss->rate = spec.sampleRate;
  ss->channels = static_cast<std::uint8_t>(spec.channels);
  return spec.channels > 0 && spec.channels <= PA_CHANNELS_MAX && pa_sample_spec_valid(ss);
}

std::string Description(const char* fromProperties, const char* fallback) {
  if (fromProperties != nullptr && *fromProperties != '\0') return fromProperties;
  return fallback != nullptr ? fallback : "";
}

MixerPortType PortType(std::uint32_t type) {
  switch (type) {
    case PA_DEVICE_PORT_TYPE_MIC:
      return MixerPortType::Microphone;
    case PA_DEVICE_PORT_TYPE_LINE:
      return MixerPortType::Line;
    default:
      return MixerPortType::Other;
  }
}

// ---------------------------------------------------------------------------------------------

class CPulseCaptureBuffer : public ICaptureBuffer {
 public:
  CPulseCaptureBuffer(std::shared_ptr<PulseConnection> connection, std::uint32_t size,
                      std::uint32_t frameBytes)
      : m_connection(std::move(connection)), m_ring(size, frameBytes) {}

  ~CPulseCaptureBuffer() override {
    ReportLosses(true);
    MainloopLock lock(m_connection->Mainloop());
    m_connection->RemoveWatcher(this);
    if (m_retry != nullptr) {
      pa_threaded_mainloop_get_api(m_connection->Mainloop())->time_free(m_retry);
    }
    if (m_stream != nullptr) {
      pa_stream_set_state_callback(m_stream, nullptr, nullptr);
      pa_stream_set_read_callback(m_stream, nullptr, nullptr);
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
    }
  }

  // Not real-time safe. Connects the stream, corked, on the named source.
  HRESULT Connect(const std::string& sourceName, const pa_sample_spec& ss) {
    pa_channel_map map;
    pa_channel_map_init_extend(&map, ss.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kBacklogUsec, &ss));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragmentUsec, &ss));
    // Half the queue, so that the packets arriving between two callbacks always fit into the rest.
    m_backlogLimit = attr.maxlength / 2;
    {
      MainloopLock lock(m_connection->Mainloop());
      m_retry = pa_context_rttime_new(m_connection->Context(), PA_USEC_INVALID,
                                      &CPulseCaptureBuffer::OnRetry, this);
      if (m_retry == nullptr) return E_FAIL;
      m_stream = pa_stream_new(m_connection->Context(), "Orlaquin capture", &ss, &map);
      if (m_stream == nullptr) return E_FAIL;
      pa_stream_set_state_callback(m_stream, &CPulseCaptureBuffer::OnState, this);
      pa_stream_set_read_callback(m_stream, &CPulseCaptureBuffer::OnRead, this);
      // DONT_MOVE: a vanished device ends the capture instead of recording another input.
      const auto flags = static_cast<pa_stream_flags_t>(
          PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
      if (pa_stream_connect_record(m_stream, sourceName.c_str(), &attr, flags) < 0) return E_FAIL;
    }
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    m_connection->WaitUntil([&] {
      state = pa_stream_get_state(m_stream);
      return state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED;
    });
    if (state != PA_STREAM_READY) return E_FAIL;
    MainloopLock lock(m_connection->Mainloop());
    m_connection->AddWatcher(
        {pa_stream_get_device_index(m_stream), &CPulseCaptureBuffer::OnSourceRemoved, this});
    return S_OK;
  }

  std::uint32_t Size() const override { return m_ring.Size(); }

  // Not real-time safe: waits for the server.
  HRESULT Start() override { return Cork(false); }
  // Not real-time safe: waits for the server, and reports losses.
  HRESULT Stop() override {
    const HRESULT hr = Cork(true);
    ReportLosses(true);
    return hr;
  }

  // Real-time safe, except that at most every few seconds it logs new losses.
  HRESULT GetCurrentPosition(std::uint32_t* readPosition) override {
    if (readPosition == nullptr) return E_INVALIDARG;
    *readPosition = m_ring.ReadPosition();
    ReportLosses(false);
    return S_OK;
  }

  // Real-time safe.
  HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, const void** part1, std::uint32_t* bytes1,
               const void** part2, std::uint32_t* bytes2) override {
    return m_ring.Lock(offset, bytes, part1, bytes1, part2, bytes2);
  }

  // Real-time safe.
  HRESULT Unlock(const void* part1, std::uint32_t bytes1, const void* part2,
                 std::uint32_t bytes2) override {
    return m_ring.Unlock(part1, bytes1, part2, bytes2);
  }

  bool HasEnded() const override { return m_ended.load(std::memory_order_acquire); }
  std::string EndCause() const override {
    if (m_removed.load(std::memory_order_acquire)) {
      return "the sound server removed the capture device";
    }
    const int error = m_endError.load(std::memory_order_acquire);
    if (error != 0) return std::string("the sound server ended the capture: ") + pa_strerror(error);
    return {};
  }
  std::uint64_t LostBytes() const override { return m_ring.Lost(); }

  // Real-time safe: one atomic load.
  std::chrono::steady_clock::time_point NextDataDue() const override {
    const std::int64_t arrived = m_lastArrival.load(std::memory_order_acquire);
    if (arrived == 0) return {};
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(arrived)) +
           std::chrono::microseconds(kCaptureFragmentUsec);
  }

 private:
  HRESULT Cork(bool cork) {
    if (HasEnded()) return cork ? S_OK : E_FAIL;
    return m_connection->Run(
        [&](pa_context*) { return pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr); });
  }

  // The reader's thread only.
  void ReportLosses(bool now) {
    const std::uint64_t lost = m_ring.Lost();
    if (lost == m_reportedLost) return;
    const auto clock = std::chrono::steady_clock::now();
    if (!now && clock - m_lastReport < kLossReportInterval) return;
    // Holes are stretches the server itself had no data for (it dropped them); the rest ran
    // past the capture ring because the capture thread did not take it in time.
    qCWarning(lcPulse) << "capture lost" << (lost - m_reportedLost) << "bytes (" << lost
                       << "in all, of them" << m_holes.load(std::memory_order_relaxed)
                       << "in holes the server left, the rest past a full capture ring)";
    m_reportedLost = lost;
    m_lastReport = clock;
  }

  // Server thread. Real-time safe.
  static void OnRead(pa_stream* stream, size_t, void* self) {
    static_cast<CPulseCaptureBuffer*>(self)->Drain(stream);
  }

  // Server thread. Real-time safe.
  static void OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* b = static_cast<CPulseCaptureBuffer*>(self);
    if (b->m_stream != nullptr && pa_stream_get_state(b->m_stream) == PA_STREAM_READY) {
      b->Drain(b->m_stream);
    }
  }

  // Server thread. Real-time safe: copies into the preallocated ring, never waits. What does not
  // fit into the ring stays in the stream's own queue (a backlog of up to kBacklogUsec) and is
  // retried shortly, so a reader held up for a moment loses nothing; only past that is the oldest
  // data dropped, and counted.
  void Drain(pa_stream* stream) {
    m_backlog = 0;
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data == nullptr) {
        m_ring.CountLost(bytes);  // a hole: the server had nothing for this stretch
        m_holes.fetch_add(bytes, std::memory_order_relaxed);
      } else if (bytes <= m_ring.FreeBytes() || pa_stream_readable_size(stream) > m_backlogLimit) {
        // One peek never exceeds the stream's queue, far below 4 GiB.
        m_ring.Write(data, static_cast<std::uint32_t>(bytes));
        m_lastArrival.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count(),
                            std::memory_order_release);
      } else {
        m_backlog = pa_stream_readable_size(stream);
        pa_context_rttime_restart(pa_stream_get_context(stream), m_retry,
                                  pa_rtclock_now() + kRetryUsec);
        return;
      }
      pa_stream_drop(stream);
    }
  }

  // Server thread. Real-time safe.
  static void OnState(pa_stream* stream, void* self) {
    auto* b = static_cast<CPulseCaptureBuffer*>(self);
    const pa_stream_state_t s = pa_stream_get_state(stream);
    if (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED) {
      // A backlog can no longer be read: it is lost.
      b->m_ring.CountLost(b->m_backlog);
      b->m_backlog = 0;
      b->m_endError.store(pa_context_errno(pa_stream_get_context(stream)),
                          std::memory_order_release);
      b->m_ended.store(true, std::memory_order_release);
    }
  }

  // Server thread. Real-time safe.
  static void OnSourceRemoved(void* self) {
    auto* b = static_cast<CPulseCaptureBuffer*>(self);
    b->m_removed.store(true, std::memory_order_release);
    b->m_ended.store(true, std::memory_order_release);
  }

  std::shared_ptr<PulseConnection> m_connection;
  CaptureRing m_ring;
  pa_stream* m_stream = nullptr;
  pa_time_event* m_retry = nullptr;  // retries a backlog; server thread only once connected
  std::size_t m_backlogLimit = 0;
  std::size_t m_backlog = 0;  // bytes waiting in the stream's queue; server thread only
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_removed{false};     // the source went away (the end's cause)
  std::atomic<int> m_endError{0};         // the context's error when the stream failed
  std::atomic<std::uint64_t> m_holes{0};  // of the lost bytes, holes in the stream
  // When data last reached the ring (steady clock, nanoseconds; 0: never). Server thread stores.
  std::atomic<std::int64_t> m_lastArrival{0};
  std::uint64_t m_reportedLost = 0;
  std::chrono::steady_clock::time_point m_lastReport{};
};

// ---------------------------------------------------------------------------------------------

class CPulsePlaybackBuffer : public IPlaybackBuffer {
 public:
  CPulsePlaybackBuffer(std::shared_ptr<PulseConnection> connection, std::uint32_t size)
      : m_connection(std::move(connection)), m_ring(size) {}

  ~CPulsePlaybackBuffer() override {
    MainloopLock lock(m_connection->Mainloop());
    if (m_stream != nullptr) {
      pa_stream_set_write_callback(m_stream, nullptr, nullptr);
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
    }
  }

  // Not real-time safe. Connects the stream, corked, on the named sink (null: the default).
  HRESULT Connect(const char* sinkName, const pa_sample_spec& ss) {
    pa_channel_map map;
    pa_channel_map_init_extend(&map, ss.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kPlaybackTargetBytes -
                   static_cast<std::uint32_t>(kPlaybackTargetBytes % pa_frame_size(&ss));
    // No prebuffering: like a hardware buffer the stream plays from the moment it is uncorked,
    // and plays silence through an underrun instead of stopping until it is refilled.
    attr.prebuf = 0;
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackRequestUsec, &ss));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    {
      MainloopLock lock(m_connection->Mainloop());
      m_stream = pa_stream_new(m_connection->Context(), "Orlaquin monitor", &ss, &map);
      if (m_stream == nullptr) return E_FAIL;
      pa_stream_set_write_callback(m_stream, &CPulsePlaybackBuffer::OnWrite, this);
      const auto flags =
          static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
      if (pa_stream_connect_playback(m_stream, sinkName, &attr, flags, nullptr, nullptr) < 0) {
        return E_FAIL;
      }
    }
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    m_connection->WaitUntil([&] {
      state = pa_stream_get_state(m_stream);
      return state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED;
    });
    return state == PA_STREAM_READY ? S_OK : E_FAIL;
  }

  std::uint32_t Size() const override { return m_ring.Size(); }

  // Real-time safe. The server takes bytes ahead of what is heard and cannot take them back, so
  // both cursors are the ring's take position: the first byte not yet handed to the server.
  HRESULT GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
    const std::uint32_t cursor = m_ring.Cursor();
    if (play != nullptr) *play = cursor;
    if (write != nullptr) *write = cursor;
    return S_OK;
  }

  // Real-time safe.
  HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
               void** part2, std::uint32_t* bytes2) override {
    return m_ring.Lock(offset, bytes, part1, bytes1, part2, bytes2);
  }

  // Real-time safe.
  HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) override {
    return m_ring.Unlock(part1, bytes1, part2, bytes2);
  }

  // Not real-time safe: takes the main-loop lock briefly, but does not wait for the server.
  HRESULT Play() override { return Cork(false); }
  // Not real-time safe, as Play.
  HRESULT Stop() override { return Cork(true); }

 private:
  HRESULT Cork(bool cork) {
    MainloopLock lock(m_connection->Mainloop());
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return E_FAIL;
    pa_operation* op = pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr);
    if (op == nullptr) return E_FAIL;
    pa_operation_unref(op);
    return S_OK;
  }

  // Server thread. Real-time safe: fills the server's own buffer from the preallocated ring.
  static void OnWrite(pa_stream* stream, size_t requested, void* self) {
    auto* b = static_cast<CPulsePlaybackBuffer*>(self);
    while (requested > 0) {
      void* data = nullptr;
      size_t bytes = requested;
      if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr || bytes == 0) {
        return;
      }
      bytes = std::min(bytes, requested);
      b->m_ring.Take(data, static_cast<std::uint32_t>(bytes));
      if (pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      requested -= bytes;
    }
  }

  std::shared_ptr<PulseConnection> m_connection;
  PlaybackRing m_ring;
  pa_stream* m_stream = nullptr;
};

// ---------------------------------------------------------------------------------------------

struct DeviceEntry {
  std::string name;
  std::string description;
  std::uint32_t channels = 0;
  bool isMonitor = false;
  MixerSource mixer;
};

class CPulseSoundServices : public ISoundServices {
 public:
  HRESULT EnumerateCaptureDevices(std::vector<SoundDevice>* devices) override {
    if (devices == nullptr) return E_INVALIDARG;
    std::vector<DeviceEntry> entries;
    const HRESULT hr = ListSources(&entries);
    if (Failed(hr)) return hr;
    devices->clear();
    for (const auto& e : entries) {
      // Monitors of playback devices are not inputs a record could come from.
      if (e.isMonitor) continue;
      devices->push_back({PulseDeviceGuid(e.name), e.name, e.description, e.channels});
    }
    return S_OK;
  }

  HRESULT GetServerInfo(SoundServerInfo* info) override {
    if (info == nullptr) return E_INVALIDARG;
    auto connection = Connection();
    if (!connection) return E_FAIL;
    SoundServerInfo answer;
    const HRESULT hr = connection->Run([&](pa_context* ctx) {
      return pa_context_get_server_info(
          ctx,
          [](pa_context*, const pa_server_info* i, void* out) {
            if (i == nullptr) return;
            auto* a = static_cast<SoundServerInfo*>(out);
            a->name = i->server_name != nullptr ? i->server_name : "";
            a->sampleRate = i->sample_spec.rate;
          },
          &answer);
    });
    if (Failed(hr)) return hr;
    if (answer.sampleRate == 0) return E_FAIL;  // the server did not say
    *info = std::move(answer);
    return S_OK;
  }

  HRESULT EnumeratePlaybackDevices(std::vector<SoundDevice>* devices) override {
    if (devices == nullptr) return E_INVALIDARG;
    std::vector<DeviceEntry> entries;
    const HRESULT hr = ListSinks(&entries);
    if (Failed(hr)) return hr;
    devices->clear();
    for (const auto& e : entries) {
      devices->push_back({PulseDeviceGuid(e.name), e.name, e.description, e.channels});
    }
    return S_OK;
  }

  HRESULT CreateCaptureBuffer(const GUID& device, const PcmSpec& spec, std::uint32_t bytes,
                              std::unique_ptr<ICaptureBuffer>* buffer) override {
    pa_sample_spec ss;
    if (buffer == nullptr || !MakeSampleSpec(spec, &ss) || bytes == 0 ||
        bytes % spec.BlockAlign() != 0 || bytes <= spec.BlockAlign()) {
      return E_INVALIDARG;
    }
    std::vector<DeviceEntry> entries;
    HRESULT hr = ListSources(&entries);
    if (Failed(hr)) return hr;
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const DeviceEntry& e) {
      return !e.isMonitor && PulseDeviceGuid(e.name) == device;
    });
    if (found == entries.end()) {
      qCWarning(lcPulse) << "no capture device" << device.ToString().c_str();
      return E_FAIL;
    }
    auto connection = Connection();
    if (!connection) return E_FAIL;
    auto capture = std::make_unique<CPulseCaptureBuffer>(connection, bytes, spec.BlockAlign());
    hr = capture->Connect(found->name, ss);
    if (Failed(hr)) {
      qCWarning(lcPulse) << "cannot record from" << found->name.c_str();
      return hr;
    }
    *buffer = std::move(capture);
    return S_OK;
  }

  HRESULT CreatePlaybackBuffer(const GUID& device, const PcmSpec& spec, std::uint32_t bytes,
                               std::unique_ptr<IPlaybackBuffer>* buffer) override {
    pa_sample_spec ss;
    if (buffer == nullptr || !MakeSampleSpec(spec, &ss) || bytes == 0 ||
        bytes % spec.BlockAlign() != 0) {
      return E_INVALIDARG;
    }
    std::string sinkName;
    if (!device.IsNull()) {
      std::vector<DeviceEntry> entries;
      const HRESULT hr = ListSinks(&entries);
      if (Failed(hr)) return hr;
      const auto found = std::find_if(entries.begin(), entries.end(), [&](const DeviceEntry& e) {
        return PulseDeviceGuid(e.name) == device;
      });
      if (found == entries.end()) {
        qCWarning(lcPulse) << "no playback device" << device.ToString().c_str();
        return E_FAIL;
      }
      sinkName = found->name;
    }
    auto connection = Connection();
    if (!connection) return E_FAIL;
    auto playback = std::make_unique<CPulsePlaybackBuffer>(connection, bytes);
    const HRESULT hr = playback->Connect(sinkName.empty() ? nullptr : sinkName.c_str(), ss);
    if (Failed(hr)) {
      qCWarning(lcPulse) << "cannot play on"
                         << (sinkName.empty() ? "the default device" : sinkName.c_str());
      return hr;
    }
    *buffer = std::move(playback);
    return S_OK;
  }

  HRESULT EnumerateMixerSources(std::vector<MixerSource>* sources) override {
    if (sources == nullptr) return E_INVALIDARG;
    std::vector<DeviceEntry> entries;
    const HRESULT hr = ListSources(&entries);
    if (Failed(hr)) return hr;
    sources->clear();
    for (auto& e : entries) {
      if (!e.isMonitor) sources->push_back(std::move(e.mixer));
    }
    return S_OK;
  }

  HRESULT SetActivePort(const std::string& source, const std::string& port) override {
    auto connection = Connection();
    if (!connection) return E_FAIL;
    int success = 0;
    const HRESULT hr = connection->Run([&](pa_context* ctx) {
      return pa_context_set_source_port_by_name(ctx, source.c_str(), port.c_str(), &OnSuccess,
                                                &success);
    });
    return Failed(hr) ? hr : (success ? S_OK : E_FAIL);
  }

  HRESULT SetSourceVolume(const std::string& source,
                          const std::vector<std::uint32_t>& volumes) override {
    if (volumes.empty() || volumes.size() > PA_CHANNELS_MAX) return E_INVALIDARG;
    for (std::uint32_t v : volumes) {
      if (!PA_VOLUME_IS_VALID(v)) return E_INVALIDARG;
    }
    std::vector<DeviceEntry> entries;
    HRESULT hr = ListSources(&entries);
    if (Failed(hr)) return hr;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const DeviceEntry& e) { return e.name == source; });
    if (found == entries.end()) return E_FAIL;
    // One value sets every channel; otherwise there must be one per channel.
    pa_cvolume cv;
    if (volumes.size() == 1) {
      pa_cvolume_set(&cv, found->channels, volumes.front());
    } else if (volumes.size() == found->channels) {
      cv.channels = static_cast<std::uint8_t>(volumes.size());
      std::copy(volumes.begin(), volumes.end(), cv.values);
    } else {
      return E_INVALIDARG;
    }
    auto connection = Connection();
    if (!connection) return E_FAIL;
    int success = 0;
    hr = connection->Run([&](pa_context* ctx) {
      return pa_context_set_source_volume_by_name(ctx, source.c_str(), &cv, &OnSuccess, &success);
    });
    return Failed(hr) ? hr : (success ? S_OK : E_FAIL);
  }

 private:
  // The live connection, made or remade on demand; null when no server answers.
  std::shared_ptr<PulseConnection> Connection() {
    std::lock_guard lock(m_mutex);
    if (m_connection && !m_connection->Alive()) m_connection.reset();
    if (!m_connection) {
      m_connection = PulseConnection::Connect();
      if (!m_connection) qCWarning(lcPulse) << "no sound server answers";
    }
    return m_connection;
  }

  static void OnSuccess(pa_context*, int success, void* out) { *static_cast<int*>(out) = success; }

  HRESULT ListSources(std::vector<DeviceEntry>* entries) {
    return ListDevices<pa_source_info>(&pa_context_get_source_info_list, entries);
  }

  HRESULT ListSinks(std::vector<DeviceEntry>* entries) {
    return ListDevices<pa_sink_info>(&pa_context_get_sink_info_list, entries);
  }

  // The server's sources or sinks, each as EntryOf gives it.
  template <class Info>
  HRESULT ListDevices(pa_operation* (*list)(pa_context*,
                                            void (*)(pa_context*, const Info*, int, void*), void*),
                      std::vector<DeviceEntry>* entries) {
    auto connection = Connection();
    if (!connection) return E_FAIL;
    return connection->Run([&](pa_context* ctx) {
      return list(
          ctx,
          [](pa_context*, const Info* info, int eol, void* out) {
            if (eol != 0 || info == nullptr) return;
            static_cast<std::vector<DeviceEntry>*>(out)->push_back(EntryOf(*info));
          },
          entries);
    });
  }

  template <class Info>
  static DeviceEntry EntryOf(const Info& info) {
    DeviceEntry e;
    e.name = info.name;
    e.description =
        Description(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_DESCRIPTION), info.description);
    e.channels = info.sample_spec.channels;
    if constexpr (std::is_same_v<Info, pa_source_info>) {
      e.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
      e.mixer.name = e.name;
      e.mixer.description = e.description;
      for (std::uint32_t i = 0; i < info.n_ports; ++i) {
        const pa_source_port_info* p = info.ports[i];
        e.mixer.ports.push_back({p->name, p->description ? p->description : "", PortType(p->type)});
      }
      if (info.active_port != nullptr) e.mixer.activePort = info.active_port->name;
      e.mixer.volumes.assign(info.volume.values, info.volume.values + info.volume.channels);
      e.mixer.volumeMin = PA_VOLUME_MUTED;
      e.mixer.volumeMax = PA_VOLUME_NORM;
    }
    return e;
  }

  std::mutex m_mutex;  // guards m_connection
  std::shared_ptr<PulseConnection> m_connection;
};

}  // namespace

GUID PulseDeviceGuid(std::string_view deviceName) {
  const QUuid uuid = QUuid::createUuidV5(
      kDeviceNamespace, QByteArray(deviceName.data(), static_cast<qsizetype>(deviceName.size())));
  return *GUID::Parse(uuid.toString(QUuid::WithoutBraces).toStdString());
}

std::shared_ptr<ISoundServices> CreatePulseSoundServices() {
  return std::make_shared<CPulseSoundServices>();
}

}  // namespace orlaquin

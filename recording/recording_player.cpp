// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recording_player.h"

#include <algorithm>
#include <chrono>

namespace orlaquin {
namespace {

// Reads `bytes` bytes of the stretch from `position` into the locked pieces of the buffer.
bool ReadInto(CWaveReader& reader, std::uint64_t position, void* part1, std::uint32_t bytes1,
              void* part2, std::uint32_t bytes2) {
  if (bytes1 > 0 &&
      Failed(reader.ReadAt(part1, static_cast<std::int64_t>(position), std::int32_t(bytes1)))) {
    return false;
  }
  return bytes2 == 0 || Succeeded(reader.ReadAt(part2, static_cast<std::int64_t>(position + bytes1),
                                                static_cast<std::int32_t>(bytes2)));
}

// Where the feeder stands: ring positions counted from the start of the buffer (the server's
// take position unwrapped), and the stretch's bytes handed over so far.
struct FeedState {
  std::uint32_t origin = 0;   // the ring offset of position 0
  std::uint64_t taken = 0;    // the server's take position
  std::uint32_t cursor = 0;   // the same, as a ring offset
  std::uint64_t written = 0;  // the ring position of the next byte to hand over
  std::uint64_t base = 0;     // the ring position of the stretch's first byte
  std::uint64_t fed = 0;      // bytes of the stretch handed over
  bool readFailed = false;
};

// Hands the buffer the stretch's next bytes, up to `lead` bytes ahead of the take position, in
// whole frames. A part of the file that cannot be read ends the stretch there (readFailed).
void Fill(CWaveReader& reader, IPlaybackBuffer& buffer, std::uint64_t firstByte,
          std::uint64_t byteCount, std::uint32_t block, std::uint32_t lead, FeedState* s) {
  while (!s->readFailed && s->fed < byteCount && s->written - s->taken < lead) {
    std::uint64_t n = std::min<std::uint64_t>(
        {CRecordingPlayer::kChunkBytes, byteCount - s->fed, lead - (s->written - s->taken)});
    n -= n % block;
    if (n == 0) return;
    void* part1 = nullptr;
    void* part2 = nullptr;
    std::uint32_t bytes1 = 0;
    std::uint32_t bytes2 = 0;
    const auto offset = static_cast<std::uint32_t>((s->origin + s->written) % buffer.Size());
    if (Failed(
            buffer.Lock(offset, static_cast<std::uint32_t>(n), &part1, &bytes1, &part2, &bytes2))) {
      return;  // the server is at this very byte: tried again next time
    }
    if (!ReadInto(reader, firstByte + s->fed, part1, bytes1, part2, bytes2)) {
      buffer.Unlock(part1, 0, part2, 0);
      s->readFailed = true;
      return;
    }
    buffer.Unlock(part1, bytes1, part2, bytes2);
    s->written += bytes1 + bytes2;
    s->fed += bytes1 + bytes2;
  }
}

// Brings the take position up to date from the buffer's play cursor; `more`: bytes of the stretch
// are still to be handed over.
void Advance(IPlaybackBuffer& buffer, bool more, FeedState* s) {
  std::uint32_t play = 0;
  if (Failed(buffer.GetCurrentPosition(&play, nullptr))) return;
  s->taken += (play + buffer.Size() - s->cursor) % buffer.Size();
  s->cursor = play;
  if (more && s->written < s->taken) {
    // Fell behind: the server played silence past what was handed over. The rest of the stretch
    // follows from the take position, later but in order.
    s->base += s->taken - s->written;
    s->written = s->taken;
  }
}

}  // namespace

CRecordingPlayer::CRecordingPlayer(std::string path, const GUID& device)
    : m_path(std::move(path)), m_device(device) {}

CRecordingPlayer::~CRecordingPlayer() { Stop(); }

HRESULT CRecordingPlayer::Play(std::uint64_t firstFrame, std::uint64_t frameCount) {
  Stop();
  auto reader = std::make_unique<CWaveReader>();
  WAVEFORMATEX format{};
  std::uint64_t length = 0;
  if (Failed(reader->Open(m_path)) || Failed(reader->GetFormat(&format)) ||
      Failed(reader->GetDataLength(&length)) || format.wFormatTag != WAVE_FORMAT_PCM ||
      format.nBlockAlign == 0) {
    return E_FAIL;
  }
  const std::uint32_t block = format.nBlockAlign;
  const std::uint64_t frames = length / block;
  if (firstFrame >= frames || frameCount == 0) return S_FALSE;
  const std::uint64_t count = std::min(frameCount, frames - firstFrame);

  const PcmSpec spec{format.nSamplesPerSec, format.nChannels, format.wBitsPerSample};
  const std::uint32_t ring = std::max(format.nAvgBytesPerSec - format.nAvgBytesPerSec % block,
                                      kChunkBytes * 4 - (kChunkBytes * 4) % block);
  std::unique_ptr<IPlaybackBuffer> buffer;
  HRESULT result = SoundServices().CreatePlaybackBuffer(m_device, spec, ring, &buffer);
  if (Failed(result) || !buffer) return Failed(result) ? result : E_FAIL;

  // The first half second is in the buffer before it plays: the sound starts with the stretch.
  // The server may have taken silence from the new buffer already (it fills its own queue while
  // the stream is corked): the stretch starts at the cursor.
  FeedState state;
  if (Failed(buffer->GetCurrentPosition(&state.origin, nullptr))) return E_FAIL;
  state.cursor = state.origin;
  const std::uint32_t lead = ring / 2;
  Fill(*reader, *buffer, firstFrame * block, count * block, block, lead, &state);
  if (state.fed == 0) return E_FAIL;
  result = buffer->Play();
  if (Failed(result)) return result;

  m_frame.store(static_cast<std::int64_t>(firstFrame), std::memory_order_release);
  {
    std::lock_guard lock(m_wakeLock);
    m_stop = false;
  }
  m_feeder = std::thread([this, reader = std::move(reader), buffer = std::move(buffer), firstFrame,
                          count, block, lead, state]() mutable {
    FeedState s = state;
    const std::uint64_t firstByte = firstFrame * block;
    std::uint64_t byteCount = count * block;
    int still = 0;  // polls without the server taking anything
    while (!WaitOrStop()) {
      const std::uint64_t before = s.taken;
      Advance(*buffer, s.fed < byteCount && !s.readFailed, &s);
      // A server that takes nothing for kStallMilliseconds has lost the stream: nothing plays.
      still = s.taken == before ? still + 1 : 0;
      if (still * kPollMilliseconds >= kStallMilliseconds) break;
      if (s.readFailed) byteCount = s.fed;
      // The sound lags the take position by what the server keeps ahead of it.
      const std::uint64_t heard = s.taken > kPlaybackAheadBytes ? s.taken - kPlaybackAheadBytes : 0;
      if (s.fed >= byteCount && heard >= s.written) break;  // all of it has been heard
      const std::uint64_t into = heard > s.base ? heard - s.base : 0;
      const std::uint64_t frame = firstFrame + std::min(into, byteCount - block) / block;
      m_frame.store(static_cast<std::int64_t>(frame), std::memory_order_release);
      Fill(*reader, *buffer, firstByte, byteCount, block, lead, &s);
    }
    buffer->Stop();
    m_frame.store(-1, std::memory_order_release);
  });
  return S_OK;
}

void CRecordingPlayer::Stop() {
  if (m_feeder.joinable()) {
    {
      std::lock_guard lock(m_wakeLock);
      m_stop = true;
    }
    m_wake.notify_all();
    m_feeder.join();
  }
  m_frame.store(-1, std::memory_order_release);
}

bool CRecordingPlayer::WaitOrStop() {
  std::unique_lock lock(m_wakeLock);
  return m_wake.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds),
                         [this] { return m_stop; });
}

}  // namespace orlaquin

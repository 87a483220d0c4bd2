// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/monitor_output.h"

#include <algorithm>
#include <cstring>

namespace orlaquin {

CRecMonDSound::~CRecMonDSound() = default;

HRESULT CRecMonDSound::Open(const GUID& device, void* /*owner*/, const WAVEFORMATEX& format,
                            std::uint32_t bufferSize) {
  m_device = device;
  m_bufferSize = bufferSize;
  m_buffer.reset();
  m_writePos = 0;
  m_notStarted = true;
  // The state is reset before the format check, so after a rejected format m_buffer stays empty
  // and Write returns at once.
  if (format.wFormatTag != WAVE_FORMAT_PCM) return E_INVALIDARG;
  const PcmSpec spec{format.nSamplesPerSec, format.nChannels, format.wBitsPerSample};
  return SoundServices().CreatePlaybackBuffer(device, spec, bufferSize, &m_buffer);
}

void CRecMonDSound::Write(const void* data, std::uint32_t bytes) {
  if (!m_buffer || m_bufferSize == 0) return;

  std::uint32_t play = 0;
  std::uint32_t write = 0;
  if (Failed(m_buffer->GetCurrentPosition(&play, &write))) return;

  // The distance from the write cursor to where the next block goes; more than half the buffer
  // ahead really means behind.
  std::int64_t lead = std::int64_t{m_writePos} - write;
  // Example with a 176400-byte buffer: write cursor 1000 and m_writePos 500 give -500, wrapped to
  // 175900; that exceeds half the buffer, so it becomes -500 again, below kLead, and m_writePos
  // jumps to 5096.
  if (m_writePos < write) lead += m_bufferSize;
  if (lead > m_bufferSize / 2) lead -= m_bufferSize;
  if (lead < kLead) m_writePos = (write + kLead) % m_bufferSize;

  void* part1 = nullptr;
  void* part2 = nullptr;
  std::uint32_t bytes1 = 0;
  std::uint32_t bytes2 = 0;
  // The lock may hand back two parts when the span wraps past the buffer's end; if it fails, this
  // block is dropped from the monitor.
  if (Failed(m_buffer->Lock(m_writePos, bytes, &part1, &bytes1, &part2, &bytes2))) return;

  const auto* src = static_cast<const std::uint8_t*>(data);
  std::uint32_t copied = 0;
  if (part1 != nullptr && bytes1 != 0 && bytes1 <= bytes) {
    std::memcpy(part1, src, bytes1);
    copied = bytes1;
    m_writePos += bytes1;
  }
  if (part2 != nullptr && bytes2 != 0 && copied < bytes) {
    // Never more than the data that follows, whatever the lock handed out.
    const std::uint32_t n = std::min(bytes2, bytes - copied);
    std::memcpy(part2, src + copied, n);
    m_writePos += n;
  }
  m_buffer->Unlock(part1, bytes1, part2, bytes2);
  // Keeps m_writePos inside the buffer after a copy that ran up to or past its end.
  m_writePos %= m_bufferSize;

  // Playback starts once more than kLead bytes are queued; a failed Play is tried again on the
  // next Write.
  if (m_notStarted && m_writePos > kLead) {
    if (Succeeded(m_buffer->Play())) m_notStarted = false;
  }
}

HRESULT CRecMonDSound::Stop() {
  if (!m_buffer) return E_FAIL;
  return m_buffer->Stop();
}

}  // namespace orlaquin

// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/block_chain.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/wave_writer.h"
#include "dsp/overview_envelope.h"
#include "dsp/peak_meter.h"
#include "dsp/split_detector.h"
#include "platform/file.h"
#include "recording/monitor_output.h"

namespace orlaquin {

void ApplyGain(std::int16_t* samples, std::size_t sampleCount, float gain) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight samples at a time, each lane doing the scalar steps below: the same single-precision
  // product, the same clamp, the same truncation, so the result is identical.
  const __m128 factor = _mm_set1_ps(gain);
  const __m128 high = _mm_set1_ps(32767.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  for (; i + 8 <= sampleCount; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    // Sign-extended to 32 bits, low and high four samples.
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    const __m128 xl = _mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(lo), factor), high), low);
    const __m128 xh = _mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(hi), factor), high), low);
    const __m128i out = _mm_packs_epi32(_mm_cvttps_epi32(xl), _mm_cvttps_epi32(xh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), out);
  }
#endif
  for (; i < sampleCount; ++i) {
    float x = static_cast<float>(samples[i]) * gain;
    if (x > 32767.0f) {
      x = 32767.0f;
    } else if (x < -32768.0f) {
      x = -32768.0f;
    }
    samples[i] = static_cast<std::int16_t>(x);  // truncates toward zero
  }
}

BlockChain::BlockChain(const BlockChainStages& stages)
    : m_stages(stages),
      m_format(CaptureFormat()),
      m_work(kPieceBytes / sizeof(std::int16_t)),
      m_float(FloatFormatFor(m_format).nAvgBytesPerSec / sizeof(float)),
      m_bank(std::make_unique<SourceFilterBank>()) {
  const WAVEFORMATEX floatFormat = FloatFormatFor(m_format);
  m_converter.SetInputFormat(&m_format);
  m_converter.SetOutputFormat(&floatFormat);
}

BlockChain::~BlockChain() = default;

void BlockChain::SetGain(float gain) {
  if (!std::isfinite(gain)) return;
  m_gain.store(gain, std::memory_order_relaxed);
}

void BlockChain::SetRecording(bool recording) {
  if (recording) m_stop.store(RecordingStop::None, std::memory_order_relaxed);
  m_recording.store(recording ? 1 : 0, std::memory_order_release);
}

void BlockChain::StopRecording(RecordingStop reason) {
  // The reason is published with the flag: whoever sees the flag cleared sees why.
  m_stop.store(reason, std::memory_order_relaxed);
  m_recording.store(0, std::memory_order_release);
}

void BlockChain::SetAutoSplit(bool autoSplit) {
  m_autoSplit.store(autoSplit, std::memory_order_release);
}

void BlockChain::SetSourceMode(SourceMode mode) {
  auto bank = std::make_unique<SourceFilterBank>();
  bank->SetMode(mode);
  {
    std::lock_guard lock(m_bankLock);
    m_bank.swap(bank);
  }
  // `bank` now holds the old one; it is freed here, never on the capture thread.
}

BlockChainStatus BlockChain::Status() const {
  BlockChainStatus status;
  status.stop = m_stop.load(std::memory_order_acquire);
  if (m_errorPublished.load(std::memory_order_acquire)) {
    status.errorNumber = m_errorNumber;
    status.errorText = m_errorText;
  }
  return status;
}

bool BlockChain::Fence(std::chrono::milliseconds bound) {
  m_fenced.store(true, std::memory_order_seq_cst);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (m_inPiece.load(std::memory_order_seq_cst)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void BlockChain::Process(const void* data, std::uint32_t bytes) {
  // Pairs with Fence: either Fence sees this piece running and waits, or this sees the fence.
  m_inPiece.store(true, std::memory_order_seq_cst);
  if (!m_fenced.load(std::memory_order_seq_cst)) {
    const auto* source = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
      const std::uint32_t n = std::min(bytes, kPieceBytes);
      std::memcpy(m_work.data(), source, n);
      Shape(m_work.data(), n);
      Deliver(m_work.data(), n);
      source += n;
      bytes -= n;
    }
  }
  m_inPiece.store(false, std::memory_order_seq_cst);
}

void BlockChain::Shape(std::int16_t* samples, std::uint32_t bytes) {
  const std::uint32_t sampleCount = bytes / kCaptureSampleBytes;
  const float gain = m_gain.load(std::memory_order_relaxed);
  if (gain != 1.0f) ApplyGain(samples, sampleCount, gain);

  std::lock_guard lock(m_bankLock);
  m_bank->Process(samples, sampleCount);
}

void BlockChain::Deliver(const std::int16_t* samples, std::uint32_t bytes) {
  const std::uint32_t frameCount = bytes / kCaptureFrameBytes;
  bool recording = m_recording.load(std::memory_order_acquire) != 0;

  // The envelope follows the file: a piece cut short by the size limit counts only what fits.
  std::uint32_t recordedBytes = recording ? bytes : 0;
  if (recording && m_stages.writer != nullptr) {
    recording = WritePiece(samples, bytes, &recordedBytes);
  }

  if (m_stages.meter != nullptr) {
    const std::uint32_t floatBytes = static_cast<std::uint32_t>(m_float.size() * sizeof(float));
    const std::uint32_t frames = m_converter.Convert(samples, bytes, m_float.data(), floatBytes);
    m_stages.meter->Process(
        m_float.data(), std::size_t{frames} * m_converter.OutputFormat().nBlockAlign, recording);
  }

  if (m_stages.monitor != nullptr) m_stages.monitor->Write(samples, bytes);

  if (recording && m_stages.detector != nullptr && m_autoSplit.load(std::memory_order_acquire)) {
    if (m_stages.detector->ProcessBlock(samples, frameCount)) {
      StopRecording(RecordingStop::Detector);
    }
  }

  if (recordedBytes > 0 && m_stages.envelope != nullptr) {
    m_stages.envelope->Process(samples, recordedBytes / kCaptureFrameBytes);
  }
}

bool BlockChain::WritePiece(const std::int16_t* samples, std::uint32_t bytes,
                            std::uint32_t* written) {
  *written = 0;
  CWaveProcessWriter& writer = *m_stages.writer;
  // A piece that does not fit is cut at a frame boundary: the file ends exactly where its
  // header can still describe it, and recording stops as if the detector had asked.
  const std::uint64_t room = writer.RemainingDataCapacity();
  const bool fits = room >= bytes;
  std::uint32_t count = bytes;
  if (!fits) {
    const std::uint32_t block = std::max<std::uint32_t>(1, m_format.nBlockAlign);
    count = static_cast<std::uint32_t>(room - room % block);
  }
  try {
    if (count > 0) writer.Write(samples, count);
    *written = count;
  } catch (const CFileError& error) {
    RecordWriteError(error.ErrorNumber(), error.what());
    StopRecording(RecordingStop::WriteError);
    return false;
  } catch (const std::exception& error) {
    RecordWriteError(EIO, error.what());
    StopRecording(RecordingStop::WriteError);
    return false;
  }
  if (!fits) {
    StopRecording(RecordingStop::SizeLimit);
    return false;
  }
  return true;
}

void BlockChain::RecordWriteError(int errorNumber, const char* text) {
  if (m_errorClaimed.exchange(true, std::memory_order_relaxed)) return;
  m_errorNumber = errorNumber;
  try {
    m_errorText = text;
  } catch (const std::bad_alloc&) {
    // The number alone still tells what happened.
  }
  m_errorPublished.store(true, std::memory_order_release);
}

}  // namespace orlaquin

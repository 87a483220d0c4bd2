// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/chain_pipeline.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orlaquin {
namespace {

constexpr std::uint32_t kPieceFrames = BlockChain::kPieceBytes / kCaptureFrameBytes;
// Pieces in flight: enough to ride over an uneven step on either side, few enough to stay in
// the caches' neighbourhood (four seconds of audio).
constexpr std::size_t kSlots = 4;

// The pieces between the two threads: a ring of slots, filled in order by the helper and emptied
// in order by the caller. Thread-safe for one filling and one emptying thread (all under m_lock).
class PieceQueue {
 public:
  PieceQueue() {
    for (auto& slot : m_slots) slot.samples.resize(std::size_t{kPieceFrames} * kCaptureChannels);
  }

  // Helper: the next slot to fill, once it is free; null when the run is over.
  std::vector<std::int16_t>* WaitFree() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_stopped || m_filled - m_emptied < kSlots; });
    return m_stopped ? nullptr : &m_slots[m_filled % kSlots].samples;
  }
  // Helper: the slot from WaitFree holds `frames` frames (0: the input has ended).
  void Filled(std::uint32_t frames) {
    std::lock_guard lock(m_lock);
    m_slots[m_filled % kSlots].frames = frames;
    ++m_filled;
    m_changed.notify_all();
  }
  // Helper: the input failed; the caller rethrows the error.
  void Failed(std::exception_ptr error) {
    std::lock_guard lock(m_lock);
    m_error = std::move(error);
    m_failed = true;
    m_changed.notify_all();
  }

  // Caller: waits for the next filled slot; false when there is none left or the helper failed.
  bool WaitFilled(const std::int16_t** samples, std::uint32_t* frames) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_failed || m_filled > m_emptied; });
    if (m_filled == m_emptied) return false;  // failed with nothing left before the failure
    const Slot& slot = m_slots[m_emptied % kSlots];
    *samples = slot.samples.data();
    *frames = slot.frames;
    return slot.frames > 0;
  }
  // Caller: the slot from WaitFilled may be filled again.
  void Emptied() {
    std::lock_guard lock(m_lock);
    ++m_emptied;
    m_changed.notify_all();
  }
  // Caller: no more slots are wanted; the helper's WaitFree returns null.
  void Stop() {
    std::lock_guard lock(m_lock);
    m_stopped = true;
    m_changed.notify_all();
  }
  std::exception_ptr Error() {
    std::lock_guard lock(m_lock);
    return m_error;
  }

 private:
  struct Slot {
    std::vector<std::int16_t> samples;
    std::uint32_t frames = 0;
  };
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::array<Slot, kSlots> m_slots;
  std::uint64_t m_filled = 0;
  std::uint64_t m_emptied = 0;
  bool m_stopped = false;
  bool m_failed = false;
  std::exception_ptr m_error;
};

}  // namespace

std::uint64_t RunChainPipelined(BlockChain& chain, const ChainPieceReader& read,
                                const ChainPieceDone& done, const ChainPieceSeen& seen) {
  PieceQueue queue;
  std::thread helper([&] {
    try {
      while (std::vector<std::int16_t>* samples = queue.WaitFree()) {
        const std::uint32_t frames = read(samples->data(), kPieceFrames);
        if (frames > 0) chain.Shape(samples->data(), frames * kCaptureFrameBytes);
        queue.Filled(frames);
        if (frames == 0) return;
      }
    } catch (...) {
      queue.Failed(std::current_exception());
    }
  });

  std::uint64_t delivered = 0;
  std::exception_ptr error;
  try {
    const std::int16_t* samples = nullptr;
    std::uint32_t frames = 0;
    while (chain.IsRecording() && queue.WaitFilled(&samples, &frames)) {
      chain.Deliver(samples, frames * kCaptureFrameBytes);
      if (seen) seen(samples, frames);
      queue.Emptied();
      delivered += frames;
      done(frames);
    }
  } catch (...) {
    error = std::current_exception();
  }
  queue.Stop();
  helper.join();
  if (!error) error = queue.Error();
  if (error) std::rethrow_exception(error);
  return delivered;
}

}  // namespace orlaquin

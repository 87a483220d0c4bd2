// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Waiting for captured audio to arrive, shared by the tests that drive a real capture input or
// the capture double through the recorder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/fake_sound_services.h"

namespace orlaquin::testing {

// Polls `condition` every 2 ms until it holds (true) or `limit` has passed (false).
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Feeds the capture double in half-second steps, each taken through the whole block chain before
// the next, so nothing is dropped for want of room in the one-second ring.
inline void FeedAndWait(FakeCaptureState& ring, const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kHalfSecond = kCaptureBytesPerSecond / 2;
  for (std::size_t done = 0; done < bytes.size();) {
    const auto n = static_cast<std::uint32_t>(std::min(kHalfSecond, bytes.size() - done));
    ASSERT_EQ(ring.Feed(bytes.data() + done, n), n);
    done += n;
    ASSERT_TRUE(WaitUntil([&] { return ring.Consumed() == ring.Fed(); }));
  }
}

// Waits until a capture input's recording holds `bytes`, or until it has stopped growing for a
// second. The source may deliver silence before a fed signal, so callers that need the whole
// signal ask for a margin past its length.
template <class Input>
void WaitWritten(Input& input, std::uint64_t bytes) {
  using Clock = std::chrono::steady_clock;
  std::uint64_t last = input.BytesWritten();
  auto still = Clock::now();
  while (input.BytesWritten() < bytes && Clock::now() - still < std::chrono::seconds(1)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint64_t now = input.BytesWritten();
    if (now != last) {
      last = now;
      still = Clock::now();
    }
  }
}

}  // namespace orlaquin::testing

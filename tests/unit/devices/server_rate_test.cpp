// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/server_rate.h"

#include <gtest/gtest.h>

#include "tests/support/fake_sound_services.h"

namespace orlaquin {
namespace {

using ::orlaquin::testing::ScopedFakeSoundServices;

// Only a successful query whose rate is nonzero and not 44100 yields a value; a rate of 0 or a
// failed query yields none.
TEST(ServerRateTest, ResamplingOnlyWhenTheServerAnswersWithAnotherRate) {
  const struct {
    const char* name;
    std::uint32_t rate;
    HRESULT result;
    std::optional<std::uint32_t> resampledAt;
    // This flag is expected true only in the 48000 case whose server name mentions PipeWire.
    bool pipeWire;
  } cases[] = {
      {"pulseaudio", 44100, S_OK, std::nullopt, false},
      {"PulseAudio (on PipeWire 0.3.65)", 44100, S_OK, std::nullopt, false},
      {"PulseAudio (on PipeWire 0.3.65)", 48000, S_OK, 48000, true},
      {"pulseaudio", 96000, S_OK, 96000, false},
      {"pulseaudio", 22050, S_OK, 22050, false},
      {"pulseaudio", 0, S_OK, std::nullopt, false},  // a server that gives no rate
      {"PulseAudio (on PipeWire 0.3.65)", 48000, E_FAIL, std::nullopt, false},  // none answers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.rate << " " << c.result);
    // A fresh fake for each case keeps the call count starting at zero.
    ScopedFakeSoundServices fake;
    fake->serverInfo = {c.name, c.rate};
    fake->getServerInfoResult = c.result;
    const auto resampling = CheckServerResampling();
    // The server is queried exactly once per check, even when the query fails.
    EXPECT_EQ(fake->getServerInfoCalls, 1);
    ASSERT_EQ(resampling.has_value(), c.resampledAt.has_value());
    if (!resampling) continue;
    EXPECT_EQ(resampling->serverRate, *c.resampledAt);
    EXPECT_EQ(resampling->pipeWire, c.pipeWire);
  }
}

}  // namespace
}  // namespace orlaquin

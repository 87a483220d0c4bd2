// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace orlaquin::testing {
namespace {

// The fixture itself: a private server that lists a pipe source under a description with spaces,
// carries a fed signal bit-exact to a recorder, and leaves nothing behind.
TEST(PulseServerFixture, PipeSourceCarriesTheSignalAndTheServerCleansUp) {
  std::string error;
  std::string folder;
  {
    auto server = PulseServer::Start(&error);
    ASSERT_TRUE(server) << error;
    folder = server->Folder();
    ASSERT_STREQ(std::getenv("PULSE_SERVER"), server->Server().c_str());

    const auto source = server->AddPipeSource("usbcodec", "USB Audio CODEC", 44100, 2, &error);
    ASSERT_TRUE(source) << error;
    std::string listing;
    ASSERT_TRUE(RunProgram({"pactl", "list", "sources"}, &listing, &error)) << error;
    EXPECT_NE(listing.find("Description: USB Audio CODEC"), std::string::npos) << listing;

    SourceRecorder recorder(*server, "usbcodec");
    ASSERT_TRUE(recorder.Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let parec connect
    PipeFeeder feeder(source->fifo, 176400, 4, 10.0, 44100 * 5);
    feeder.Start();
    ASSERT_TRUE(feeder.WaitDone(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto recorded = recorder.Stop();
    ASSERT_EQ(recorded.size() % 4, 0u) << recorder.Log();
    ASSERT_GT(recorded.size(), 0u) << recorder.Log() << server->Log();
    // parec may have recorded silence before the feeder began; find the first frame.
    std::size_t first = 0;
    while (first < recorded.size() && recorded[first] == 0 && recorded[first + 1] == 0 &&
           recorded[first + 2] == 0 && recorded[first + 3] == 0)
      first += 4;
    ASSERT_GE(recorded.size() - first, 44100u * 5 * 4 - 4);
    std::vector<std::uint8_t> tail(recorded.begin() + static_cast<long>(first) - 4,
                                   recorded.begin() + static_cast<long>(first) + 44100 * 5 * 4 - 4);
    EXPECT_EQ(FirstCounterMismatch(0, tail), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(std::getenv("PULSE_SERVER"), nullptr);
}

}  // namespace
}  // namespace orlaquin::testing

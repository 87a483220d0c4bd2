// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the real program runs against in the program tests: a private sound server with the
// deck's codec as a pipe source and a sink for the monitor, a umockdev deck that offers turntable
// and tape, and a private home whose state folder the program uses. Call Start from the test
// case's set-up (it must run under umockdev); a failure there fails that test case.

#include <umockdev.h>

#include <QFile>
#include <QtTest>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/private_home.h"
#include "tests/support/pulse_server.h"

namespace orlaquin::test {

struct DeckTestbed {
  DeckTestbed() = default;
  DeckTestbed(const DeckTestbed&) = delete;
  DeckTestbed& operator=(const DeckTestbed&) = delete;
  ~DeckTestbed() {
    server.reset();
    home.reset();
    if (testbed) g_object_unref(testbed);
  }

  void Start(std::uint32_t rate) {
    testbed = umockdev_testbed_new();
    QVERIFY(testbed);
    QVERIFY2(umockdev_in_mock_environment(), "the test could not restart under umockdev");
    std::string error;
    server = testing::PulseServer::Start(&error);
    QVERIFY2(server, error.c_str());
    source = server->AddPipeSource("usbcodec", "USB Audio CODEC", rate, 2, &error);
    QVERIFY2(source, (error + server->Log()).c_str());
    QVERIFY2(server->AddNullSink("speakers", "Speakers", &error), error.c_str());
    gchar* path = umockdev_testbed_add_device(testbed, "usb", "1-1", nullptr, "idVendor", "08bb",
                                              "idProduct", "2902", "bcdDevice", "0100", nullptr,
                                              "DEVTYPE", "usb_device", nullptr);
    QVERIFY(path);
    g_free(path);

    home = std::make_unique<PrivateHome>();
    ::setenv("XDG_STATE_HOME", QFile::encodeName(home->Root() + "/state").constData(), 1);
  }

  UMockdevTestbed* testbed = nullptr;
  std::unique_ptr<testing::PulseServer> server;
  std::optional<testing::PulseServer::PipeSource> source;
  std::unique_ptr<PrivateHome> home;
};

}  // namespace orlaquin::test

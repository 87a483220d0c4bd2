// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Including this header makes the test executable start itself again under umockdev's preload
// library. Include it from one source file of the executable only: the restart runs from a
// constructor, before main and anything else.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace orlaquin::testing {

inline constexpr char kUmockdevPreload[] = "libumockdev-preload.so.0";

namespace {

// umockdev shows a testbed's devices to libudev only through its preloaded library, so the
// executable starts itself again with it (once) before anything else runs. Under
// AddressSanitizer the preload must not stop the run for coming before the sanitizer's runtime.
__attribute__((constructor)) void RestartUnderUmockdev(int, char** argv, char**) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::strstr(preload, "libumockdev-preload")) return;
  if (std::getenv("ORLAQUIN_UMOCKDEV_RESTARTED")) return;  // tried once; the tests say why
  setenv("ORLAQUIN_UMOCKDEV_RESTARTED", "1", 1);
  std::string preloads = kUmockdevPreload;
  if (preload && *preload) preloads += std::string(":") + preload;
  setenv("LD_PRELOAD", preloads.c_str(), 1);
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  if (asan.find("verify_asan_link_order") == std::string::npos) {
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
  }
  execv("/proc/self/exe", argv);
}

}  // namespace

}  // namespace orlaquin::testing

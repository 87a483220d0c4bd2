// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Descriptor helpers shared by the file layer, the folder-entry calls and the never-replacing
// move. Inside platform/ only.

#include <cerrno>
#include <cstddef>

namespace orlaquin::posix_io {

// Runs `call`, a system call that fails with -1 and errno, again while a signal interrupts it
// (EINTR); returns its last result.
template <class Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Writes all `count` bytes at the descriptor's position, continuing after short writes. 0 when
// done, else the errno of the failure (EIO for a write that makes no progress); some of the bytes
// may have reached the file then. Not real-time safe: blocking I/O.
int WriteAll(int fd, const void* data, std::size_t count);

}  // namespace orlaquin::posix_io

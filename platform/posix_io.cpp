// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix_io.h"

#include <unistd.h>

namespace orlaquin::posix_io {

int WriteAll(int fd, const void* data, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (count > 0) {
    const ssize_t n = RetryInterrupted([&] { return ::write(fd, in, count); });
    if (n < 0) return errno;
    // A regular file only returns 0 for a zero count; anything else would spin here.
    if (n == 0) return EIO;
    in += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace orlaquin::posix_io

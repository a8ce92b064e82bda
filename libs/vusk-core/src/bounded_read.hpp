#pragma once
// Reading a small file whole without trusting its size: at most `limit` bytes, whatever stat says.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <expected>
#include <string>

#include "vusk/unique_fd.hpp"

namespace vusk::detail {

// Up to `limit` bytes from the descriptor's position; the errno of a failed read.
inline std::expected<std::string, int> read_up_to(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

// O_NONBLOCK: a FIFO planted under a file's name must not hang the caller.
inline unique_fd open_for_small_read(const char* path) {
  return unique_fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

}  // namespace vusk::detail

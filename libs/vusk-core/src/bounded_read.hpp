#pragma once
// Reading a small file whole without trusting its size: at most `limit` bytes, whatever stat says.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "vusk/storage/workspace_gate.hpp"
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

// A workspace file opened through the gate for a small read. O_NONBLOCK: a FIFO planted under a file's name
// must not hang the caller.
inline WorkspaceResult<unique_fd> open_for_small_read(const std::filesystem::path& root, std::string_view path) {
  auto gate = WorkspaceGate::open_for(root, path);
  if (!gate) return std::unexpected(gate.error());
  return gate->open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
}

}  // namespace vusk::detail

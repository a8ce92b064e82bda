#include "vusk/mcp_access.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vusk/atomic_write.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/white_space.hpp"
#include "vusk/workspace_error.hpp"
#include "vusk/workspace_paths.hpp"
#include "vusk/workspace_read.hpp"
#include "vusk/write_lock.hpp"

namespace vusk {

namespace {

constexpr std::size_t kAccessMaxBytes = 16;

}  // namespace

std::expected<bool, std::string> read_mcp_access(const std::filesystem::path& root) {
  auto path = resolve_workspace_path(root, kMcpAccessPath);
  if (!path) return std::unexpected(fmt_workspace_error(path.error()));
  // O_NONBLOCK: a FIFO planted under that name must not hang the command.
  unique_fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return true;
    return std::unexpected("Não foi possível ler a permissão MCP: " + io_error_from_errno(errno).description);
  }
  std::string bytes(kAccessMaxBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_error_from_errno(errno).description);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  auto text = text_from_utf8(std::move(bytes));
  if (!text) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  if (text->size() <= kAccessMaxBytes) {
    std::string_view word = trim_white_space(*text);
    if (word == "allowed") return true;
    if (word == "blocked") return false;
  }
  return std::unexpected("Permissão MCP inválida. Redefina o acesso nas configurações do Brask Loft.");
}

std::expected<void, std::string> write_mcp_access(const std::filesystem::path& root, bool allowed) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) {
    if (is_workspace_busy(lock.error())) return std::unexpected(std::string(kWorkspaceBusySentence));
    return std::unexpected(fmt_workspace_error(lock.error()));
  }
  auto written = write_workspace_file_atomic(root, kMcpAccessPath, as_bytes_span(allowed ? "allowed\n" : "blocked\n"));
  lock->release();
  if (!written) return std::unexpected(fmt_workspace_error(written.error()));
  return {};
}

}  // namespace vusk

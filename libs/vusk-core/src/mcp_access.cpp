/*
 * Keeps a workspace flag that allows or blocks MCP access, stored as a short word in a file under
 * the workspace root. A missing file counts as allowed, and writes are atomic under the workspace
 * write lock. Also finds the MCP server executable, preferring a copy in a marked sibling folder
 * over one beside the running program. mcp_client_config ties these together: the access check
 * comes first, then the executable is located and the client arguments are built.
 */
#include "vusk/mcp_access.hpp"

#include <cerrno>
#include <system_error>

#include "bounded_read.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/white_space.hpp"
#include "vusk/storage/workspace_error.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/storage/write_lock.hpp"

namespace vusk {

namespace {

// Big enough for either word plus surrounding white space.
constexpr std::size_t kAccessMaxBytes = 16;

// Follows links, as the agent client will when it starts the program.
bool is_existing_regular_file(const std::filesystem::path& path) {
  // Any error, such as a missing or unreadable path, counts as not a regular file.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::expected<bool, std::string> read_mcp_access(const std::filesystem::path& root) {
  auto opened = detail::open_for_small_read(root, kMcpAccessPath);
  if (!opened) {
    const WorkspaceError& e = opened.error();
    // An absent file means access was never changed, so the default is allowed.
    if (e.kind == WorkspaceError::Kind::NotFound) return true;
    if (e.kind != WorkspaceError::Kind::Io) return std::unexpected(fmt_workspace_error(e));
    return std::unexpected("Não foi possível ler a permissão MCP: " + e.io.description);
  }
  unique_fd fd = std::move(*opened);
  // Reading one byte past the limit shows when a file is too long. A 17-byte read fails the size
  // test below and is reported as invalid.
  auto bytes = detail::read_up_to(fd.get(), kAccessMaxBytes + 1);
  if (!bytes) return std::unexpected(io_error_from_errno(bytes.error()).description);
  auto text = text_from_utf8(std::move(*bytes));
  if (!text) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  // White space is trimmed, so the trailing newline written by write_mcp_access still matches the
  // word.
  if (text->size() <= kAccessMaxBytes) {
    std::string_view word = trim_white_space(*text);
    if (word == "allowed") return true;
    if (word == "blocked") return false;
  }
  return std::unexpected("Permissão MCP inválida. Redefina o acesso nas configurações do Brask Loft.");
}

std::expected<void, std::string> write_mcp_access(const std::filesystem::path& root, bool allowed) {
  // Taking the workspace lock fails when another change is in progress, and that case gets its own
  // busy message.
  auto lock = begin_workspace_mutation(root);
  if (!lock) {
    if (is_workspace_busy(lock.error())) return std::unexpected(std::string(kWorkspaceBusySentence));
    return std::unexpected(fmt_workspace_error(lock.error()));
  }
  auto written =
      write_workspace_file_atomic(root, kMcpAccessPath, as_bytes_span(allowed ? "allowed\n" : "blocked\n"));
  // The lock is released before the write result is inspected, so a failed write also frees it.
  lock->release();
  if (!written) return std::unexpected(fmt_workspace_error(written.error()));
  return {};
}

std::filesystem::path mcp_server_path(const std::filesystem::path& executable) {
  return executable.parent_path() / kMcpServerName;
}

std::expected<std::filesystem::path, std::string> locate_mcp_server(const std::filesystem::path& executable) {
  std::filesystem::path chosen = mcp_server_path(executable);
  const std::filesystem::path folder = executable.parent_path();
  // The root folder has no parent; parent_path() would answer the root itself.
  if (folder.has_relative_path()) {
    // The sibling copy is chosen only if both the server and its mark file exist there; otherwise
    // the server beside the executable is used.
    const std::filesystem::path copy = folder.parent_path() / kMcpServerFolder;
    if (is_existing_regular_file(copy / kMcpServerName) && is_existing_regular_file(copy / kMcpServerMark))
      chosen = copy / kMcpServerName;
  }
  if (!is_existing_regular_file(chosen))
    return std::unexpected(std::string("O executável MCP não está ao lado do Brask Loft."));
  return chosen;
}

std::expected<std::filesystem::path, std::string> running_executable_path() {
  std::error_code ec;
  // This reads the Linux /proc symlink of the running process, so it works only where /proc is
  // mounted.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(io_error_from_errno(ec.value()).description);
  return path;
}

std::expected<McpClientConfig, std::string> mcp_client_config(
    const std::filesystem::path& root,
    const std::function<std::expected<std::filesystem::path, std::string>()>& executable) {
  // When access is blocked, the executable callback is never called.
  auto allowed = read_mcp_access(root);
  if (!allowed) return std::unexpected(allowed.error());
  if (!*allowed) return std::unexpected(std::string("Desbloqueie o acesso MCP para copiar a configuração."));
  std::string workspace = display_path(root);
  auto program = executable();
  if (!program) return std::unexpected(program.error());
  auto server = locate_mcp_server(*program);
  if (!server) return std::unexpected(server.error());
  // The client gets the workspace path as its argument together with the server path, both in
  // display form.
  return McpClientConfig{{"--workspace", std::move(workspace)}, display_path(*server)};
}

}  // namespace vusk

#include "vusk/storage/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxTempNames = 65'536;

// Unlinks the temporary file unless the write went through.
struct TempRemover {
  const fs::path* path;
  bool armed = true;
  ~TempRemover() {
    if (armed) ::unlink(path->c_str());
  }
};

std::expected<void, IoError> create_parents(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(io_error_from_errno(ec.value()));
  return {};
}

}  // namespace

std::string random_temp_name(std::string_view prefix) {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name(prefix);
  for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[pick(engine)]);
  return name;
}

std::expected<TempFile, IoError> create_temp_file(const fs::path& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < kMaxTempNames; ++attempt) {
    fs::path candidate = dir / random_temp_name(prefix);
    unique_fd fd(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd) return TempFile{std::move(fd), std::move(candidate)};
    if (errno == EEXIST) continue;
    IoError e = io_error_from_errno(errno);
    e.description += " at path " + display_path(dir);
    return std::unexpected(std::move(e));
  }
  return std::unexpected(io_error(IoErrorKind::AlreadyExists, "too many temporary files exist"));
}

std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_from_errno(errno));
    }
    if (n == 0) return std::unexpected(io_error(IoErrorKind::Other, "failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, IoError> sync_folder(const fs::path& dir) {
  unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error_from_errno(errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(io_error_from_errno(errno));
  return {};
}

std::expected<void, IoError> replace_file_atomically(const fs::path& target,
                                                     std::span<const std::uint8_t> bytes,
                                                     ReplaceOptions options) {
  const fs::path dir = target.parent_path();
  auto temp = create_temp_file(dir, options.temp_prefix);
  if (!temp) return std::unexpected(temp.error());
  TempRemover remover{&temp->path};
  if (auto written = write_all(temp->fd.get(), bytes); !written) return written;
  if (options.flush && ::fdatasync(temp->fd.get()) != 0) return std::unexpected(io_error_from_errno(errno));
  if (::rename(temp->path.c_str(), target.c_str()) != 0) return std::unexpected(io_error_from_errno(errno));
  remover.armed = false;
  // The new content is in place; a failed folder flush only weakens durability, so it is not reported as a
  // failed write (the page would then believe the old content is still there).
  if (options.flush) (void)sync_folder(dir);
  return {};
}

WorkspaceResult<void> write_workspace_file_atomic(const fs::path& root, std::string_view path,
                                                  std::span<const std::uint8_t> bytes) {
  auto resolved = resolve_workspace_path(root, path);
  if (!resolved) return std::unexpected(resolved.error());
  if (same_path_components(*resolved, root) || !resolved->has_parent_path() ||
      resolved->parent_path() == *resolved)
    return std::unexpected(WorkspaceError::invalid_path(std::string(path)));
  if (auto made = create_parents(resolved->parent_path()); !made)
    return std::unexpected(workspace_error_from_io(made.error()));
  if (auto replaced = replace_file_atomically(*resolved, bytes); !replaced)
    return std::unexpected(workspace_error_from_io(replaced.error()));
  return {};
}

WorkspaceResult<void> write_workspace_text(const fs::path& root, std::string_view path,
                                           std::string_view text) {
  if (text.size() > kWorkspaceFileCap) return std::unexpected(WorkspaceError::too_large(std::string(path)));
  return write_workspace_file_atomic(root, path, as_bytes_span(text));
}

WorkspaceResult<void> remove_workspace_file(const fs::path& root, std::string_view path) {
  auto resolved = resolve_workspace_path(root, path);
  if (!resolved) return std::unexpected(resolved.error());
  if (::unlink(resolved->c_str()) != 0 && errno != ENOENT)
    return std::unexpected(WorkspaceError::of_io(io_error_from_errno(errno)));
  return {};
}

}  // namespace vusk

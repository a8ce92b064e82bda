#include "vusk/storage/file_commands.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/base64.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/white_space.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/storage/write_lock.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

std::unexpected<WorkspaceError> fail_errno(int err) {
  return std::unexpected(workspace_error_from_errno(err));
}
std::unexpected<WorkspaceError> invalid(std::string text) {
  return std::unexpected(WorkspaceError::invalid_path(std::move(text)));
}

WorkspaceResult<void> create_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail_errno(ec.value());
  return {};
}

// A move that never replaces what exists at `to`. False (not an error) when something is there.
WorkspaceResult<bool> move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail_errno(errno);
  // A file system without the flag: check, then move (a name that appears in between can still be replaced).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) return fail_errno(errno);
  return true;
}

std::uint64_t unix_seconds_now() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

void add_saturating(std::uint64_t& counter, std::uint64_t amount) {
  counter = amount > std::numeric_limits<std::uint64_t>::max() - counter
                ? std::numeric_limits<std::uint64_t>::max()
                : counter + amount;
}

}  // namespace

WorkspaceResult<void> fs_write_text_blocking(const fs::path& root, const std::string& path,
                                             const std::string& content,
                                             const std::optional<std::string>& previous) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  if (previous) {
    auto current = read_workspace_text(root, path);
    if (!current) return std::unexpected(current.error());
    if (*current != *previous)
      return std::unexpected(WorkspaceError::of_io(io_error(IoErrorKind::Other, kContentChangedSentence)));
  }
  return write_workspace_text(root, path, content);
}

WorkspaceResult<std::string> fs_read_b64_blocking(const fs::path& root, const std::string& path) {
  auto bytes = read_workspace_bytes(root, path);
  if (!bytes) return std::unexpected(bytes.error());
  return base64_encode(*bytes);
}

WorkspaceResult<void> fs_write_b64_blocking(const fs::path& root, const std::string& path,
                                            const std::string& data) {
  auto bytes = base64_decode_strict(trim_white_space(data));
  if (!bytes) return std::unexpected(WorkspaceError::base64(bytes.error()));
  return write_workspace_file_atomic(root, path, *bytes);
}

WorkspaceResult<void> fs_mkdir_blocking(const fs::path& root, const std::string& path) {
  auto resolved = resolve_workspace_path(root, path);
  if (!resolved) return std::unexpected(resolved.error());
  return create_folders(*resolved);
}

WorkspaceResult<void> fs_append_text_blocking(const fs::path& root, const std::string& path,
                                              const std::string& content) {
  auto resolved = resolve_workspace_path(root, path);
  if (!resolved) return std::unexpected(resolved.error());
  if (resolved->has_parent_path() && !same_path_components(*resolved, root))
    if (auto made = create_folders(resolved->parent_path()); !made) return made;
  // O_NOFOLLOW: a link planted at the log's name is never written through; O_NONBLOCK: a FIFO never hangs.
  unique_fd fd(::open(resolved->c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666));
  if (!fd) return fail_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        WorkspaceError::of_io(io_error(IoErrorKind::InvalidInput, "O caminho não é um arquivo comum.")));
  if (auto written = write_all(fd.get(), as_bytes_span(content)); !written)
    return std::unexpected(workspace_error_from_io(written.error()));
  return {};
}

WorkspaceResult<std::string> fs_trash_blocking(const fs::path& root, const std::string& path) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  auto resolved = resolve_workspace_path(root, path);
  if (!resolved) return std::unexpected(resolved.error());
  if (same_path_components(*resolved, root)) return invalid(path);
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0) return std::unexpected(WorkspaceError::not_found(path));

  std::string name = resolved->has_filename() ? lossy_utf8(resolved->filename().native()) : "item";
  const std::string seconds = std::to_string(unix_seconds_now());
  // `.trash` goes through resolution too: a `.trash` that leads outside the workspace is refused.
  auto trash = resolve_workspace_path(root, ".trash");
  if (!trash) return std::unexpected(trash.error());
  if (auto made = create_folders(*trash); !made) return std::unexpected(made.error());
  for (std::uint64_t n = 0;; ++n) {
    const std::string entry = n == 0 ? seconds + "-" + name : seconds + "-" + std::to_string(n) + "-" + name;
    auto target = resolve_workspace_path(root, ".trash/" + entry);
    if (!target) return std::unexpected(target.error());
    if (::stat(target->c_str(), &st) == 0) continue;
    auto moved = move_without_replacing(*resolved, *target);
    if (!moved) return std::unexpected(moved.error());
    if (*moved) return ".trash/" + entry;
  }
}

WorkspaceResult<void> fs_purge_trash_blocking(const fs::path& root, const std::string& path) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  constexpr std::string_view kPrefix = ".trash/";
  if (!path.starts_with(kPrefix) || path.size() == kPrefix.size()) return invalid(path);
  const std::string_view entry = std::string_view(path).substr(kPrefix.size());
  if (entry == "." || entry == ".." || entry.find_first_of("/\\:") != std::string_view::npos)
    return invalid(path);
  auto resolved = resolve_workspace_path(root, path);
  if (!resolved) return std::unexpected(resolved.error());
  std::error_code ec;
  const fs::path canonical = fs::canonical(*resolved, ec);
  if (ec) return fail_errno(ec.value());
  // The entry must be itself, not a link and not reached through one.
  if (!same_path_components(canonical, *resolved)) return invalid(path);
  struct stat st {};
  if (::lstat(resolved->c_str(), &st) != 0) return fail_errno(errno);
  if (S_ISDIR(st.st_mode)) {
    fs::remove_all(*resolved, ec);  // removes links met inside as links, never following them
    if (ec) return fail_errno(ec.value());
    return {};
  }
  if (::unlink(resolved->c_str()) != 0) return fail_errno(errno);
  return {};
}

WorkspaceResult<void> fs_remove_file_blocking(const fs::path& root, const std::string& path) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  return remove_workspace_file(root, path);
}

WorkspaceResult<void> fs_rename_blocking(const fs::path& root, const std::string& from,
                                         const std::string& to) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  auto source = resolve_workspace_path(root, from);
  if (!source) return std::unexpected(source.error());
  auto target = resolve_workspace_path(root, to);
  if (!target) return std::unexpected(target.error());
  if (same_path_components(*source, root) || same_path_components(*target, root)) return invalid(from);
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0) return invalid("já existe: " + to);
  if (auto made = create_folders(target->parent_path()); !made) return made;
  auto moved = move_without_replacing(*source, *target);
  if (!moved) return std::unexpected(moved.error());
  if (!*moved) return invalid("já existe: " + to);
  return {};
}

WorkspaceResult<void> fs_copy_file_blocking(const fs::path& root, const std::string& from,
                                            const std::string& to) {
  auto source = resolve_workspace_path(root, from);
  if (!source) return std::unexpected(source.error());
  // Looked at before opening, so that a FIFO or a device is never opened.
  struct stat st {};
  if (::stat(source->c_str(), &st) != 0) return fail_errno(errno);
  if (S_ISDIR(st.st_mode)) return invalid(from);
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        WorkspaceError::of_io(io_error(IoErrorKind::InvalidInput, "O caminho não é um arquivo comum.")));
  unique_fd in(::open(source->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) return fail_errno(errno);
  if (::fstat(in.get(), &st) != 0) return fail_errno(errno);
  if (!S_ISREG(st.st_mode)) return invalid(from);

  auto target = resolve_workspace_path(root, to);
  if (!target) return std::unexpected(target.error());
  if (same_path_components(*target, root) || !target->has_parent_path()) return invalid(to);
  if (auto made = create_folders(target->parent_path()); !made) return made;
  auto temp = create_temp_file(target->parent_path(), ".vusk-");
  if (!temp) return std::unexpected(workspace_error_from_io(temp.error()));
  struct Remove {
    const fs::path& p;
    bool armed = true;
    ~Remove() {
      if (armed) ::unlink(p.c_str());
    }
  } remove_temp{temp->path};

  // The kernel copies without a user-space buffer where it can; plain reads and writes otherwise.
  bool kernel_copy = true;
  std::array<std::uint8_t, 64 * 1024> buffer;
  while (true) {
    if (kernel_copy) {
      const ssize_t n = ::copy_file_range(in.get(), nullptr, temp->fd.get(), nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return fail_errno(errno);
      kernel_copy = false;
    }
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) break;
    if (auto w = write_all(temp->fd.get(), std::span(buffer.data(), static_cast<std::size_t>(n))); !w)
      return std::unexpected(workspace_error_from_io(w.error()));
  }
  if (::fdatasync(temp->fd.get()) != 0) return fail_errno(errno);
  if (::rename(temp->path.c_str(), target->c_str()) != 0) return fail_errno(errno);
  remove_temp.armed = false;
  (void)sync_folder(target->parent_path());
  return {};
}

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle open_dir_at(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  if (!d) ::close(fd);
  return DirHandle(d);
}

}  // namespace

WorkspaceResult<StorageStats> workspace_storage_blocking(const fs::path& root) {
  DirHandle top = open_dir_at(AT_FDCWD, root.c_str());
  if (!top) return fail_errno(errno);
  struct Level {
    DirHandle dir;
    std::string name;  // the folder's own name; empty for the root
  };
  std::vector<Level> stack;
  stack.push_back({std::move(top), {}});
  StorageStats stats;

  while (!stack.empty()) {
    errno = 0;
    const dirent* ent = ::readdir(stack.back().dir.get());
    if (!ent) {
      if (errno != 0) ++stats.skipped;
      stack.pop_back();
      continue;
    }
    const std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    const int dir_fd = ::dirfd(stack.back().dir.get());
    struct stat st {};
    if (::fstatat(dir_fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
      ++stats.skipped;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      ++stats.folders;
      DirHandle child = open_dir_at(dir_fd, ent->d_name);
      if (!child) {
        ++stats.skipped;
        continue;
      }
      stack.push_back({std::move(child), std::string(name)});
      continue;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    add_saturating(stats.bytes, size);
    ++stats.files;
    // stack[1] is the first folder below the root, stack.back() the folder holding the file.
    const std::string_view first = stack.size() > 1 ? std::string_view(stack[1].name) : name;
    const std::string_view second = stack.size() > 2    ? std::string_view(stack[2].name)
                                    : stack.size() == 2 ? name
                                                        : "";
    if (first == ".trash")
      add_saturating(stats.trash_bytes, size);
    else if (first == ".vusk" && second == "media")
      add_saturating(stats.media_bytes, size);
    else if (stack.size() > 1 && stack.back().name == "assets")
      add_saturating(stats.media_bytes, size);
    else if (name == "board.md" && first != ".vusk" && first != "plugins")
      ++stats.spaces;
  }
  return stats;
}

}  // namespace vusk

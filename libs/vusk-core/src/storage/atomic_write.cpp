/*
 * Low-level file writing: random temporary names, exclusive creation of temporary files either by
 * path or relative to a folder descriptor, write_all in fixed steps, and atomic replacement by
 * writing a temporary file and renaming it over the target, with optional data and folder flushes.
 * Workspace writes go through WorkspaceGate, which gives a folder descriptor and a leaf name, and
 * replace_file_at then works relative to that descriptor. TempFile and TempRemoverAt delete the
 * temporary file on every failure path; success disarms them only after the rename, when the
 * temporary name no longer exists.
 */
#include "vusk/storage/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

// 62 characters with six picks give 62^6, about 5.7e10, possible names.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Limits how many names make_temp tries before giving up.
constexpr int kMaxTempNames = 65'536;

// Keeps a pointer to the name, not a copy, so the string must outlive the remover.
struct TempRemoverAt {
  int dir_fd;
  const std::string* name;
  bool armed = true;
  ~TempRemoverAt() {
    if (armed) ::unlinkat(dir_fd, name->c_str(), 0);
  }
};

}  // namespace

std::string random_temp_name(std::string_view prefix) {
  // Each thread seeds its own engine once, so concurrent callers never share generator state.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name(prefix);
  for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[pick(engine)]);
  return name;
}

namespace {

// A new file `prefix` + 6 random characters in the folder: `dir_fd`, or `dir` itself for AT_FDCWD.
std::expected<TempFileAt, IoError> make_temp(int dir_fd, const fs::path& dir, std::string_view prefix,
                                             unsigned mode = 0666) {
  for (int attempt = 0; attempt < kMaxTempNames; ++attempt) {
    std::string candidate = random_temp_name(prefix);
    const fs::path opened = dir_fd == AT_FDCWD ? dir / candidate : fs::path(candidate);
    // O_EXCL with O_NOFOLLOW never opens anything already at the name, link or file; only EEXIST
    // leads to another name.
    unique_fd fd(::openat(dir_fd, opened.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd) return TempFileAt{std::move(fd), std::move(candidate)};
    if (errno == EEXIST) continue;
    IoError e = io_error_from_errno(errno);
    // dir is used only for the message when dir_fd is a real folder descriptor.
    e.description += " at path " + display_path(dir);
    return std::unexpected(std::move(e));
  }
  return std::unexpected(io_error(IoErrorKind::AlreadyExists, "too many temporary files exist"));
}

}  // namespace

std::expected<TempFile, IoError> create_temp_file(const fs::path& dir, std::string_view prefix,
                                                  unsigned mode) {
  auto made = make_temp(AT_FDCWD, dir, prefix, mode);
  if (!made) return std::unexpected(made.error());
  return TempFile{std::move(made->fd), dir / made->name};
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), keep_(std::exchange(other.keep_, true)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The current temporary file is closed and removed before the other one is taken over.
    discard();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    keep_ = std::exchange(other.keep_, true);
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
  close();
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
  // Marking it kept makes a second discard, as from the destructor, do nothing.
  keep_ = true;
}

std::expected<void, IoError> TempFile::write_all(std::span<const std::uint8_t> bytes) {
  return vusk::write_all(fd_.get(), bytes);
}

std::expected<void, IoError> TempFile::sync() {
  if (::fsync(fd_.get()) != 0) return std::unexpected(io_error_from_errno(errno));
  return {};
}

std::expected<std::uint64_t, IoError> TempFile::size() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return std::unexpected(io_error_from_errno(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<TempFileAt, IoError> create_temp_file_at(int dir_fd, const fs::path& shown, std::string_view prefix) {
  return make_temp(dir_fd, shown, prefix);
}

std::expected<void, IoError> sync_folder_at(int dir_fd) {
  // Opening "." relative to the descriptor flushes that folder, so a rename inside it survives a
  // crash.
  unique_fd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error_from_errno(errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(io_error_from_errno(errno));
  return {};
}

std::expected<void, IoError> replace_file_at(int dir_fd, const std::string& name, const fs::path& shown,
                                             std::span<const std::uint8_t> bytes, ReplaceOptions options) {
  auto temp = create_temp_file_at(dir_fd, shown, options.temp_prefix);
  if (!temp) return std::unexpected(temp.error());
  // Declared after temp, so it is destroyed first, while the name it points to still exists.
  TempRemoverAt remover{dir_fd, &temp->name};
  if (auto written = write_all(temp->fd.get(), bytes); !written) return written;
  // The data reaches the disk before the rename, so after a crash the target name never points at
  // unwritten content.
  if (options.flush && ::fdatasync(temp->fd.get()) != 0) return std::unexpected(io_error_from_errno(errno));
  // Both names are in the same folder, so the target is swapped for the new content in one step.
  if (::renameat(dir_fd, temp->name.c_str(), dir_fd, name.c_str()) != 0)
    return std::unexpected(io_error_from_errno(errno));
  // After the rename the temporary name is gone, so there is nothing left to remove.
  remover.armed = false;
  // As replace_file_atomically: a failed folder flush is not a failed write.
  if (options.flush) (void)sync_folder_at(dir_fd);
  return {};
}

// Writes go out in steps of this size: one write of tens of MiB makes the page cache ask for its largest
// runs of memory at once, which here costs ten times the copy itself.
constexpr std::size_t kWriteStep = 256 * 1024;

// Partial writes move the span forward by what the kernel took. A 600 KiB buffer goes out as at
// most 256, 256 and 88 KiB, and more calls are made if the kernel takes less.
std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kWriteStep));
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
  // The temporary file is created in the target's own folder, so the rename stays on one file
  // system.
  auto temp = create_temp_file(dir, options.temp_prefix);
  if (!temp) return std::unexpected(temp.error());
  if (auto written = temp->write_all(bytes); !written) return written;
  if (options.flush && ::fdatasync(temp->fd()) != 0) return std::unexpected(io_error_from_errno(errno));
  if (::rename(temp->path().c_str(), target.c_str()) != 0) return std::unexpected(io_error_from_errno(errno));
  // After the rename the path names the target, so the TempFile must not unlink it.
  temp->keep();
  // The new content is in place; a failed folder flush only weakens durability, so it is not reported as a
  // failed write (the page would then believe the old content is still there).
  if (options.flush) (void)sync_folder(dir);
  return {};
}

WorkspaceResult<void> write_workspace_file_atomic(const fs::path& root, std::string_view path,
                                                  std::span<const std::uint8_t> bytes) {
  auto rel = workspace_relative(path);
  if (!rel) return std::unexpected(rel.error());
  // An empty relative path names the workspace root itself, which cannot be written as a file.
  if (rel->empty()) return std::unexpected(WorkspaceError::invalid_path(std::string(path)));
  auto gate = WorkspaceGate::open(root, true);
  if (!gate) return std::unexpected(gate.error());
  auto placed = gate->place(path, true);
  if (!placed) return std::unexpected(placed.error());
  // The gate gives a folder descriptor and a leaf name, so the write happens relative to that
  // descriptor and not to the full path.
  if (auto replaced = replace_file_at(placed->folder.get(), placed->name, placed->shown, bytes); !replaced)
    return std::unexpected(workspace_error_from_io(replaced.error()));
  return {};
}

WorkspaceResult<void> write_workspace_text(const fs::path& root, std::string_view path,
                                           std::string_view text) {
  // The size cap is checked before anything is touched on disk.
  if (text.size() > kWorkspaceFileCap) return std::unexpected(WorkspaceError::too_large(std::string(path)));
  return write_workspace_file_atomic(root, path, as_bytes_span(text));
}

WorkspaceResult<void> remove_workspace_file(const fs::path& root, std::string_view path) {
  auto gate = WorkspaceGate::open_for(root, path);
  if (!gate) {
    if (gate.error().kind == WorkspaceError::Kind::NotFound) return {};  // no root, no file
    return std::unexpected(gate.error());
  }
  auto placed = gate->place(path, false);
  if (!placed) {
    if (placed.error().kind == WorkspaceError::Kind::NotFound) return {};  // its folder is gone too
    return std::unexpected(placed.error());
  }
  // An empty name means the path names a folder, which is reported as EISDIR.
  if (placed->name.empty()) return std::unexpected(WorkspaceError::of_io(io_error_from_errno(EISDIR)));
  // A file that is already gone counts as removed, so calling this twice gives the same result.
  if (::unlinkat(placed->folder.get(), placed->name.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(WorkspaceError::of_io(io_error_from_errno(errno)));
  return {};
}

}  // namespace vusk

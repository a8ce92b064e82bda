#pragma once
// Whole-file writes that a reader, the agent program or a crash never sees half done: a temporary sibling
// (".vusk-" + 6 letters and digits) is written, flushed and renamed over the target, then the folder flushed.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk {

// Writes `bytes` as the whole content of the workspace file; no size cap. The root itself is refused.
WorkspaceResult<void> write_workspace_file_atomic(const std::filesystem::path& root, std::string_view path,
                                                  std::span<const std::uint8_t> bytes);
// The same for text; TooLarge (nothing written) above 64 MiB.
WorkspaceResult<void> write_workspace_text(const std::filesystem::path& root, std::string_view path,
                                           std::string_view text);
// Deletes one file; a missing file counts as deleted; a folder is not removed (Io).
WorkspaceResult<void> remove_workspace_file(const std::filesystem::path& root, std::string_view path);

// The building blocks, for files outside the workspace (the configuration file) and streamed copies.

// `prefix` + 6 characters drawn uniformly from A-Z, a-z, 0-9.
std::string random_temp_name(std::string_view prefix);

// A temporary file, open for reading and writing; dropping it closes and deletes it unless keep() was called
// (once it has been renamed into place, say).
class TempFile {
 public:
  TempFile(unique_fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  ~TempFile();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // Writes all bytes at the current offset.
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes);
  std::expected<void, IoError> sync();
  std::expected<std::uint64_t, IoError> size() const;
  // Closes the descriptor; the file stays until the holder is dropped (or for good after keep()).
  void close() { fd_.reset(); }
  void keep() { keep_ = true; }

 private:
  void discard();
  unique_fd fd_;
  std::filesystem::path path_;
  bool keep_ = false;
};
// Creates a new file `prefix` + 6 random characters in `dir` with `mode` (less the umask), never opening an
// existing one; after 65,536 names taken, AlreadyExists "too many temporary files exist". Other failures
// name the folder.
std::expected<TempFile, IoError> create_temp_file(const std::filesystem::path& dir, std::string_view prefix,
                                                  unsigned mode = 0666);

struct ReplaceOptions {
  std::string_view temp_prefix = ".vusk-";
  bool flush = true;  // fsync the data before the rename and the folder after it
};
// Replaces (or creates) `target` with `bytes` through a temporary sibling; the temporary file is removed on
// every failure, so the target holds either its old content or the complete new one.
std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes,
                                                     ReplaceOptions options = {});
// The same inside an open folder (a workspace folder placed by the gate): the temporary file is made, renamed
// and removed on failure relative to `dir_fd`, and `shown` names the folder in messages.
struct TempFileAt {
  unique_fd fd;
  std::string name;
};
std::expected<TempFileAt, IoError> create_temp_file_at(int dir_fd, const std::filesystem::path& shown,
                                                       std::string_view prefix);
std::expected<void, IoError> replace_file_at(int dir_fd, const std::string& name,
                                             const std::filesystem::path& shown,
                                             std::span<const std::uint8_t> bytes, ReplaceOptions options = {});
// fsync of an open folder (an O_PATH descriptor is reopened for it).
std::expected<void, IoError> sync_folder_at(int dir_fd);

// Removes what writes cut off by a crash left below the root: regular files named exactly ".vusk-" + 6 of
// [A-Za-z0-9] (and, in the root's `.vusk`, the generation's ".tmp" + 6) whose last change is older than
// `age`. Links are never followed. Answers how many went.
std::uint64_t sweep_orphan_temp_files(const std::filesystem::path& root, std::chrono::seconds age);
// Whether a file name is one of those temporary names.
bool is_own_temp_name(std::string_view name);

// Writes all bytes, repeating interrupted and short writes.
std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes);
// fsync of a folder, so a rename inside it survives a crash.
std::expected<void, IoError> sync_folder(const std::filesystem::path& dir);

inline std::span<const std::uint8_t> as_bytes_span(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vusk

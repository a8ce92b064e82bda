/*
 * Reads workspace files and folders. Each path-taking reader opens a WorkspaceGate for the root
 * and path, asks it for a regular file or a folder, and then works on the descriptor it returns.
 * File contents go through one capped loop, read_opened, which treats the stat size only as a
 * first guess, and the text readers then require well-formed UTF-8. Listings stat each child
 * without following links and sort folders first, then by ICU-lowered name. The descriptor-taking
 * variants repeat these steps for callers that already hold an open folder or file.
 */
#include "vusk/storage/workspace_read.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "../utf8_scan.hpp"
#include "vusk/large_buffer.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "workspace_read_fd.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

// Reads the whole file, never more than the cap plus one byte, into a buffer sized at the reported size.
template <class Buffer>
WorkspaceResult<Buffer> read_opened(const unique_fd& fd, std::uint64_t size, std::string_view path) {
  // Checked first so the buffer below is never more than the cap plus one byte.
  if (size > kWorkspaceFileCap) return std::unexpected(WorkspaceError::too_large(std::string(path)));

  Buffer buffer;
  reserve_large(buffer, static_cast<std::size_t>(size) + 1);
  // One byte past the reported size lets a file that grew since the stat fill the buffer and
  // trigger growth. Example: size 10 gives 11 bytes; ten are read, the next read returns 0, and
  // the buffer is cut back to 10.
  buffer.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == buffer.size()) {
      if (buffer.size() > kWorkspaceFileCap) break;
      // Growth doubles and adds 4096 but stops at cap+1, so the read ends once a full buffer
      // passes the cap and the check below rejects it.
      buffer.resize(std::min<std::size_t>(buffer.size() * 2 + 4096, kWorkspaceFileCap + 1));
    }
    const ssize_t n = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(workspace_error_from_errno(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Reaching cap+1 bytes means the file is over the cap, whatever its stat size said.
  if (filled > kWorkspaceFileCap) return std::unexpected(WorkspaceError::too_large(std::string(path)));
  buffer.resize(filled);
  return buffer;
}

template <class Buffer>
WorkspaceResult<Buffer> read_capped(const fs::path& root, std::string_view path) {
  auto gate = WorkspaceGate::open_for(root, path);
  if (!gate) return std::unexpected(gate.error());
  auto file = gate->open_regular(path);
  if (!file) return std::unexpected(file.error());
  return read_opened<Buffer>(file->fd, static_cast<std::uint64_t>(file->st.st_size), path);
}

}  // namespace

WorkspaceResult<OpenedFile> open_workspace_file(const fs::path& root, std::string_view path) {
  auto gate = WorkspaceGate::open_for(root, path);
  if (!gate) return std::unexpected(gate.error());
  auto file = gate->open_regular(path);
  if (!file) return std::unexpected(file.error());
  // Rejected at open time so a caller can fail before reading; read_opened_bytes checks again on
  // the bytes it actually reads.
  if (static_cast<std::uint64_t>(file->st.st_size) > kWorkspaceFileCap)
    return std::unexpected(WorkspaceError::too_large(std::string(path)));
  return file;
}

WorkspaceResult<std::vector<std::uint8_t>> read_opened_bytes(const OpenedFile& file, std::string_view path) {
  return read_opened<std::vector<std::uint8_t>>(file.fd, static_cast<std::uint64_t>(file.st.st_size), path);
}

std::uint64_t unix_ms_from_timespec(const struct timespec& t) {
  // Times before the epoch clamp to 0. Example: 2 s and 345678901 ns give 2000 + 345 = 2345 ms.
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
}

void to_json(nlohmann::ordered_json& out, const FileStat& stat) {
  out = {{"is_dir", stat.is_dir}, {"size", stat.size}, {"mtime", stat.mtime}};
}

void to_json(nlohmann::ordered_json& out, const ListEntry& entry) {
  out = {{"name", entry.name}, {"is_dir", entry.is_dir}, {"size", entry.size}, {"mtime", entry.mtime}};
}

WorkspaceResult<std::optional<FileStat>> stat_workspace_path(const fs::path& root, std::string_view path) {
  auto gate = WorkspaceGate::open_for(root, path);
  if (!gate) {
    // No root: nothing is there.
    if (gate.error().kind == WorkspaceError::Kind::NotFound) return std::optional<FileStat>{};
    return std::unexpected(gate.error());
  }
  auto found = gate->stat(path);
  if (!found) return std::unexpected(found.error());
  // A path that is absent inside an existing root is also an empty answer, not an error.
  if (!*found) return std::optional<FileStat>{};
  const struct stat& st = **found;
  const bool dir = S_ISDIR(st.st_mode);
  return FileStat{dir, dir ? 0 : static_cast<std::uint64_t>(st.st_size), unix_ms_from_timespec(st.st_mtim)};
}

WorkspaceResult<std::string> text_from_utf8(std::string bytes) {
  // An invalid sequence reports its length and start; a sequence cut off at the end has no length,
  // so only its start is reported.
  if (auto fault = detail::find_utf8_fault(bytes)) {
    std::string description =
        fault->length ? "invalid utf-8 sequence of " + std::to_string(*fault->length) + " bytes from index " +
                            std::to_string(fault->index)
                      : "incomplete utf-8 byte sequence from index " + std::to_string(fault->index);
    return std::unexpected(workspace_error_from_io(invalid_data_error(std::move(description))));
  }
  return bytes;
}

WorkspaceResult<std::string> read_workspace_text(const fs::path& root, std::string_view path) {
  auto bytes = read_capped<std::string>(root, path);
  if (!bytes) return std::unexpected(bytes.error());
  return text_from_utf8(std::move(*bytes));
}

WorkspaceResult<std::vector<std::uint8_t>> read_workspace_bytes(const fs::path& root, std::string_view path) {
  return read_capped<std::vector<std::uint8_t>>(root, path);
}

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  std::string out;
  // Pure ASCII skips ICU: only A to Z change, so the byte length stays the same.
  if (ascii) {
    out.assign(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale gives the same lowering whatever the process locale is.
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

namespace {

std::weak_ordering compare_keys(bool a_dir, std::string_view a_key, bool b_dir, std::string_view b_key) {
  if (a_dir != b_dir) return a_dir ? std::weak_ordering::less : std::weak_ordering::greater;
  const int c = a_key.compare(b_key);  // char_traits<char> compares as unsigned bytes
  if (c < 0) return std::weak_ordering::less;
  if (c > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

}  // namespace

std::weak_ordering compare_list_entries(const ListEntry& a, const ListEntry& b) {
  // Both names are lowered on every call; list_dir_fd instead computes each key once before
  // sorting.
  return compare_keys(a.is_dir, unicode_lower(a.name), b.is_dir, unicode_lower(b.name));
}

WorkspaceResult<std::vector<ListEntry>> list_workspace_dir(const fs::path& root, std::string_view path) {
  auto gate = WorkspaceGate::open_for(root, path);
  if (!gate) return std::unexpected(gate.error());
  auto dir_fd = gate->open_folder(path);
  if (!dir_fd) return std::unexpected(dir_fd.error());
  return list_dir_fd(std::move(*dir_fd));
}

WorkspaceResult<std::vector<ListEntry>> list_dir_fd(unique_fd dir_fd) {
  const int fd = dir_fd.get();
  struct Keyed {
    std::string key;
    ListEntry entry;
  };
  std::vector<Keyed> children;
  int failure = 0;
  auto listed = read_folder_entries(fd, [&](const char* name, unsigned char) {
    // Skipping every name that starts with a dot also drops the "." and ".." entries.
    if (name[0] == '.') return true;
    // Linux enumerations carry no size or time: one lstat per child, never following a link.
    struct stat st {};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return true;  // removed while we listed
      // Returning false asks to end the walk; the errno kept here is reported after
      // read_folder_entries returns, even if the walk itself succeeded.
      failure = errno;
      return false;
    }
    ListEntry entry;
    entry.name = lossy_utf8(name);
    entry.is_dir = S_ISDIR(st.st_mode);
    // Only regular files carry a size; folders, links and every other kind report 0.
    entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    entry.mtime = unix_ms_from_timespec(st.st_mtim);
    // The key is the lowered display name, so invalid bytes sort as the replacement mark.
    std::string key = unicode_lower(entry.name);
    children.push_back({std::move(key), std::move(entry)});
    return true;
  });
  // An error from the walk itself wins over one recorded for a child.
  if (!listed) return std::unexpected(workspace_error_from_errno(listed.error()));
  if (failure != 0) return std::unexpected(workspace_error_from_errno(failure));
  // Stable, so entries with equal keys keep enumeration order. Example: folder "B" and files
  // "a.txt" and "A.md" come out as B, A.md, a.txt, since "a.md" is less than "a.txt" byte by byte.
  std::stable_sort(children.begin(), children.end(), [](const Keyed& a, const Keyed& b) {
    return compare_keys(a.entry.is_dir, a.key, b.entry.is_dir, b.key) < 0;
  });
  std::vector<ListEntry> out;
  out.reserve(children.size());
  for (auto& c : children) out.push_back(std::move(c.entry));
  return out;
}

WorkspaceResult<std::string> read_text_at(int dir_fd, const char* name, std::string_view path) {
  // O_NOFOLLOW refuses a link as the last name, and O_NONBLOCK keeps a FIFO from blocking the
  // open.
  unique_fd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd) return std::unexpected(workspace_error_from_errno(errno));
  struct stat st {};
  // Metadata comes from the descriptor, so the type checks below judge the object that was
  // actually opened.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(workspace_error_from_errno(errno));
  return read_text_opened(fd, st, path);
}

WorkspaceResult<std::string> read_text_opened(const unique_fd& fd, const struct stat& st,
                                              std::string_view path) {
  // A folder gives EISDIR; every other non-regular kind gives a separate not-a-regular-file error.
  if (S_ISDIR(st.st_mode)) return std::unexpected(workspace_error_from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_regular_file());
  auto bytes = read_opened<std::string>(fd, static_cast<std::uint64_t>(st.st_size), path);
  if (!bytes) return std::unexpected(bytes.error());
  return text_from_utf8(std::move(*bytes));
}

}  // namespace vusk

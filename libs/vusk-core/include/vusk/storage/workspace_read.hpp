#pragma once
// The readers every command uses to look at workspace files: metadata, whole files as text or bytes,
// and the listing of one folder. Plain functions without state; safe on any thread.
#include <sys/stat.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/storage/workspace_error.hpp"
#include "vusk/storage/workspace_gate.hpp"

namespace vusk {

// Whole-file reads and text writes stop here: 64 MiB.
inline constexpr std::uint64_t kWorkspaceFileCap = 67'108'864;

struct FileStat {
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // ms since 1970-01-01 UTC, 0 for earlier times
  bool operator==(const FileStat&) const = default;
};
// Both records go to the page with their keys in declaration order.
void to_json(nlohmann::ordered_json& out, const FileStat& stat);

struct ListEntry {
  std::string name;
  bool is_dir = false;  // a symbolic link is never a folder here
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool operator==(const ListEntry&) const = default;
};
void to_json(nlohmann::ordered_json& out, const ListEntry& entry);

// Metadata following links; none when nothing exists at the path.
WorkspaceResult<std::optional<FileStat>> stat_workspace_path(const std::filesystem::path& root,
                                                             std::string_view path);
// The whole file as UTF-8 text (kept as it is: no BOM removal, no line-end change), capped at 64 MiB.
WorkspaceResult<std::string> read_workspace_text(const std::filesystem::path& root, std::string_view path);
// The whole file as bytes, capped at 64 MiB.
WorkspaceResult<std::vector<std::uint8_t>> read_workspace_bytes(const std::filesystem::path& root,
                                                                std::string_view path);
// A workspace file opened for reading whole: a regular file no larger than the cap, refused as
// read_workspace_bytes refuses it.
WorkspaceResult<OpenedFile> open_workspace_file(const std::filesystem::path& root, std::string_view path);
// The bytes of a file opened so, read as read_workspace_bytes reads them (`path` names it in errors).
WorkspaceResult<std::vector<std::uint8_t>> read_opened_bytes(const OpenedFile& file, std::string_view path);
// The folder's children without dot-names, folders first, then by Unicode lower-case name (stable).
WorkspaceResult<std::vector<ListEntry>> list_workspace_dir(const std::filesystem::path& root,
                                                           std::string_view path);

// The listing's order: folders first, then lower-cased names as UTF-8 bytes; equal keys compare equal.
std::weak_ordering compare_list_entries(const ListEntry& a, const ListEntry& b);
// Full Unicode lower-casing (ICU, root locale) of UTF-8 text.
std::string unicode_lower(std::string_view text);

// The bytes as text, or Io(invalid data): "invalid utf-8 sequence of N bytes from index I" /
// "incomplete utf-8 byte sequence from index I".
WorkspaceResult<std::string> text_from_utf8(std::string bytes);

// Milliseconds since 1970 for a file time; 0 for anything earlier.
std::uint64_t unix_ms_from_timespec(const struct timespec& t);

}  // namespace vusk

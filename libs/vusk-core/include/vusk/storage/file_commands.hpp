#pragma once
// The blocking work of the workspace file commands: each takes its own copies of the root and the page's
// texts, and fails with the WorkspaceError whose display text the page receives. The locked ones
// (write text, trash, purge, remove, rename) hold the workspace write lock from their first step to their
// end.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "vusk/storage/workspace_error.hpp"

namespace vusk {

inline constexpr const char* kContentChangedSentence =
    "O conteúdo mudou em disco. Sua edição continua aberta.";

// Locked: refuses (Io, kContentChangedSentence) when `previous` is given and the file's text differs from it.
WorkspaceResult<void> fs_write_text_blocking(const std::filesystem::path& root, const std::string& path,
                                             const std::string& content,
                                             const std::optional<std::string>& previous);
// Unlocked: `data` trimmed of white space and decoded strictly; Base64 error with the decoder's description.
WorkspaceResult<void> fs_write_b64_blocking(const std::filesystem::path& root, const std::string& path,
                                            const std::string& data);
WorkspaceResult<std::string> fs_read_b64_blocking(const std::filesystem::path& root, const std::string& path);
// Unlocked: the folder and all missing parents; an existing folder is fine.
WorkspaceResult<void> fs_mkdir_blocking(const std::filesystem::path& root, const std::string& path);
// Unlocked, in place: appends to the file (created when missing), never following a link at the last name.
WorkspaceResult<void> fs_append_text_blocking(const std::filesystem::path& root, const std::string& path,
                                              const std::string& content);

// Locked: moves the path into `.trash` as "<seconds>-<name>" (or "<seconds>-<n>-<name>") and answers
// ".trash/<entry>"; never replaces an entry that appeared meanwhile.
WorkspaceResult<std::string> fs_trash_blocking(const std::filesystem::path& root, const std::string& path);
// Locked: deletes one direct entry of `.trash` for good (a folder with all below it, links not followed).
WorkspaceResult<void> fs_purge_trash_blocking(const std::filesystem::path& root, const std::string& path);
// Locked: deletes one file; a missing file is success.
WorkspaceResult<void> fs_remove_file_blocking(const std::filesystem::path& root, const std::string& path);
// Locked: moves a file or folder; never replaces what exists at `to` ("caminho inválido: já existe: <to>").
WorkspaceResult<void> fs_rename_blocking(const std::filesystem::path& root, const std::string& from,
                                         const std::string& to);
// Unlocked: streams one file into a temporary sibling of `to` and moves it over `to`.
WorkspaceResult<void> fs_copy_file_blocking(const std::filesystem::path& root, const std::string& from,
                                            const std::string& to);

struct StorageStats {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t spaces = 0;
  std::uint64_t media_bytes = 0;
  std::uint64_t trash_bytes = 0;
  std::uint64_t skipped = 0;
  bool operator==(const StorageStats&) const = default;
};
// Keys in declaration order.
void to_json(nlohmann::ordered_json& out, const StorageStats& stats);

// One pass over the workspace with an explicit stack of open folders; links are counted as skipped and
// never followed.
WorkspaceResult<StorageStats> workspace_storage_blocking(const std::filesystem::path& root);

}  // namespace vusk

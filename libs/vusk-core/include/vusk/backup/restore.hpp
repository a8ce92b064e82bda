#pragma once
// Restoring a ZIP backup into a new workspace folder: every entry is checked (names, links, repeats, sizes)
// and unpacked into a hidden scratch folder that becomes the restored folder only when all of it is there.
#include <expected>
#include <filesystem>
#include <string>

namespace vusk::backup {

// The restore's parent folder in canonical form; refused inside the open workspace.
std::expected<std::filesystem::path, std::string> restore_parent_folder(const std::filesystem::path& chosen,
                                                                        const std::filesystem::path& root);

// Unpacks a ZIP backup into a new "brask-restaurado-..." folder of `parent`, checking every entry first;
// nothing is left in `parent` on failure.
std::expected<std::filesystem::path, std::string> restore_workspace_package(const std::filesystem::path& archive,
                                                                            const std::filesystem::path& parent);

// Nothing when workspace.md and board.md are regular files directly in the folder.
std::expected<void, std::string> has_workspace_root_files(const std::filesystem::path& folder);

}  // namespace vusk::backup

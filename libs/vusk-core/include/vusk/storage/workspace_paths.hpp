#pragma once
// Turning a workspace-relative path from the page into a file-system path that lies inside the workspace.
#include <filesystem>
#include <string>
#include <string_view>

#include "vusk/storage/workspace_error.hpp"

namespace vusk {

// Root plus the path's names, judged now by the gate (workspace_gate.hpp). Refuses (InvalidPath with the
// caller's text) NUL, a leading separator, "..", a name with ':' and anything that reaches outside the root
// through a symbolic link, existing or dangling. `\` is read as `/`; "", "." and empty pieces are the root.
// The answer is the joined path, for naming a place only: files are opened through the gate, never by it.
WorkspaceResult<std::filesystem::path> resolve_workspace_path(const std::filesystem::path& root,
                                                              std::string_view path);

// True when `path` lies at or below `root`, compared name by name, exactly.
bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& root);
// True when both name the same place, name by name (doubled and trailing separators make no difference).
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The path's text for showing to the user and handing to other programs; invalid UTF-8 becomes U+FFFD.
std::string display_path(const std::filesystem::path& path);
// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vusk

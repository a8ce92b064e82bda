#pragma once
// Which folder may be the workspace: the default folder, the authorisation of folders the page asks to open,
// the creation of the opened folder and the name rule for new workspace folders.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vusk/storage/workspace_error.hpp"

namespace vusk {

// `base`/"Brask Loft" when anything exists there, else an existing folder "Bras Loft" or "Vusk" in `base`,
// else `base`/"Brask Loft" (not created). `base` is the Documents folder, or the home folder without one.
std::filesystem::path default_workspace_path(const std::filesystem::path& base);

struct WorkspaceCandidates {
  std::filesystem::path default_path;           // plain form, may not exist
  std::optional<std::filesystem::path> picked;  // chosen in the folder dialog since start
  std::string config_text;                      // config.md as read_app_config gives it
};

// The folder to open for the page's `path`: the default path unchanged, or a known folder's canonical path;
// else "Selecione esta pasta no seletor de workspaces do aplicativo." (unknown, relative, line break),
// "O caminho do workspace mudou. Selecione novamente no seletor de pastas." (not canonical), or the
// system's sentence when a known folder cannot be canonicalised.
std::expected<std::filesystem::path, std::string> authorize_workspace(std::string_view path,
                                                                      const WorkspaceCandidates& known);

// Creates the folder with all missing parents and answers its canonical path.
WorkspaceResult<std::filesystem::path> create_workspace_dir(const std::filesystem::path& path);

// The name rule for a new workspace folder: 1 to 120 characters, no surrounding white space, no final '.',
// none of < > : " / \ | ? * and no control character.
bool is_valid_workspace_name(std::string_view name);

// The last name of the path, or "workspace" for a path without one ("/").
std::string workspace_name(const std::filesystem::path& root);

// The system's message + " (os error N)" for a failed canonicalisation or creation of a folder.
std::expected<std::filesystem::path, std::string> canonical_folder(const std::filesystem::path& path);

}  // namespace vusk

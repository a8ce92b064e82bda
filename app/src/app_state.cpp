/*
 * Copies the open workspace root out from under its lock, which is held only for that copy.
 */
#include "app_state.hpp"

namespace vusk {

std::expected<std::filesystem::path, std::string> current_workspace_root(AppState& state) {
  auto root = state.workspace_root.lock();
  if (!root) return std::unexpected(std::string(kStateLocked));
  if (!root.value()->has_value()) return std::unexpected(std::string(kNoWorkspaceOpen));
  return **root.value();
}

}  // namespace vusk

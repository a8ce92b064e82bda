#pragma once
// The application state every command may reach, registered once at start for the life of the process.
// Each field changes only through its own atomic flag or lock; the path locks are held just long enough to
// copy a path out or put a new one in (fs_mkdir, fs_append_text and list_media keep the root lock during
// their short file work on the main thread). A lock whose holder failed while holding it stays unusable
// (see guarded.hpp); each command that meets it answers its own sentence.
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "guarded.hpp"
#include "vusk/storage/workspace_gate.hpp"

namespace vusk {

struct AppState {
  // Set while a backup or restore runs; shared with the job that clears it.
  std::shared_ptr<std::atomic<bool>> backup_running = std::make_shared<std::atomic<bool>>(false);
  // The open workspace's canonical folder; none until the first ws_open, never cleared afterwards.
  Guarded<std::optional<std::filesystem::path>> workspace_root;
  // That folder held open since ws_open, so that commands reach it, not whatever its path names later.
  Guarded<std::shared_ptr<const HeldWorkspaceRoot>> held_root;
  // The last folder chosen through choose_workspace or made by a restore since the process started.
  Guarded<std::optional<std::filesystem::path>> picked_workspace;
  // Held while the backup settings file is read or rewritten.
  Guarded<std::monostate> backup_lock;
};

inline constexpr const char* kNoWorkspaceOpen = "nenhum workspace aberto";
inline constexpr const char* kStateLocked = "estado bloqueado";
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A copy of the open workspace's root, the lock released at once: "estado bloqueado" when the lock is
// unusable, "nenhum workspace aberto" before the first ws_open.
std::expected<std::filesystem::path, std::string> current_workspace_root(AppState& state);

}  // namespace vusk

#pragma once
// The workspace write lock, shared with the agent program (brask-loft-mcp).
//
// Contract with the agent program: the lock is an exclusive `flock(LOCK_EX | LOCK_NB)` on an open file
// description of `<workspace>/.vusk/mcp.lock` (file and folder created when missing, never truncated, its
// content never read or written). Every open of the file is its own holder, so two commands of one process
// exclude each other exactly as two processes do. Whoever changes pages takes it, then writes a fresh
// `.vusk/mutation-generation` (16 random bytes via a temporary file), and closes the file when the change is
// complete; the kernel releases it if the process dies. A busy lock is tried 40 times, 25 ms apart.
#include <filesystem>

#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk {

inline constexpr const char* kWorkspaceBusySentence =
    "O workspace está ocupado com outra gravação. Tente novamente.";

// The held lock: the open lock file. Released when this is destroyed (or release() is called).
class WorkspaceWriteLock {
 public:
  WorkspaceWriteLock() = default;
  explicit WorkspaceWriteLock(unique_fd fd) : fd_(std::move(fd)) {}
  WorkspaceWriteLock(WorkspaceWriteLock&&) noexcept = default;
  WorkspaceWriteLock& operator=(WorkspaceWriteLock&&) noexcept = default;

  bool held() const { return static_cast<bool>(fd_); }
  void release() { fd_.reset(); }

 private:
  unique_fd fd_;
};

// Takes the lock: 40 tries 25 ms apart while another holder has it, then Io(would-block) with
// kWorkspaceBusySentence ("erro de E/S: O workspace está ocupado..."). Not re-entrant.
WorkspaceResult<WorkspaceWriteLock> lock_workspace_for_write(const std::filesystem::path& root);

// Takes the lock and writes a fresh mutation generation; on failure no lock is held. Every command that
// changes pages calls this first and keeps the answer until its last file operation has finished.
WorkspaceResult<WorkspaceWriteLock> begin_workspace_mutation(const std::filesystem::path& root);

}  // namespace vusk

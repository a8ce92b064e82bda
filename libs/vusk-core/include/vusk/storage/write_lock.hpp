#pragma once
// The workspace write lock, shared with the agent program (brask-loft-mcp).
//
// Contract with the agent program: the lock is an exclusive `flock(LOCK_EX | LOCK_NB)` on an open file
// description of `<workspace>/.vusk/mcp.lock` (file and folder created when missing, never truncated, its
// content never read or written). Every open of the file is its own holder, so two commands of one process
// exclude each other exactly as two processes do. Whoever changes pages takes it, then writes a fresh
// `.vusk/mutation-generation` (16 random bytes via a temporary file), and closes the file when the change is
// complete; the kernel releases it if the process dies. A busy lock is tried 40 times, 25 ms apart.
// Holders of one process also queue for the file among themselves, so one that lets go hands the lock to the
// next at once instead of after a pause; the whole wait keeps the same one-second bound.
#include <sys/types.h>

#include <filesystem>
#include <utility>

#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk {

inline constexpr const char* kWorkspaceBusySentence =
    "O workspace está ocupado com outra gravação. Tente novamente.";

// The held lock: the open lock file and this process's turn on it. Released when this is destroyed (or
// release() is called).
class WorkspaceWriteLock {
 public:
  // The lock file's identity: the key of the queue of this process's holders.
  struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const FileId&) const = default;
  };

  WorkspaceWriteLock() = default;
  WorkspaceWriteLock(unique_fd fd, FileId file) : fd_(std::move(fd)), file_(file) {}
  WorkspaceWriteLock(WorkspaceWriteLock&& other) noexcept
      : fd_(std::move(other.fd_)), file_(other.file_) {}
  WorkspaceWriteLock& operator=(WorkspaceWriteLock&& other) noexcept {
    if (this != &other) {
      release();
      fd_ = std::move(other.fd_);
      file_ = other.file_;
    }
    return *this;
  }
  ~WorkspaceWriteLock() { release(); }

  bool held() const { return static_cast<bool>(fd_); }
  void release();

 private:
  unique_fd fd_;
  FileId file_;
};

// Takes the lock: 40 tries 25 ms apart while another holder has it, then Io(would-block) with
// kWorkspaceBusySentence ("erro de E/S: O workspace está ocupado..."). Not re-entrant.
WorkspaceResult<WorkspaceWriteLock> lock_workspace_for_write(const std::filesystem::path& root);

// Takes the lock and writes a fresh mutation generation; on failure no lock is held. Every command that
// changes pages calls this first and keeps the answer until its last file operation has finished.
WorkspaceResult<WorkspaceWriteLock> begin_workspace_mutation(const std::filesystem::path& root);

}  // namespace vusk

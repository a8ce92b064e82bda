#include "vusk/storage/write_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "vusk/storage/mutation_generation.hpp"
#include "vusk/storage/workspace_gate.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {
constexpr int kLockAttempts = 40;
constexpr auto kLockPause = std::chrono::milliseconds(25);
}  // namespace

WorkspaceResult<WorkspaceWriteLock> lock_workspace_for_write(const fs::path& root) {
  auto gate = WorkspaceGate::open(root, true);
  if (!gate) return std::unexpected(gate.error());
  if (auto made = gate->make_folders(".vusk"); !made) return std::unexpected(made.error());
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  auto opened = gate->open(".vusk/mcp.lock", O_RDWR | O_CREAT | O_NONBLOCK, 0666);
  if (!opened) return std::unexpected(opened.error());
  unique_fd fd = std::move(*opened);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return WorkspaceWriteLock(std::move(fd));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(workspace_error_from_errno(errno));
    std::this_thread::sleep_for(kLockPause);
  }
  return std::unexpected(WorkspaceError::of_io(io_error(IoErrorKind::WouldBlock, kWorkspaceBusySentence)));
}

WorkspaceResult<WorkspaceWriteLock> begin_workspace_mutation(const fs::path& root) {
  auto lock = lock_workspace_for_write(root);
  if (!lock) return lock;
  if (auto written = write_mutation_generation(root); !written) return std::unexpected(written.error());
  return lock;
}

}  // namespace vusk

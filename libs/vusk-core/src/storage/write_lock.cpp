#include "vusk/storage/write_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "vusk/storage/mutation_generation.hpp"
#include "vusk/storage/workspace_gate.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {
constexpr int kLockAttempts = 40;
constexpr auto kLockPause = std::chrono::milliseconds(25);

// The lock files this process's holders have their turn on; the others wait here for a turn.
struct Turns {
  std::mutex mutex;
  std::condition_variable freed;
  std::set<WorkspaceWriteLock::FileId> taken;
};

Turns& turns() {
  static Turns* shared = new Turns;  // outlives every holder, also those of detached threads
  return *shared;
}

WorkspaceError busy() {
  return WorkspaceError::of_io(io_error(IoErrorKind::WouldBlock, kWorkspaceBusySentence));
}

void end_turn(WorkspaceWriteLock::FileId file) {
  Turns& t = turns();
  {
    std::lock_guard lock(t.mutex);
    t.taken.erase(file);
  }
  t.freed.notify_all();
}
}  // namespace

void WorkspaceWriteLock::release() {
  if (!fd_) return;
  fd_.reset();  // the file first, so the next holder finds it free
  end_turn(file_);
}

WorkspaceResult<WorkspaceWriteLock> lock_workspace_for_write(const fs::path& root) {
  auto gate = WorkspaceGate::open(root, true);
  if (!gate) return std::unexpected(gate.error());
  if (auto made = gate->make_folders(".vusk"); !made) return std::unexpected(made.error());
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  auto opened = gate->open(".vusk/mcp.lock", O_RDWR | O_CREAT | O_NONBLOCK, 0666);
  if (!opened) return std::unexpected(opened.error());
  unique_fd fd = std::move(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(workspace_error_from_errno(errno));
  const WorkspaceWriteLock::FileId file{st.st_dev, st.st_ino};

  const auto deadline = std::chrono::steady_clock::now() + kLockAttempts * kLockPause;
  {
    Turns& t = turns();
    std::unique_lock lock(t.mutex);
    if (!t.freed.wait_until(lock, deadline, [&] { return !t.taken.contains(file); })) return std::unexpected(busy());
    t.taken.insert(file);
  }
  // Another process may hold it: tried 25 ms apart within what is left of the bound.
  int error = 0;
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return WorkspaceWriteLock(std::move(fd), file);
    error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || attempt + 1 >= kLockAttempts ||
        std::chrono::steady_clock::now() + kLockPause > deadline)
      break;
    std::this_thread::sleep_for(kLockPause);
  }
  end_turn(file);
  return std::unexpected(error == EWOULDBLOCK ? busy() : workspace_error_from_errno(error));
}

WorkspaceResult<WorkspaceWriteLock> begin_workspace_mutation(const fs::path& root) {
  auto lock = lock_workspace_for_write(root);
  if (!lock) return lock;
  if (auto written = write_mutation_generation(root); !written) return std::unexpected(written.error());
  return lock;
}

}  // namespace vusk

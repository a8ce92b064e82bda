#include "vusk/storage/mutation_generation.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/unique_fd.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

bool fill_random(MutationGeneration& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

// Overwrites an existing 16-byte regular file at the name; false when there is none (or it is anything else),
// so that the caller makes it whole through a temporary file.
bool rewrite_in_place(int dir_fd, const std::string& name, const MutationGeneration& bytes) {
  unique_fd fd(::openat(dir_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(bytes.size()) ||
      st.st_nlink != 1)
    return false;
  for (;;) {
    const ssize_t n = ::pwrite(fd.get(), bytes.data(), bytes.size(), 0);
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

WorkspaceResult<void> write_mutation_generation(const fs::path& root) {
  auto gate = WorkspaceGate::open(root, true);
  if (!gate) return std::unexpected(gate.error());
  auto target = gate->place(".vusk/mutation-generation", true);
  if (!target) return std::unexpected(target.error());
  MutationGeneration bytes{};
  if (!fill_random(bytes))
    return std::unexpected(WorkspaceError::of_io(
        io_error(IoErrorKind::Other, "Falha ao identificar a alteração do workspace.")));
  // Rewritten in place when it is already there: its 16 bytes need no new block, so a change that frees
  // space still works (and still changes the generation) on a full disk. Its readers take the write lock
  // before reading, so none sees the bytes half-written; a kill between the bytes still leaves a new value.
  if (rewrite_in_place(target->folder.get(), target->name, bytes)) return {};
  // Not flushed: its readers compare generations within one run, and a flush here would double the cost of
  // every locked change. The rename still makes each reader see a whole old or whole new value.
  if (auto replaced = replace_file_at(target->folder.get(), target->name, target->shown, bytes,
                                     {.temp_prefix = ".tmp", .flush = false});
      !replaced)
    return std::unexpected(workspace_error_from_io(replaced.error()));
  return {};
}

WorkspaceResult<std::optional<MutationGeneration>> read_mutation_generation(const fs::path& root) {
  auto bytes = read_workspace_bytes(root, ".vusk/mutation-generation");
  if (!bytes) {
    if (bytes.error().kind == WorkspaceError::Kind::NotFound) return std::optional<MutationGeneration>{};
    return std::unexpected(bytes.error());
  }
  if (bytes->size() != MutationGeneration{}.size()) return std::optional<MutationGeneration>{};
  MutationGeneration out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return std::optional<MutationGeneration>{out};
}

}  // namespace vusk

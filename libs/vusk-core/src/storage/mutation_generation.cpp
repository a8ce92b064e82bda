#include "vusk/storage/mutation_generation.hpp"

#include <sys/random.h>

#include <cerrno>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_read.hpp"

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

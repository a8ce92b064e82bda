#pragma once
// `.vusk/mutation-generation`: 16 fresh random bytes written at the start of every locked change, so that
// anyone who read it earlier (a backup snapshot, the agent program) can tell the workspace changed since.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "vusk/storage/workspace_error.hpp"

namespace vusk {

using MutationGeneration = std::array<std::uint8_t, 16>;

// Draws 16 bytes from the system's random source and writes them over the file's own 16 bytes (so that it
// needs no space on a full disk); a missing or malformed file is replaced through a `.tmp` + 6 characters
// temporary file in `.vusk`. Call only while holding the workspace write lock (begin_workspace_mutation
// does). No random bytes: Io "Falha ao identificar a alteração do workspace.".
WorkspaceResult<void> write_mutation_generation(const std::filesystem::path& root);

// The current generation; none when the file is missing or not 16 bytes long.
WorkspaceResult<std::optional<MutationGeneration>> read_mutation_generation(
    const std::filesystem::path& root);

}  // namespace vusk

#pragma once
// Removing stored media that nothing in the workspace names any more.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vusk/storage/workspace_error.hpp"

namespace vusk {

// Deletes the candidates (and, transitively, the media named inside candidate .json media) that no Markdown
// file of the workspace, no `retained` text and no live .json medium names; gives how many files went.
// Markdown sources: every *.md (any case) of the tree except below .git and .vusk, plus .vusk/scratchpad;
// links are never followed. The tree is read without the write lock; the deletions run under it, after the
// Markdown files that changed meanwhile have been read again, so a page saved during the walk is honoured.
WorkspaceResult<std::uint64_t> collect_media(const std::filesystem::path& root,
                                             const std::vector<std::string>& candidates,
                                             const std::vector<std::string>& retained);

}  // namespace vusk

// Command bodies: block search and page links (the pattern is in command_bodies.hpp).
#include <algorithm>

#include "commands/command_bodies.hpp"
#include "vusk/block_search.hpp"

namespace vusk::commands {

namespace {

// The blocking work's own failure or the storage core's error, as the page's sentence.
template <class T>
Answer search_answer(std::expected<WorkspaceResult<T>, std::string> outcome) {
  if (!outcome) return error_answer(std::move(outcome.error()));
  if (!*outcome) return error_answer(fmt_workspace_error(outcome->error()));
  return json_answer(nlohmann::ordered_json(std::move(**outcome)));
}

}  // namespace

// The work is named before it is awaited: GCC 12 destroys a capturing lambda written inside the co_await
// expression twice.
Task fs_search(const CommandContext& ctx, std::string query, std::uint64_t limit,
               std::optional<SearchOptions> options) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  const std::size_t capped = static_cast<std::size_t>(std::min<std::uint64_t>(limit, kSearchHitCap));
  auto work = [root = *root, query = std::move(query), capped, options = options.value_or(SearchOptions{})] {
    return search_workspace(root, query, capped, options, false);
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return search_answer(std::move(outcome));
}

Task fs_link_sources(const CommandContext& ctx) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  auto work = [root = *root]() -> WorkspaceResult<std::vector<std::string>> {
    auto hits = search_workspace(root, "[[", kNoSearchLimit, SearchOptions{}, true);
    if (!hits) return std::unexpected(hits.error());
    std::vector<std::string> paths;
    paths.reserve(hits->size());
    for (auto& hit : *hits) paths.push_back(std::move(hit.path));
    return paths;
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return search_answer(std::move(outcome));
}

}  // namespace vusk::commands

// Command bodies: the workspace graph (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "vusk/graph/graph.hpp"

namespace vusk::commands {

namespace {

// The graph as the page receives it: its own text, so the keys keep their order and the numbers their
// shortest form.
WorkspaceResult<Answer> workspace_graph_blocking(const std::filesystem::path& root, const Strings& current,
                                                 const GraphOptions& options) {
  auto graph = build_workspace_graph(root, current, options);
  if (!graph) return std::unexpected(graph.error());
  return Answer::of_json_text(graph_json(*graph));
}

}  // namespace

// The work is named before it is awaited: GCC 12 destroys a capturing lambda written inside the co_await
// expression twice.
Task workspace_graph(const CommandContext& ctx, Strings current, GraphOptions options) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  auto work = [root = *root, current = std::move(current), options] {
    return workspace_graph_blocking(root, current, options);
  };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return error_answer(std::move(outcome.error()));
  co_return answer_of(std::move(*outcome));
}

}  // namespace vusk::commands

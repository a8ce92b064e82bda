// Command bodies: agent access (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "vusk/mcp_access.hpp"

namespace vusk::commands {

Answer mcp_configuration(const CommandContext& ctx) { return not_yet_available(ctx); }

Task mcp_workspace_access(const CommandContext& ctx) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  auto job = [root = std::move(*root)] { return read_mcp_access(root); };
  auto done = co_await run_blocking(std::move(job));
  if (!done) co_return error_answer(done.error());
  co_return answer_of(std::move(*done));
}

Task set_mcp_workspace_access(const CommandContext& ctx, bool allowed) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  auto job = [root = std::move(*root), allowed] { return write_mcp_access(root, allowed); };
  auto done = co_await run_blocking(std::move(job));
  if (!done) co_return error_answer(done.error());
  co_return answer_of(std::move(*done));
}

Task mcp_activity(const CommandContext& ctx, std::optional<std::string> /*previous*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

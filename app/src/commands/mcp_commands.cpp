// Command bodies: agent access (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "vusk/mcp_access.hpp"
#include "vusk/mcp_activity.hpp"

namespace vusk::commands {

// Answered on the main thread: one small read of the access file and a few probes for the program.
Answer mcp_configuration(const CommandContext& ctx) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  return answer_of(mcp_client_config(*root, running_executable_path));
}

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

Task mcp_activity(const CommandContext& ctx, std::optional<std::string> previous) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  auto job = [root = std::move(*root), previous = std::move(previous)] {
    return read_mcp_activity(root, previous, unix_now_ms());
  };
  auto done = co_await run_blocking(std::move(job));
  if (!done) co_return error_answer(done.error());
  if (!*done) co_return null_answer();  // the cursor did not move since `previous`
  co_return json_answer(std::move(**done));
}

}  // namespace vusk::commands

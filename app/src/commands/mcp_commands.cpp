// Command bodies: agent access (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Answer mcp_configuration(const CommandContext& ctx) { return not_yet_available(ctx); }

Task mcp_workspace_access(const CommandContext& ctx) { co_return not_yet_available(ctx); }

Task set_mcp_workspace_access(const CommandContext& ctx, bool /*allowed*/) { co_return not_yet_available(ctx); }

Task mcp_activity(const CommandContext& ctx, std::optional<std::string> /*previous*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

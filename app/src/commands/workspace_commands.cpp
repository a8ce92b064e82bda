// Command bodies: choosing, opening and remembering workspaces (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Answer ws_open(const CommandContext& ctx, std::string /*path*/) { return not_yet_available(ctx); }

Answer default_workspace(const CommandContext& ctx) { return not_yet_available(ctx); }

Answer config_read(const CommandContext& ctx) { return not_yet_available(ctx); }

Answer remember_workspace(const CommandContext& ctx, std::string /*path*/) { return not_yet_available(ctx); }

Task choose_workspace(const CommandContext& ctx, std::optional<std::string> /*name*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

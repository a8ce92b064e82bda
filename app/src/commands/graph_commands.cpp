// Command bodies: the workspace graph (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Task workspace_graph(const CommandContext& ctx, Strings /*current*/, GraphOptions /*options*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

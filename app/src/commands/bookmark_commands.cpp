// Command bodies: bookmark previews (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Task bookmark_fetch(const CommandContext& ctx, std::string /*url*/, std::optional<bool> /*icon_only*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

// Command bodies: backup and restore (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Answer backup_settings(const CommandContext& ctx) { return not_yet_available(ctx); }

Answer backup_remove_destination(const CommandContext& ctx, std::string /*path*/) { return not_yet_available(ctx); }

Task backup_add_destination(const CommandContext& ctx) { co_return not_yet_available(ctx); }

Task backup_run(const CommandContext& ctx, bool /*local*/, std::optional<CloudRequest> /*cloud*/) { co_return not_yet_available(ctx); }

Task backup_restore(const CommandContext& ctx, std::optional<CloudRequest> /*cloud*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

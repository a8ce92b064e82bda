// Command bodies: workspace files (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Answer fs_mkdir(const CommandContext& ctx, std::string /*path*/) { return not_yet_available(ctx); }

Answer fs_append_text(const CommandContext& ctx, std::string /*path*/, std::string /*content*/) { return not_yet_available(ctx); }

Task fs_read_text(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task fs_write_text(const CommandContext& ctx, std::string /*path*/, std::string /*content*/, std::optional<std::string> /*previous*/) { co_return not_yet_available(ctx); }

Task fs_read_b64(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task fs_write_b64(const CommandContext& ctx, std::string /*path*/, std::string /*data*/) { co_return not_yet_available(ctx); }

Task fs_list(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task fs_stat(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task workspace_storage(const CommandContext& ctx) { co_return not_yet_available(ctx); }

Task write_tab_session(const CommandContext& ctx, std::string /*content*/) { co_return not_yet_available(ctx); }

Task fs_trash(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task fs_purge_trash(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task fs_remove_file(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task fs_rename(const CommandContext& ctx, std::string /*from*/, std::string /*to*/) { co_return not_yet_available(ctx); }

Task fs_copy_file(const CommandContext& ctx, std::string /*from*/, std::string /*to*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

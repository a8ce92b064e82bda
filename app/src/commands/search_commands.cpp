// Command bodies: block search and page links (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Task fs_search(const CommandContext& ctx, std::string /*query*/, std::uint64_t /*limit*/, std::optional<SearchOptions> /*options*/) { co_return not_yet_available(ctx); }

Task fs_link_sources(const CommandContext& ctx) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

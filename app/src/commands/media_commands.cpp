// Command bodies: the media store (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Answer list_media(const CommandContext& ctx) { return not_yet_available(ctx); }

Task fs_read_image(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task read_audio(const CommandContext& ctx, std::string /*reference*/) { co_return not_yet_available(ctx); }

Task media_poster(const CommandContext& ctx, std::string /*path*/) { co_return not_yet_available(ctx); }

Task put_media(const CommandContext& ctx, RawBody /*body*/) { co_return not_yet_available(ctx); }

Task collect_media(const CommandContext& ctx, Strings /*candidates*/, Strings /*retained*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

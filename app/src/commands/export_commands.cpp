// Command bodies: page export, clipboard, screen colour (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Task save_page_zip(const CommandContext& ctx, std::string /*name*/, std::vector<ExportEntry> /*entries*/) { co_return not_yet_available(ctx); }

Task save_page_image(const CommandContext& ctx, RawBody /*body*/) { co_return not_yet_available(ctx); }

Task copy_image_to_clipboard(const CommandContext& ctx, RawBody /*body*/) { co_return not_yet_available(ctx); }

Task sample_canvas_color(const CommandContext& ctx) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

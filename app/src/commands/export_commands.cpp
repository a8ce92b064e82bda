// Command bodies: page export, clipboard, screen colour (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Task save_page_zip(const CommandContext& ctx, std::string /*name*/, std::vector<ExportEntry> /*entries*/) { co_return not_yet_available(ctx); }

Task save_page_image(const CommandContext& ctx, RawBody /*body*/) { co_return not_yet_available(ctx); }

Task copy_image_to_clipboard(const CommandContext& ctx, RawBody /*body*/) { co_return not_yet_available(ctx); }

// The pixel under the pointer, only while it lies over this program's own active window; null otherwise.
Task sample_canvas_color(const CommandContext& ctx) {
  auto job = [&handle = ctx.handle(), window = ctx.window()] { return handle.sample_screen_colour(window); };
  auto sampled = co_await run_blocking(std::move(job));
  if (!sampled) co_return error_answer(sampled.error());
  if (!*sampled) co_return null_answer();
  co_return json_answer(**sampled);
}

}  // namespace vusk::commands

// Command bodies: bookmark previews (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "vusk/bookmark/bookmark_preview.hpp"

namespace vusk::commands {

namespace {

// The blocking work: one preview agent per call, no workspace and no shared state.
std::expected<nlohmann::ordered_json, std::string> bookmark_fetch_blocking(const std::string& url,
                                                                           bool icon_only) {
  auto preview = fetch_bookmark_preview(url, icon_only);
  if (!preview) return std::unexpected(preview.error());
  return preview_to_json(*preview);
}

}  // namespace

Task bookmark_fetch(const CommandContext&, std::string url, std::optional<bool> icon_only) {
  auto work = [url = std::move(url), icon_only = icon_only.value_or(false)] {
    return bookmark_fetch_blocking(url, icon_only);
  };
  auto outcome = co_await run_network(std::move(work));
  if (!outcome) co_return error_answer(std::move(outcome.error()));
  co_return answer_of(std::move(*outcome));
}

}  // namespace vusk::commands

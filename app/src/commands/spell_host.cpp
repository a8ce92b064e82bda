/*
 * Builds the spell service's host: events go through the app handle, jobs go to the shared
 * blocking pool, and the handle's config folder is copied in.
 */
#include "commands/spell_host.hpp"

#include <asio/post.hpp>

#include "command_runtime.hpp"

namespace vusk {

spell::SpellHost spell_host(AppHandle& handle) {
  spell::SpellHost host;
  host.emit = [&handle](const std::string& event, const nlohmann::ordered_json& payload) {
    handle.emit(event, payload);
  };
  host.run_blocking = [](std::function<void()> job) {
    // Posting returns at once, and the job runs later on a pool thread.
    asio::post(CommandRuntime::shared().blocking_pool(), std::move(job));
  };
  host.config_dir = handle.app_config_dir();
  return host;
}

}  // namespace vusk

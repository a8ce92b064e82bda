// Command bodies: alarms (the pattern is in command_bodies.hpp).
#include <algorithm>
#include <asio/steady_timer.hpp>
#include <chrono>

#include "commands/command_bodies.hpp"

namespace vusk::commands {

// The page wakes for alarms through this wait; a timer rather than a sleeping thread, so that a pending
// wait holds neither a worker nor a thread of the blocking pool.
Task wait_activity(const CommandContext&, std::uint32_t delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor,
                           std::chrono::milliseconds(std::clamp<std::uint32_t>(delay, 5, 30000)));
  co_await timer.async_wait(asio::use_awaitable);
  co_return null_answer();
}

// The window is flagged either way; the answer says whether the tones sounded (true when none were asked),
// so that the page plays its own tones otherwise.
Task signal_activity(const CommandContext& ctx, bool audible) {
  auto job = [&handle = ctx.handle(), window = ctx.window(), audible] {
    return handle.signal_attention(window, audible);
  };
  auto signalled = co_await run_blocking(std::move(job));
  if (!signalled) co_return error_answer(signalled.error());
  co_return json_answer(!audible || *signalled);
}

}  // namespace vusk::commands

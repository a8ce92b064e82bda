#include "router.hpp"

#include <exception>
#include <memory>

#include "app_state.hpp"
#include "command_context.hpp"
#include "command_runtime.hpp"
#include "command_table.hpp"
#include "vusk/spell_runtime.hpp"

namespace vusk {

void register_app_states(StateRegistry& states) {
  states.manage<AppState>();
  states.manage<Runtime>();
}

void reply_invoke_result(const Resolver& resolve, std::expected<nlohmann::json, std::string> result) {
  if (!result) return resolve(Answer::of_error(std::move(result.error())));
  try {
    (void)result->dump();
  } catch (const std::exception& e) {
    return resolve(Answer::of_error(e.what()));
  }
  resolve(Answer::of_json(std::move(*result)));
}

namespace {

// The task of one asynchronous call; it owns the call for as long as the body runs.
asio::awaitable<void> command_task(StateRegistry& states, AppHandle& handle, const CommandRow& row, Call call) {
  Answer answer;
  try {
    CommandContext ctx(states, handle, call);
    answer = co_await row.run_async(ctx);
  } catch (...) {
    answer = Answer::of_error(failed_task_description(std::current_exception()));
  }
  call.resolve(std::move(answer));
}

// A plain row's body on the calling thread; a throw becomes the failed task's sentence.
Answer run_plain_row(StateRegistry& states, AppHandle& handle, const CommandRow& row, Call& call) {
  try {
    return row.run_sync(CommandContext(states, handle, call));
  } catch (...) {
    return Answer::of_error(failed_task_description(std::current_exception()));
  }
}

}  // namespace

bool dispatch_command(StateRegistry& states, AppHandle& handle, Call call) {
  const CommandRow* row = find_command(call.name);
  if (row == nullptr) return false;
  switch (row->mode) {
    case CommandMode::Sync: {
      Answer answer = run_plain_row(states, handle, *row, call);
      call.resolve(std::move(answer));
      break;
    }
    case CommandMode::Blocking:
      // One hop to the pool and the answer from there: a task would add two more thread wake-ups.
      asio::post(CommandRuntime::shared().blocking_pool(), [&states, &handle, row, call = std::move(call)]() mutable {
        Answer answer = run_plain_row(states, handle, *row, call);
        call.resolve(std::move(answer));
      });
      break;
    case CommandMode::Async:
      CommandRuntime::shared().spawn(command_task(states, handle, *row, std::move(call)));
      break;
  }
  return true;
}

bool invoke_handler_shim(StateRegistry& states, AppHandle& handle, Call call) {
  return dispatch_command(states, handle, std::move(call));
}

}  // namespace vusk

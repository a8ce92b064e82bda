#pragma once
// The table of the program's commands: one row each (name, mode, argument readers, body). The rows
// themselves are in command_table.cpp, the bodies under commands/.
#include <asio/awaitable.hpp>
#include <functional>
#include <span>
#include <string_view>

#include "command_context.hpp"

namespace vusk {

enum class CommandMode {
  Sync,   // answered by the router itself, on the calling (main) thread
  Async,  // a task on the command runtime
  // A body that is all blocking work (the disk): it runs whole on the blocking pool, posted there by the
  // receiving thread and answered from there, without a task or a command worker in between.
  Blocking,
};

struct CommandRow {
  std::string_view name;
  CommandMode mode;
  // Both read the arguments in order, stop at the first that fails, then run the body.
  std::function<Answer(const CommandContext&)> run_sync;                    // Sync and Blocking rows
  std::function<asio::awaitable<Answer>(const CommandContext&)> run_async;  // Async rows
};

std::span<const CommandRow> command_table();

// The row whose name equals `name` byte for byte; null for any other name.
const CommandRow* find_command(std::string_view name);

}  // namespace vusk

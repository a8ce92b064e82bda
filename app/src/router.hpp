#pragma once
// The command router: the one handler for every page call.
#include "app_handle.hpp"
#include "ipc.hpp"
#include "state_registry.hpp"

namespace vusk {

// Registers the records every command may reach (AppState, the spell runtime) in a fresh registry.
void register_app_states(StateRegistry& states);

// True for the program's own commands, once the call is answered or handed to a task that will answer it;
// false for any other name, leaving the answer ("Command <name> not found") to the shell.
bool dispatch_command(StateRegistry& states, AppHandle& handle, Call call);
bool invoke_handler_shim(StateRegistry& states, AppHandle& handle, Call call);

}  // namespace vusk

#include "router.hpp"

namespace vusk {

// Placeholder until the command table lands: the router knows no command yet.
void register_app_states(StateRegistry&) {}

bool dispatch_command(StateRegistry&, AppHandle&, Call) { return false; }

bool invoke_handler_shim(StateRegistry& states, AppHandle& handle, Call call) {
  return dispatch_command(states, handle, std::move(call));
}

}  // namespace vusk

#pragma once
// Sends one call through the router and waits for its one answer, as the shell's transports do.
#include <future>
#include <string>

#include "router.hpp"

namespace vusk::testing {

inline Answer call_and_wait(StateRegistry& states, AppHandle& handle, const std::string& name, Payload payload,
                            Headers headers = {}) {
  std::promise<Answer> answered;
  auto future = answered.get_future();
  Call c{name, std::move(payload), std::move(headers), {}, [&answered](Answer a) { answered.set_value(std::move(a)); }};
  if (!dispatch_command(states, handle, std::move(c))) return Answer::of_error("Command " + name + " not found");
  Answer a = future.get();
  // An answer sent as its own text (keys in their order) is also given as a value, as the page reads it.
  if (a.kind == Answer::Kind::Json && !a.json_text.empty()) a.json = nlohmann::json::parse(a.json_text);
  return a;
}

}  // namespace vusk::testing

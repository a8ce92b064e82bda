#pragma once
// What a command body receives besides its typed arguments, and the helpers that turn its result into the
// call's one answer.
#include <concepts>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app_handle.hpp"
#include "app_state.hpp"
#include "ipc.hpp"
#include "state_registry.hpp"
#include "vusk/spell_runtime.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk {

// Lives as long as the body runs (the task owns it); a body hands copies, never references, to blocking work.
class CommandContext {
 public:
  CommandContext(StateRegistry& states, AppHandle& handle, Call& call) : states_(states), handle_(handle), call_(call) {}

  const std::string& name() const { return call_.name; }
  AppState& app_state() const { return states_.state<AppState>(); }
  Runtime& spell_runtime() const { return states_.state<Runtime>(); }
  StateRegistry& states() const { return states_; }
  AppHandle& handle() const { return handle_; }
  WindowHandle window() const { return call_.window; }
  // A request header by its lower-case name; null when the call did not bring it.
  const std::string* header(std::string_view name_lower) const { return call_.header(name_lower); }
  const Call& call() const { return call_; }
  // Moves a raw body out of the call, for work that keeps it; the call (and a span read from it) is left
  // empty. An empty body for a JSON payload.
  Bytes take_raw_body() const {
    auto* bytes = std::get_if<Bytes>(&call_.payload);
    return bytes ? std::move(*bytes) : Bytes{};
  }

 private:
  StateRegistry& states_;
  AppHandle& handle_;
  Call& call_;
};

// An error value becomes its display sentence: a plain string as it is, the storage core's error through its
// display text, any other error type through `std::string display_text(const E&)` found next to it.
inline std::string error_sentence(const std::string& sentence) { return sentence; }
inline std::string error_sentence(const WorkspaceError& error) { return fmt_workspace_error(error); }
template <class E>
  requires requires(const E& e) {
    { display_text(e) } -> std::convertible_to<std::string>;
  }
std::string error_sentence(const E& error) {
  return display_text(error);
}

inline Answer null_answer() { return Answer::of_json(nullptr); }
inline Answer error_answer(std::string sentence) { return Answer::of_error(std::move(sentence)); }
// A record that serialises only to ordered_json (its keys in their fixed order) goes out as its own text.
template <class T>
Answer json_answer(T&& value) {
  if constexpr (std::is_same_v<std::decay_t<T>, nlohmann::ordered_json>)
    return Answer::of_ordered_json(value);
  else if constexpr (!std::is_constructible_v<nlohmann::json, T>)
    return Answer::of_ordered_json(nlohmann::ordered_json(std::forward<T>(value)));
  else
    return Answer::of_json(nlohmann::json(std::forward<T>(value)));
}

// A result becomes the answer: JSON null for a void value, raw bytes for Bytes, JSON for anything else.
template <class T, class E>
Answer answer_of(std::expected<T, E> result) {
  if (!result) return error_answer(error_sentence(result.error()));
  if constexpr (std::is_void_v<T>) return null_answer();
  else if constexpr (std::is_same_v<T, Bytes>) return Answer::of_bytes(std::move(*result));
  else if constexpr (std::is_same_v<T, Answer>) return std::move(*result);
  else return json_answer(std::move(*result));
}

// The answer step of the settings commands: the record is serialised before it is sent, so that a record
// that cannot be written as JSON fails the call with the serialiser's text instead of reaching the page.
void reply_invoke_result(const Resolver& resolve, std::expected<nlohmann::json, std::string> result);
template <class T>
  requires(!std::is_same_v<T, nlohmann::json>)
void reply_invoke_result(const Resolver& resolve, const std::expected<T, std::string>& result) {
  if (!result) return reply_invoke_result(resolve, std::unexpected(result.error()));
  try {
    reply_invoke_result(resolve, nlohmann::json(*result));
  } catch (const std::exception& e) {
    reply_invoke_result(resolve, std::unexpected(std::string(e.what())));
  }
}

}  // namespace vusk

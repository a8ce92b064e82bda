#pragma once
// One page call as the shell (or the test harness) hands it to the router, and its one answer.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace vusk {

using Bytes = std::vector<std::uint8_t>;

struct Header {
  std::string name;  // lower case
  std::string value;
};
using Headers = std::vector<Header>;

using Payload = std::variant<nlohmann::json, Bytes>;

struct Answer {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  nlohmann::json json;  // Kind::Json
  Bytes bytes;          // Kind::Bytes
  std::string error;    // Kind::Error: the one sentence the page's promise rejects with
  // Kind::Json, when not empty: the exact text sent instead of `json`'s, for answers whose key order matters
  // (nlohmann::json writes keys sorted).
  std::string json_text;

  static Answer of_json(nlohmann::json value) { return {Kind::Json, std::move(value), {}, {}, {}}; }
  static Answer of_json_text(std::string text) { return {Kind::Json, nullptr, {}, {}, std::move(text)}; }
  static Answer of_bytes(Bytes value) { return {Kind::Bytes, nullptr, std::move(value), {}, {}}; }
  static Answer of_error(std::string sentence) { return {Kind::Error, nullptr, {}, std::move(sentence), {}}; }

  // The text a Json answer goes out as.
  std::string json_wire_text() const {
    return json_text.empty() ? json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : json_text;
  }
};

// Answers the call exactly once; may be called from any thread.
using Resolver = std::function<void(Answer)>;

// The calling window's native handle (a GtkWindow* in the desktop shell, null in the harness).
struct WindowHandle {
  void* native = nullptr;
};

struct Call {
  std::string name;
  Payload payload;
  Headers headers;
  WindowHandle window;
  Resolver resolve;

  const std::string* header(std::string_view name_lower) const {
    for (const auto& h : headers)
      if (h.name == name_lower) return &h.value;
    return nullptr;
  }
};

}  // namespace vusk

#pragma once
// One page call as the shell (or the test harness) hands it to the router, and its one answer.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "vusk/large_buffer.hpp"
#include "vusk/unique_fd.hpp"

namespace vusk {

using Bytes = std::vector<std::uint8_t>;

struct Header {
  std::string name;  // lower case
  std::string value;
};
using Headers = std::vector<Header>;

using Payload = std::variant<nlohmann::json, Bytes>;

// A raw answer sent from an open file instead of memory: its first `size` bytes, from the start. A large
// file goes out this way without first being read whole into a buffer of its own.
struct FileBody {
  unique_fd fd;
  std::uint64_t size = 0;
};

// The bytes of a file answer, for a receiver that sends from memory: at most its size, fewer if the file
// ends sooner.
inline std::vector<std::uint8_t> file_body_bytes(const FileBody& body) {
  std::vector<std::uint8_t> bytes;
  reserve_large(bytes, static_cast<std::size_t>(body.size));
  bytes.resize(static_cast<std::size_t>(body.size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::pread(body.fd.get(), bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

struct Answer {
  // Kind::File is a raw answer as Kind::Bytes is; the page cannot tell the two apart.
  enum class Kind { Json, Bytes, Error, File };
  Kind kind = Kind::Json;
  nlohmann::json json;  // Kind::Json
  Bytes bytes;          // Kind::Bytes
  std::string error;    // Kind::Error: the one sentence the page's promise rejects with
  // Kind::Json, when not empty: the exact text sent instead of `json`'s, for answers whose key order matters
  // (nlohmann::json writes keys sorted).
  std::string json_text;
  std::shared_ptr<const FileBody> file;  // Kind::File

  static Answer of_json(nlohmann::json value) { return {Kind::Json, std::move(value), {}, {}, {}, {}}; }
  static Answer of_json_text(std::string text) { return {Kind::Json, nullptr, {}, {}, std::move(text), {}}; }
  static Answer of_ordered_json(const nlohmann::ordered_json& value) {
    return of_json_text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  static Answer of_bytes(Bytes value) { return {Kind::Bytes, nullptr, std::move(value), {}, {}, {}}; }
  static Answer of_error(std::string sentence) { return {Kind::Error, nullptr, {}, std::move(sentence), {}, {}}; }
  static Answer of_file(FileBody body) {
    return {Kind::File, nullptr, {}, {}, {}, std::make_shared<const FileBody>(std::move(body))};
  }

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

// A key that one object of the JSON arguments names twice, and the argument it lies in (the key itself at the
// top level); the parsed arguments keep only one of its values.
struct RepeatedKey {
  std::string argument;
  std::string key;
};

struct Call {
  std::string name;
  Payload payload;
  Headers headers;
  WindowHandle window;
  Resolver resolve;
  std::vector<RepeatedKey> repeated_keys{};

  const std::string* header(std::string_view name_lower) const {
    for (const auto& h : headers)
      if (h.name == name_lower) return &h.value;
    return nullptr;
  }
};

}  // namespace vusk

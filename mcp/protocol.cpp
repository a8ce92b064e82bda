/*
 * Turns each received line into the JSON-RPC text to send back. handle_line parses with a depth
 * bound and splits batches, handle_message checks the envelope and drops notifications and stray
 * responses, and handle_request dispatches by method. A successful initialize sets initialized_,
 * which tools/list and tools/call require. The client name taken from clientInfo and a running
 * call counter are handed to Tools::call with each tool call. Errors use the standard JSON-RPC
 * codes and carry the request's id whenever it is a string or an integer.
 */
#include "protocol.hpp"

#include <algorithm>

namespace vusk::mcp {

using nlohmann::json;

namespace {

// The standard JSON-RPC 2.0 error codes; every error answer uses one of these four.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
// Deeper values are dropped while parsing: copying or printing a value recurses once per level, and no
// request of this protocol needs more than a handful.
constexpr int kMaxNesting = 64;

// error_body and result_body build only the outcome half, so handle_request can return answers
// without knowing the id; response adds the envelope.
json error_body(int code, std::string message) {
  return json{{"error", {{"code", code}, {"message", std::move(message)}}}};
}
json result_body(json result) { return json{{"result", std::move(result)}}; }

// Expects `body` to be an object, as error_body and result_body always build.
json response(const json& id, json body) {
  body["jsonrpc"] = "2.0";
  body["id"] = id;
  return body;
}

// Indent -1 prints on a single line, which the one-message-per-line framing needs; invalid UTF-8
// is replaced instead of making dump throw.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Echoes the client's version when it is listed in kProtocolVersions; any other value gets
// kProtocolVersions[0], the newest.
std::string negotiated(const json& params) {
  if (params.contains("protocolVersion") && params["protocolVersion"].is_string()) {
    const std::string asked = params["protocolVersion"].get<std::string>();
    for (auto known : kProtocolVersions)
      if (known == asked) return asked;
  }
  return std::string(kProtocolVersions[0]);
}

// The request's id when it has a usable one, else null, for answering a malformed request.
json usable_id(const json& message) {
  // Ids of other types (null, floats, objects) cannot be echoed, so the error goes out with a null
  // id.
  if (!message.is_object() || !message.contains("id")) return nullptr;
  const json& id = message["id"];
  return id.is_string() || id.is_number_integer() ? id : json(nullptr);
}

}  // namespace

std::optional<std::string> Server::handle_line(std::string_view line) {
  bool too_deep = false;
  // Returning false at an object or array start at depth 64 or more discards that value; the flag
  // records that it happened, since the parse itself still succeeds.
  const json::parser_callback_t bounded = [&too_deep](int depth, json::parse_event_t event, json&) {
    if (depth < kMaxNesting ||
        (event != json::parse_event_t::object_start && event != json::parse_event_t::array_start))
      return true;
    too_deep = true;
    return false;
  };
  // Exceptions are off, so malformed text yields a discarded value instead of throwing.
  json message = json::parse(line, bounded, false);
  if (message.is_discarded()) return dump(response(nullptr, error_body(kParseError, "Parse error")));
  // Too deep is answered as Invalid Request rather than Parse error; the shallow remainder was
  // kept, so the id can still be recovered.
  if (too_deep)
    return dump(response(usable_id(message),
                         error_body(kInvalidRequest, "Invalid Request: nested more than 64 levels deep")));
  if (!message.is_array()) {
    auto answer = handle_message(message);
    return answer ? std::optional(dump(*answer)) : std::nullopt;
  }
  // An empty batch gets a single error object, not an array.
  if (message.empty())
    return dump(response(nullptr, error_body(kInvalidRequest, "Invalid Request: empty batch")));
  // Items are handled independently; notifications add nothing, so a batch made only of
  // notifications sends nothing back.
  json answers = json::array();
  for (const auto& item : message)
    if (auto answer = handle_message(item)) answers.push_back(std::move(*answer));
  return answers.empty() ? std::nullopt : std::optional(dump(answers));
}

std::optional<json> Server::handle_message(const json& message) {
  // value() yields null when jsonrpc is absent, so a missing field and a wrong version both fail
  // here.
  if (!message.is_object() || message.value("jsonrpc", json()) != "2.0")
    return response(usable_id(message), error_body(kInvalidRequest, "Invalid Request"));
  const bool has_id = message.contains("id");
  if (!message.contains("method")) {
    // A response to a request of ours: this server sends none, so there is nothing to match it with.
    if (message.contains("result") || message.contains("error")) return std::nullopt;
    return response(usable_id(message), error_body(kInvalidRequest, "Invalid Request"));
  }
  const json& method = message["method"];
  // Tested before the id and the method type are checked, so a notification is dropped whatever
  // its method holds.
  if (!has_id) return std::nullopt;  // notifications: initialized, cancelled and the rest need no answer
  const json& id = message["id"];
  if (!(id.is_string() || id.is_number_integer()) || !method.is_string())
    return response(usable_id(message),
                    error_body(kInvalidRequest, "Invalid Request: the id must be a string or an integer"));
  // params may be left out (an empty object stands in), but an array is refused.
  const json params = message.contains("params") ? message["params"] : json::object();
  if (!params.is_object())
    return response(id, error_body(kInvalidParams, "Invalid params: expected an object"));
  return response(id, handle_request(method.get<std::string>(), params));
}

json Server::handle_request(const std::string& method, const json& params) {
  if (method == "ping") return result_body(json::object());
  if (method == "initialize") {
    // Any string is accepted; negotiated() decides which version is answered.
    if (!params.contains("protocolVersion") || !params["protocolVersion"].is_string())
      return error_body(kInvalidParams, "Invalid params: protocolVersion is required");
    // A repeated initialize is accepted; client_ keeps its old value unless a new name is given.
    initialized_ = true;
    const json& info = params.contains("clientInfo") ? params["clientInfo"] : json();
    if (info.is_object() && info.contains("name") && info["name"].is_string())
      client_ = info["name"].get<std::string>();
    std::string instructions =
        "Works in one Brask Loft workspace. A space is a page of cards, kept as a Markdown file. Find spaces "
        "with "
        "list_spaces or search, read one with read_space, and pass the revision it returns when editing.";
    if (!tools_.writes()) instructions += " This server was started without --write: it only reads.";
    return result_body(
        {{"protocolVersion", negotiated(params)},
         {"capabilities", {{"tools", {{"listChanged", false}}}}},
         {"serverInfo", {{"name", "brask-loft-mcp"}, {"title", "Brask Loft"}, {"version", version_}}},
         {"instructions", std::move(instructions)}});
  }
  // Unknown methods get Method not found even before initialize; only the two tool methods require
  // it.
  if (method != "tools/list" && method != "tools/call")
    return error_body(kMethodNotFound, "Method not found: " + method);
  if (!initialized_) return error_body(kInvalidRequest, "Server not initialized");
  if (method == "tools/list") return result_body({{"tools", tools_.list()}});

  if (!params.contains("name") || !params["name"].is_string())
    return error_body(kInvalidParams, "Invalid params: name is required");
  const std::string name = params["name"].get<std::string>();
  const json arguments = params.contains("arguments") ? params["arguments"] : json::object();
  if (!arguments.is_object())
    return error_body(kInvalidParams, "Invalid params: arguments must be an object");
  // A write tool on a read-only server is reported as unknown, with a hint explaining why.
  if (!tools_.offers(name)) {
    std::string message = "Unknown tool: " + name;
    if (tools_.needs_write(name)) message += " (this server was started without --write)";
    return error_body(kInvalidParams, std::move(message));
  }
  // The pre-increment numbers tool calls from 1; only calls that got past every check above are
  // counted.
  return result_body(tools_.call(name, arguments, {client_, ++calls_}));
}

}  // namespace vusk::mcp

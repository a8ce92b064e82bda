/*
 * Turns a request body into a call's JSON arguments and reads single fields out of them as typed
 * values or error details. read_json_arguments parses with a SAX handler that builds the same tree
 * as the plain parser while recording each key an object names twice, tagged with the top-level
 * argument it lies under. argument_value refuses any lookup of such an argument before it looks in
 * the payload. The json_* readers give only the detail part, which argument_error later wraps with
 * the key and command name.
 */
#include "command_args.hpp"

#include <algorithm>
#include <limits>

namespace vusk {

std::string argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return out;
}

std::string_view json_kind(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    case nlohmann::json::value_t::number_integer:
      // A signed value may still be non-negative, so the sign decides which wording is used.
      return value.get<std::int64_t>() < 0 ? "negative integer" : "integer";
    case nlohmann::json::value_t::number_float:
      return "floating-point number";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    default:
      return "binary data";
  }
}

std::string type_mismatch(const nlohmann::json& found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(json_kind(found)).append(", expected ").append(expected);
  return out;
}

std::expected<std::string, std::string> json_string(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(type_mismatch(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> json_boolean(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(type_mismatch(value, "a boolean"));
  return value.get<bool>();
}

namespace {

// A non-negative integer up to `max`; an integer outside the range is a value error, anything else a type
// error. "-0" reads as 0.
std::expected<std::uint64_t, std::string> json_unsigned(const nlohmann::json& value, std::uint64_t max,
                                                        std::string_view expected) {
  std::uint64_t n = 0;
  if (value.is_number_unsigned()) {
    n = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    auto s = value.get<std::int64_t>();
    // A negative integer is a value error, not a type error: -3 read as a count gives "invalid
    // value: negative integer, expected a non-negative integer".
    if (s < 0) return std::unexpected("invalid value: negative integer, expected " + std::string(expected));
    n = static_cast<std::uint64_t>(s);
  } else {
    return std::unexpected(type_mismatch(value, expected));
  }
  // For json_count32, 4294967296 passes the sign check and fails here with "integer out of range".
  if (n > max) return std::unexpected("invalid value: integer out of range, expected " + std::string(expected));
  return n;
}

}  // namespace

std::expected<std::uint32_t, std::string> json_count32(const nlohmann::json& value) {
  auto n = json_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "an integer from 0 to 4294967295");
  if (!n) return std::unexpected(n.error());
  // n is at most 4294967295 here, so the narrowing keeps its value.
  return static_cast<std::uint32_t>(*n);
}

std::expected<std::uint64_t, std::string> json_count(const nlohmann::json& value) {
  // With the 64-bit maximum the range check can never fail, so only the type and the sign are
  // checked.
  return json_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "a non-negative integer");
}

std::expected<double, std::string> json_number(const nlohmann::json& value) {
  if (!value.is_number()) return std::unexpected(type_mismatch(value, "a number"));
  // Integers of either sign count as numbers here and are converted to double.
  return value.get<double>();
}

std::expected<std::vector<std::string>, std::string> json_string_list(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(type_mismatch(value, "an array of strings"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The first non-string element stops the read: ["a", 3] gives "element 1: invalid type:
    // integer, expected a string".
    if (!value[i].is_string())
      return std::unexpected("element " + std::to_string(i) + ": " + type_mismatch(value[i], "a string"));
    out.push_back(value[i].get<std::string>());
  }
  return out;
}

namespace {

// Builds the arguments as the plain parser does and notes the keys an object names twice. nlohmann's callback
// parser would do the noting too, at several times the cost for a body of many small objects.
class ArgumentsBuilder {
 public:
  using Json = nlohmann::json;
  // The DOM parser is built with exceptions off, so malformed input makes sax_parse return false
  // instead of throwing.
  ArgumentsBuilder(Json& out, std::vector<RepeatedKey>& repeated) : dom_(out, false), repeated_(repeated) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& text) { return dom_.number_float(v, text); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  template <class Error>
  bool parse_error(std::size_t at, const std::string& token, const Error& error) {
    return dom_.parse_error(at, token, error);
  }

  bool start_object(std::size_t n) {
    // Notes where this object's keys will begin in keys_, so end_object can check them apart from
    // its parents' keys.
    starts_.push_back(keys_.size());
    return dom_.start_object(n);
  }
  bool key(Json::string_t& name) {
    // A depth of one means the outermost object, whose keys are the argument names; inside nested
    // objects argument_ keeps the enclosing top-level key, and duplicates there are charged to it.
    if (starts_.size() == 1) argument_ = name;
    keys_.push_back(name);
    return dom_.key(name);
  }
  bool end_object() {
    const auto from = keys_.begin() + static_cast<std::ptrdiff_t>(starts_.back());
    // Sorting puts equal keys side by side. adjacent_find finds each run of equal keys and
    // upper_bound skips past the rest of it, so {b, a, b, b} becomes {a, b, b, b} and yields a
    // single entry for b.
    std::sort(from, keys_.end());
    for (auto it = from; (it = std::adjacent_find(it, keys_.end())) != keys_.end();) {
      repeated_.push_back({starts_.size() == 1 ? *it : argument_, *it});
      it = std::upper_bound(it, keys_.end(), *it);
    }
    // Dropping this object's keys leaves keys_ holding only the parent's keys, ready for the
    // parent's own end_object.
    keys_.erase(from, keys_.end());
    starts_.pop_back();
    return dom_.end_object();
  }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<RepeatedKey>& repeated_;
  std::vector<std::string> keys_;    // the keys of every open object, outermost first
  std::vector<std::size_t> starts_;  // where each open object's keys begin
  std::string argument_;             // the top-level key being read
};

}  // namespace

void read_json_arguments(Call& call, std::span<const std::uint8_t> body) {
  nlohmann::json parsed;
  ArgumentsBuilder builder(parsed, call.repeated_keys);
  // The default strict mode also fails input that has content after the JSON value.
  if (nlohmann::json::sax_parse(body.begin(), body.end(), &builder)) {
    call.payload = std::move(parsed);
  } else {
    // The repeated keys gathered before the failure are dropped. A null payload is not an object,
    // so every required argument then reads as a missing key and every optional one as absent.
    call.repeated_keys.clear();
    call.payload = nlohmann::json(nullptr);
  }
}

std::expected<const nlohmann::json*, std::string> argument_value(const Call& call, std::string_view command,
                                                                std::string_view key) {
  // The duplicate check comes before the payload check. The sentence names the repeated key
  // itself, which for a nested duplicate differs from the argument being read.
  for (const auto& repeated : call.repeated_keys)
    if (repeated.argument == key) return std::unexpected("duplicate field `" + repeated.key + "`");
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  if (json == nullptr)
    return std::unexpected("command " + std::string(command) + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  // A payload that is not an object, such as an array or the null left by a failed parse, is
  // treated as if the key were missing.
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  if (it == json->end()) return nullptr;
  return &*it;
}

}  // namespace vusk

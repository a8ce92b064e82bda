#pragma once
// Reading a command's arguments by key from the call's JSON object. Each reader gives the typed value or the
// whole sentence the call fails with: "invalid args `KEY` for command `NAME`: " + a detail. A type mismatch
// names the JSON type found and the type expected, never the value (an address or a password must not end
// up in a toast or the day's log).
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc.hpp"

namespace vusk {

// "invalid args `KEY` for command `NAME`: DETAIL"
std::string argument_error(std::string_view command, std::string_view key, std::string_view detail);

// Details of the JSON reader, shared by the record readers.
std::string_view json_kind(const nlohmann::json& value);  // "string", "negative integer", ...
std::string type_mismatch(const nlohmann::json& found, std::string_view expected);

// The value of one field or element, or the detail of why it does not fit.
std::expected<std::string, std::string> json_string(const nlohmann::json& value);
std::expected<bool, std::string> json_boolean(const nlohmann::json& value);
std::expected<std::uint32_t, std::string> json_count32(const nlohmann::json& value);
std::expected<std::uint64_t, std::string> json_count(const nlohmann::json& value);
std::expected<double, std::string> json_number(const nlohmann::json& value);
std::expected<std::vector<std::string>, std::string> json_string_list(const nlohmann::json& value);

// Sets the call's JSON arguments from a request body: null when the body is not JSON. Keys an object names
// twice are kept in the call, and the argument they lie in is refused.
void read_json_arguments(Call& call, std::span<const std::uint8_t> body);

// The value under `key`: the payload's detail when the call has no JSON object to look in. None for a
// missing key (nullptr is returned for it), so that each reader decides what absence means.
std::expected<const nlohmann::json*, std::string> argument_value(const Call& call, std::string_view command,
                                                                std::string_view key);

namespace arg {

// One reader per argument kind. `read` gives the value or the call's error sentence.
template <class T, class Convert, bool Optional>
struct Reader {
  using value_type = std::conditional_t<Optional, std::optional<T>, T>;
  std::string_view key;

  std::expected<value_type, std::string> read(const Call& call, std::string_view command) const {
    auto found = argument_value(call, command, key);
    if (!found) return std::unexpected(argument_error(command, key, found.error()));
    const nlohmann::json* value = *found;
    if (value == nullptr) {
      if constexpr (Optional) return value_type{};
      else return std::unexpected(argument_error(command, key, missing_key(command)));
    }
    if constexpr (Optional)
      if (value->is_null()) return value_type{};
    auto converted = Convert{}(*value);
    if (!converted) return std::unexpected(argument_error(command, key, converted.error()));
    return value_type(std::move(*converted));
  }

 private:
  std::string missing_key(std::string_view command) const {
    return "command " + std::string(command) + " missing required key " + std::string(key);
  }
};

struct ToString {
  auto operator()(const nlohmann::json& v) const { return json_string(v); }
};
struct ToBoolean {
  auto operator()(const nlohmann::json& v) const { return json_boolean(v); }
};
struct ToCount32 {
  auto operator()(const nlohmann::json& v) const { return json_count32(v); }
};
struct ToCount {
  auto operator()(const nlohmann::json& v) const { return json_count(v); }
};
struct ToStringList {
  auto operator()(const nlohmann::json& v) const { return json_string_list(v); }
};

// A record type R is read by `std::expected<R, std::string> read_record(const nlohmann::json&, R*)`, found
// next to R by argument-dependent lookup (the pointer only selects the overload).
template <class R>
struct ToRecord {
  std::expected<R, std::string> operator()(const nlohmann::json& v) const {
    return read_record(v, static_cast<R*>(nullptr));
  }
};
template <class R>
struct ToRecordList {
  std::expected<std::vector<R>, std::string> operator()(const nlohmann::json& v) const {
    if (!v.is_array()) return std::unexpected(type_mismatch(v, "an array"));
    std::vector<R> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto item = read_record(v[i], static_cast<R*>(nullptr));
      if (!item) return std::unexpected("element " + std::to_string(i) + ": " + item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

using String = Reader<std::string, ToString, false>;
using OptionalString = Reader<std::string, ToString, true>;
using Boolean = Reader<bool, ToBoolean, false>;
using OptionalBoolean = Reader<bool, ToBoolean, true>;
using Count32 = Reader<std::uint32_t, ToCount32, false>;
using Count = Reader<std::uint64_t, ToCount, false>;
using OptionalCount = Reader<std::uint64_t, ToCount, true>;
using StringList = Reader<std::vector<std::string>, ToStringList, false>;
template <class R>
using Record = Reader<R, ToRecord<R>, false>;
template <class R>
using OptionalRecord = Reader<R, ToRecord<R>, true>;
template <class R>
using RecordList = Reader<std::vector<R>, ToRecordList<R>, false>;

// The raw body of the three byte commands; a JSON payload fails with the command's own sentence.
struct RawBody {
  using value_type = std::span<const std::uint8_t>;
  std::string_view json_refused;

  std::expected<value_type, std::string> read(const Call& call, std::string_view) const {
    if (const auto* bytes = std::get_if<Bytes>(&call.payload)) return value_type(*bytes);
    return std::unexpected(std::string(json_refused));
  }
};

}  // namespace arg
}  // namespace vusk

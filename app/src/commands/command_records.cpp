/*
 * Parses the record arguments that commands take from JSON into typed records. Each read_record
 * overload first requires a JSON object, then hands its fields one by one to a FieldReader, which
 * converts present fields into the record and keeps only the first failure as the detail. Text
 * fields that name enum variants go through variant_of, which maps them using constant name
 * tables. finish then returns either the filled record or that first failure. The pointer
 * parameter only selects the overload.
 */
#include "commands/command_records.hpp"

#include <array>
#include <utility>

#include "command_args.hpp"

namespace vusk {

namespace {

// Reads the fields of one record object; the first failure is kept as the detail.
class FieldReader {
 public:
  // Holds a reference, not a copy, so the JSON object must outlive the reader; each read_record
  // keeps both in one scope.
  explicit FieldReader(const nlohmann::json& object) : object_(object) {}

  bool is_object() const { return object_.is_object(); }
  const std::string& failure() const { return failure_; }
  // Every failure sentence set below is non-empty, so an empty failure_ reliably means no field
  // has failed yet.
  bool failed() const { return !failure_.empty(); }

  // Sets `out` when the field is present and not null; a required field must be present.
  template <class T, class Convert>
  void field(const char* key, T& out, Convert convert, bool required = false) {
    // Once one field fails, later fields are skipped, so the detail always names the first bad
    // field in call order.
    if (failed()) return;
    auto it = object_.find(key);
    // For an optional field, a missing key or a JSON null leaves `out` at its default. A required
    // field fails only when its key is missing; a null value there is passed on to `convert`.
    if (it == object_.end() || (!required && it->is_null())) {
      if (required) failure_ = std::string("missing field `") + key + "`";
      return;
    }
    auto value = convert(*it);
    if (!value) {
      failure_ = std::string("field `") + key + "`: " + value.error();
      return;
    }
    // `out` is written only after a successful conversion, so a failed field never half-changes
    // the record.
    out = std::move(*value);
  }

 private:
  const nlohmann::json& object_;
  std::string failure_;
};

// A text that must be one of the variant names; an unknown name is refused without repeating it.
template <class E, std::size_t N>
auto variant_of(const std::array<std::pair<const char*, E>, N>& names, const char* expected) {
  // `names` is captured by reference; the tables passed in below are namespace-scope constants, so
  // they outlive every reader.
  return [&names, expected](const nlohmann::json& v) -> std::expected<E, std::string> {
    if (!v.is_string()) return std::unexpected(type_mismatch(v, expected));
    const auto& text = v.get_ref<const std::string&>();
    for (const auto& [name, value] : names)
      if (text == name) return value;
    // The sentence lists only the allowed names, never the text received.
    return std::unexpected(std::string("unknown variant, expected ") + expected);
  };
}

// Searched in order by variant_of. Matching is exact and case-sensitive, so "Page" is refused.
constexpr std::array<std::pair<const char*, SearchLocationKind>, 4> kLocationKinds{{
    {"page", SearchLocationKind::Page},
    {"document", SearchLocationKind::Document},
    {"log", SearchLocationKind::Log},
    {"other", SearchLocationKind::Other},
}};
constexpr std::array<std::pair<const char*, BlockFilter>, 3> kBlockFilters{{
    {"tag", BlockFilter::Tag},
    {"mention", BlockFilter::Mention},
    {"rating", BlockFilter::Rating},
}};

// Returns the record only when no field failed; otherwise the first failure replaces it.
template <class R>
std::expected<R, std::string> finish(const FieldReader& fields, R record) {
  if (fields.failed()) return std::unexpected(fields.failure());
  return record;
}

}  // namespace

// Every field is optional: absent or null keys leave SearchOptions' own defaults in place.
std::expected<SearchOptions, std::string> read_record(const nlohmann::json& value, SearchOptions*) {
  FieldReader fields(value);
  if (!fields.is_object()) return std::unexpected(type_mismatch(value, "an object of search options"));
  SearchOptions out;
  fields.field("kind", out.kind, variant_of(kLocationKinds, "one of `page`, `document`, `log`, `other`"));
  fields.field("page", out.page, json_string);
  fields.field("descendants", out.descendants, json_boolean);
  fields.field("block", out.block, variant_of(kBlockFilters, "one of `tag`, `mention`, `rating`"));
  fields.field("contextual", out.contextual, json_boolean);
  fields.field("suggestions", out.suggestions, json_boolean);
  return finish(fields, std::move(out));
}

// All fields are optional; the numeric fields use json_number and booleans json_boolean, with
// absent keys keeping GraphOptions' defaults.
std::expected<GraphOptions, std::string> read_record(const nlohmann::json& value, GraphOptions*) {
  FieldReader fields(value);
  if (!fields.is_object()) return std::unexpected(type_mismatch(value, "an object of graph options"));
  GraphOptions out;
  fields.field("local", out.local, json_boolean);
  fields.field("spatial", out.spatial, json_boolean);
  fields.field("distance", out.distance, json_number);
  fields.field("repulsion", out.repulsion, json_number);
  fields.field("cluster", out.cluster, json_number);
  return finish(fields, std::move(out));
}

// Both fields are required, so `{"url": "x"}` fails with "missing field `password`" before any job
// starts.
std::expected<CloudRequest, std::string> read_record(const nlohmann::json& value, CloudRequest*) {
  FieldReader fields(value);
  if (!fields.is_object()) return std::unexpected(type_mismatch(value, "an object with `url` and `password`"));
  CloudRequest out;
  fields.field("url", out.url, json_string, true);
  fields.field("password", out.password, json_string, true);
  return finish(fields, std::move(out));
}

std::expected<ExportEntry, std::string> read_record(const nlohmann::json& value, ExportEntry*) {
  FieldReader fields(value);
  if (!fields.is_object()) return std::unexpected(type_mismatch(value, "an archive entry object"));
  ExportEntry out;
  // Only `name` is required; `text` and `source` stay at their defaults when absent or null.
  fields.field("name", out.name, json_string, true);
  fields.field("text", out.text, json_string);
  fields.field("source", out.source, json_string);
  return finish(fields, std::move(out));
}

}  // namespace vusk

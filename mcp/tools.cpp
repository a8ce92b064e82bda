/*
 * Defines the agent's tools as a static table of ToolSpec, published by Tools::list as JSON
 * Schemas and run by Tools::call through one Action per call. An Action checks workspace access
 * and the arguments against the spec, then runs one tool. The two editing tools go through
 * change_page, which holds the workspace write lock, checks access and pending multi-file changes
 * again, compares the caller's revision (the SHA-256 of the raw file) and writes the edited page
 * whole. Each call leaves an activity record, which write tools also write before waiting for the
 * lock. Failures come back as isError content prefixed with a failure code.
 */
#include "tools.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <expected>
#include <functional>
#include <random>
#include <vector>

#include "pages.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/block_search.hpp"
#include "vusk/board_source.hpp"
#include "vusk/mcp_access.hpp"
#include "vusk/storage/mutation_generation.hpp"
#include "vusk/sha256.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/storage/write_lock.hpp"

namespace vusk::mcp {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// ---- arguments ----

enum class ArgKind { String, Number, Integer };

// One argument of a tool. check_arguments and input_schema both read these same fields, so the
// published schema and the checks that are actually applied agree.
struct ArgSpec {
  std::string_view name;
  ArgKind kind;
  bool required;
  std::string_view description;
  std::optional<double> min{}, max{};  // numbers: the value; strings: the length in bytes
  std::vector<std::string_view> choices{};
};

// `writes` hides the tool from a read-only server and routes it through change_page; `idempotent`
// is published only for tools that write.
struct ToolSpec {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  bool writes;
  bool idempotent;
  std::vector<ArgSpec> args;
};

// The text kinds a card can be created as or have its text edited in, with their default sizes.
struct TextKind {
  std::string_view type;
  double w, h;
};
// Besides the default sizes, this list decides which cards update_card may edit: a card whose type
// is not listed here is refused. create_card's `choices` list the same six names, so text_kind
// finds every accepted type.
constexpr std::array<TextKind, 6> kTextKinds{{
    {"note", 288, 192},
    {"text", 288, 72},
    {"title", 360, 112},
    {"todo", 288, 96},
    {"quote", 288, 72},
    {"code", 400, 220},
}};

const TextKind* text_kind(std::string_view type) {
  for (const auto& kind : kTextKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

constexpr std::string_view kSpaceHelp =
    "The space (page): its folder path from the workspace root, names joined by '/'; '' for the root space.";

// Built once, on first use; find_tool and text_kind hand out pointers into static tables that stay
// valid for the whole program.
const std::vector<ToolSpec>& tool_specs() {
  static const std::vector<ToolSpec> specs{
      {"list_spaces",
       "List spaces",
       "Lists every space (page of cards) of the workspace with its path, title and id.",
       false,
       true,
       {}},
      {"read_space",
       "Read space",
       "Reads a space as its Markdown file: front matter, title, intro, then one fenced block per card "
       "('::: card id=... type=... x= y= w= h=' and the card's text). Also returns the space's revision, "
       "which "
       "the editing tools take to refuse changes based on an outdated read.",
       false,
       true,
       {{"space", ArgKind::String, false, kSpaceHelp}}},
      {"search",
       "Search",
       "Searches the text of every space, document and topic of the workspace (case-insensitive); each hit "
       "gives the file, the line, the line's text and the card that holds it.",
       false,
       true,
       {{"query", ArgKind::String, true, "The text to look for.", 1},
        {"limit", ArgKind::Integer, false, "At most this many hits (default 50).", 1,
         static_cast<double>(kSearchHitCap)}}},
      {"create_card",
       "Create card",
       "Adds a card on top of a space. Without a position it goes below the space's lowest card.",
       true,
       false,
       {{"space", ArgKind::String, false, kSpaceHelp},
        {"text", ArgKind::String, true, "The card's text (Markdown)."},
        {"type",
         ArgKind::String,
         false,
         "The card's kind (default note).",
         {},
         {},
         {"note", "text", "title", "todo", "quote", "code"}},
        {"x", ArgKind::Number, false, "Left edge in board units.", -1e7, 1e7},
        {"y", ArgKind::Number, false, "Top edge in board units.", -1e7, 1e7},
        {"w", ArgKind::Number, false, "Width in board units (default: the kind's size).", 16, 20000},
        {"h", ArgKind::Number, false, "Height in board units (default: the kind's size).", 16, 20000},
        {"revision", ArgKind::String, false,
         "The revision read_space returned; when given, the card is added only if the space is unchanged."}}},
      {"update_card",
       "Edit card text",
       "Replaces the text of one card of a space. Takes the revision of the read it is based on and is "
       "refused "
       "when the space changed since.",
       true,
       true,
       {{"space", ArgKind::String, false, kSpaceHelp},
        {"cardId", ArgKind::String, true, "The card's id (the id= of its opening line)."},
        {"text", ArgKind::String, true, "The card's new text (Markdown)."},
        {"revision", ArgKind::String, true, "The revision read_space (or the last edit) returned."}}},
  };
  return specs;
}

const ToolSpec* find_tool(std::string_view name) {
  for (const auto& spec : tool_specs())
    if (spec.name == name) return &spec;
  return nullptr;
}

// Reached only for a value outside the enum; it keeps every control path returning.
std::string_view kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::String:
      return "string";
    case ArgKind::Number:
      return "number";
    case ArgKind::Integer:
      return "integer";
  }
  return "string";
}

// For strings, min and max become minLength and maxLength, cut to integers (query's min 1 gives
// "minLength": 1). additionalProperties false matches check_arguments' refusal of unknown keys.
json input_schema(const ToolSpec& spec) {
  json properties = json::object();
  json required = json::array();
  for (const auto& arg : spec.args) {
    json p{{"type", kind_name(arg.kind)}, {"description", arg.description}};
    const bool text = arg.kind == ArgKind::String;
    if (arg.min)
      p[text ? "minLength" : "minimum"] = text ? json(static_cast<std::int64_t>(*arg.min)) : json(*arg.min);
    if (arg.max)
      p[text ? "maxLength" : "maximum"] = text ? json(static_cast<std::int64_t>(*arg.max)) : json(*arg.max);
    if (!arg.choices.empty()) p["enum"] = arg.choices;
    properties[std::string(arg.name)] = std::move(p);
    if (arg.required) required.push_back(arg.name);
  }
  json schema{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

struct Diagnostic {
  std::string field, reason, expected;
};

// A float counts when it is finite and has no fraction: 10.0 passes as an integer, while 10.5 and
// infinity do not.
bool integral(const json& v) {
  if (v.is_number_integer()) return true;
  return v.is_number_float() && std::isfinite(v.get<double>()) &&
         std::floor(v.get<double>()) == v.get<double>();
}

// Only the first problem is reported. Unknown keys are checked first, then the spec's arguments in
// table order. Strings are measured in bytes, so an empty query (0 bytes, min 1) is out_of_range.
// get_ref on choices relies on choices being given only to string arguments.
std::optional<Diagnostic> check_arguments(const ToolSpec& spec, const json& args) {
  for (const auto& [key, value] : args.items()) {
    const bool known =
        std::any_of(spec.args.begin(), spec.args.end(), [&](const ArgSpec& a) { return a.name == key; });
    if (!known) return Diagnostic{key, "unknown_field", "known field"};
  }
  for (const auto& arg : spec.args) {
    const std::string name(arg.name);
    const std::string expected(kind_name(arg.kind));
    if (!args.contains(name)) {
      if (arg.required) return Diagnostic{name, "required", expected};
      continue;
    }
    const json& v = args[name];
    const bool right_type = arg.kind == ArgKind::String    ? v.is_string()
                            : arg.kind == ArgKind::Integer ? integral(v)
                                                           : v.is_number();
    if (!right_type) return Diagnostic{name, "wrong_type", expected};
    const double measure = arg.kind == ArgKind::String
                               ? static_cast<double>(v.get_ref<const std::string&>().size())
                               : v.get<double>();
    if ((arg.min && measure < *arg.min) || (arg.max && measure > *arg.max))
      return Diagnostic{name, "out_of_range", expected};
    if (!arg.choices.empty() && std::find(arg.choices.begin(), arg.choices.end(),
                                          v.get_ref<const std::string&>()) == arg.choices.end())
      return Diagnostic{name, "out_of_range", expected};
  }
  return std::nullopt;
}

// ---- outcomes ----

struct Failure {
  std::string failure;  // workspace_access_blocked, workspace_busy, stale_revision, tool_error
  std::string message;
  std::string status = "error";  // "rejected" when the action was refused before it ran
};

// "rejected" marks refusals made before anything ran, unlike tool_error's "error".
Failure refused(std::string failure, std::string message) {
  return {std::move(failure), std::move(message), "rejected"};
}
Failure tool_error(std::string message) { return {"tool_error", std::move(message), "error"}; }

// The answer's content blocks.
using Outcome = std::expected<json, Failure>;

json text_block(std::string text) { return json{{"type", "text"}, {"text", std::move(text)}}; }
json json_block(const json& value) {
  return text_block(value.dump(2, ' ', false, json::error_handler_t::replace));
}

std::string revision_of(std::string_view raw) { return sha256_hex(raw); }

// Ids are "c_" plus 8 of 36 characters; the loop draws again until the id is unused on this page.
std::string new_card_id(const std::vector<PageCard>& cards) {
  static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kDigits.size() - 1);
  for (;;) {
    std::string id = "c_";
    for (int i = 0; i < 8; ++i) id += kDigits[pick(device)];
    if (std::none_of(cards.begin(), cards.end(), [&](const PageCard& c) { return c.id == id; })) return id;
  }
}

// ---- one call ----

class Action {
 public:
  // Only references are kept, so root, spec and args must outlive the Action; Tools::call runs it
  // at once. The wall clock gives the record's times, while the steady clock measures the
  // duration, so clock changes cannot skew it.
  Action(const fs::path& root, const ToolSpec& spec, const json& args, const CallContext& context,
         ActivityLog& activity, bool may_write)
      : root_(root), spec_(spec), args_(args), activity_(activity), may_write_(may_write) {
    started_ = now_ms();
    clock_ = std::chrono::steady_clock::now();
    name_ = activity_.new_record_name(started_);
    // The record id is the record name without its last five characters.
    record_ = {{"id", name_.substr(0, name_.size() - 5)},
               {"tool", spec.name},
               {"status", "running"},
               {"write", spec.writes},
               {"started", started_},
               {"requestNumber", context.request_number}};
    if (!context.client.empty()) record_["client"] = context.client;
  }

  json run() {
    Outcome outcome = perform();
    record_["status"] = outcome ? "done" : outcome.error().status;
    if (!outcome) record_["failure"] = outcome.error().failure;
    record_["ended"] = now_ms();
    const auto spent = std::chrono::steady_clock::now() - clock_;
    // Rounded to three decimals: 12.34567 ms becomes 12345.67, rounds to 12346 and ends as 12.346.
    record_["durationMs"] =
        std::round(std::chrono::duration<double, std::milli>(spent).count() * 1000) / 1000;
    activity_.write(name_, record_);
    // The code leads the text, e.g. "stale_revision: the space changed since it was read; ...".
    if (!outcome) {
      return json{
          {"content", json::array({text_block(outcome.error().failure + ": " + outcome.error().message)})},
          {"isError", true}};
    }
    return json{{"content", std::move(*outcome)}, {"isError", false}};
  }

 private:
  // Access comes before the arguments, so a blocked workspace answers blocked even to malformed
  // arguments; the write permission is checked only once the arguments are valid.
  Outcome perform() {
    if (auto blocked = access_refusal()) return std::unexpected(*blocked);
    if (auto diagnostic = check_arguments(spec_, args_)) {
      record_["diagnostic"] = {
          {"field", diagnostic->field}, {"reason", diagnostic->reason}, {"expected", diagnostic->expected}};
      return std::unexpected(refused("tool_error", "argument `" + diagnostic->field +
                                                       "`: " + diagnostic->reason + " (expected " +
                                                       diagnostic->expected + ")"));
    }
    if (spec_.writes) {
      if (!may_write_)
        return std::unexpected(refused("tool_error", "the server was started without --write"));
      activity_.write(name_, record_);  // announce the running change before waiting for the lock
    }
    if (spec_.name == "list_spaces") return list_spaces();
    if (spec_.name == "read_space") return read_space();
    if (spec_.name == "search") return search();
    if (spec_.name == "create_card") return create_card();
    // Every other name lands here; in the table only update_card remains.
    return update_card();
  }

  // Missing means allowed; blocked, invalid or unreadable all refuse.
  std::optional<Failure> access_refusal() const {
    // Only a read that succeeds and holds true lets the call go ahead.
    auto access = read_mcp_access(root_);
    if (access && *access) return std::nullopt;
    if (access)
      return refused("workspace_access_blocked",
                     "agent access to this workspace is blocked in Brask Loft's settings");
    return refused(
        "workspace_access_blocked",
        "the workspace's agent access setting cannot be read, so access counts as blocked until it is set "
        "again in Brask Loft's settings (" +
            access.error() + ")");
  }

  // get<std::string> relies on check_arguments having already confirmed that the value is a
  // string.
  std::string text_arg(const char* name, std::string fallback = "") const {
    return args_.contains(name) ? args_[name].get<std::string>() : fallback;
  }

  // No space argument gives "", which parse_page_path reads as the root page. A bad path is
  // recorded with a diagnostic just as argument errors are.
  std::expected<PagePath, Failure> space_arg() {
    const std::string text = text_arg("space");
    auto path = parse_page_path(text);
    if (!path) {
      record_["diagnostic"] = {{"field", "space"}, {"reason", "out_of_range"}, {"expected", "string"}};
      return std::unexpected(refused("tool_error", "not a space path: '" + text + "'"));
    }
    record_["path"] = path->file();
    return *path;
  }

  // The page file's text as it is on disk.
  std::expected<std::string, Failure> read_page(const PagePath& path) const {
    // Only NotFound gets its own message naming the space; other read errors are passed on as
    // formatted.
    auto raw = read_workspace_text(root_, path.file());
    if (raw) return std::move(*raw);
    if (raw.error().kind == WorkspaceError::Kind::NotFound)
      return std::unexpected(tool_error("no space at '" + path.text() + "'"));
    return std::unexpected(tool_error(fmt_workspace_error(raw.error())));
  }

  Outcome list_spaces() {
    json spaces = json::array();
    for (const auto& page : list_pages(root_))
      spaces.push_back({{"space", page.path.text()}, {"title", page.title}, {"id", page.id}});
    record_["count"] = spaces.size();
    record_["countKind"] = "spaces";
    return json::array({json_block({{"spaces", std::move(spaces)}})});
  }

  Outcome read_space() {
    auto path = space_arg();
    if (!path) return std::unexpected(path.error());
    auto raw = read_page(*path);
    if (!raw) return std::unexpected(raw.error());
    const NormalizedText text = normalize_page_text(*raw);
    const std::string title = page_title(text.view(), *path);
    record_["title"] = title;
    record_["count"] = page_cards(text.view()).size();
    record_["countKind"] = "cards";
    json info{
        {"space", path->text()}, {"file", path->file()}, {"title", title}, {"revision", revision_of(*raw)}};
    return json::array({text_block(std::string(text.view())), json_block(info)});
  }

  Outcome search() {
    const std::string query = text_arg("query");
    record_["query"] = query;
    // check_arguments already limited it to a whole number from 1 to kSearchHitCap, so the cast is
    // exact; 50 when it is absent.
    const auto limit = args_.contains("limit") ? static_cast<std::size_t>(args_["limit"].get<double>()) : 50;
    auto hits = search_workspace(root_, query, limit, SearchOptions{}, false);
    if (!hits) return std::unexpected(tool_error(fmt_workspace_error(hits.error())));
    attach_card_ids(*hits);
    record_["count"] = hits->size();
    record_["countKind"] = "hits";
    if (!hits->empty()) record_["firstHit"] = hits->front().path + ":" + std::to_string(hits->front().line);
    return json::array({json_block({{"hits", *hits}})});
  }

  // The line search leaves plain pages' hits without their card; the agent needs it to edit what it found.
  void attach_card_ids(std::vector<SearchHit>& hits) const {
    std::string path;
    std::vector<PageCard> cards;
    for (auto& hit : hits) {
      if (hit.cardId || !(hit.path == "board.md" || hit.path.ends_with("/board.md"))) continue;
      if (hit.path != path) {
        path = hit.path;
        auto raw = read_workspace_text(root_, path);
        cards = raw ? page_cards(normalize_page_text(*raw).view()) : std::vector<PageCard>{};
      }
      for (const auto& card : cards) {
        if (hit.line >= card.first_line && hit.line <= card.last_line) {
          if (!card.id.empty()) hit.cardId = card.id;
          break;
        }
      }
    }
  }

  // The kind's size applies unless w or h is given. The edit runs under the lock, so the id is
  // drawn against the current cards. place_below_cards sets x and y, and then each given
  // coordinate overrides its own axis: with only x given, y still comes from the placement.
  Outcome create_card() {
    auto path = space_arg();
    if (!path) return std::unexpected(path.error());
    NewCard card;
    card.type = text_arg("type", "note");
    card.body = text_arg("text");
    const TextKind& kind = *text_kind(card.type);
    card.w = args_.contains("w") ? args_["w"].get<double>() : kind.w;
    card.h = args_.contains("h") ? args_["h"].get<double>() : kind.h;
    record_["blockType"] = card.type;
    record_["fields"] = {"create"};
    // Optional here: without a revision the card is added whatever changed since the caller's
    // read.
    const auto revision = args_.contains("revision") ? std::optional(text_arg("revision")) : std::nullopt;
    return change_page(*path, revision, [&](std::string_view text) -> std::expected<std::string, Failure> {
      const auto cards = page_cards(text);
      card.id = new_card_id(cards);
      record_["cardId"] = card.id;
      place_below_cards(text, card);
      if (args_.contains("x")) card.x = args_["x"].get<double>();
      if (args_.contains("y")) card.y = args_["y"].get<double>();
      card.created_at = now_ms();
      auto edited = append_card(text, card);
      if (!edited) return std::unexpected(tool_error(edited.error()));
      return std::move(*edited);
    });
  }

  // The revision is required. The first card with the id is edited; locked cards and kinds missing
  // from kTextKinds are refused before replace_card_body runs.
  Outcome update_card() {
    auto path = space_arg();
    if (!path) return std::unexpected(path.error());
    const std::string id = text_arg("cardId");
    record_["cardId"] = id;
    record_["fields"] = {"content"};
    return change_page(
        *path, text_arg("revision"), [&](std::string_view text) -> std::expected<std::string, Failure> {
          const auto cards = page_cards(text);
          const auto card =
              std::find_if(cards.begin(), cards.end(), [&](const PageCard& c) { return c.id == id; });
          if (card == cards.end())
            return std::unexpected(tool_error("no card with the id '" + id + "' on this space"));
          record_["blockType"] = card->type;
          if (card->locked)
            return std::unexpected(tool_error("the card is locked; unlock it in Brask Loft to edit it"));
          if (text_kind(card->type) == nullptr)
            return std::unexpected(
                tool_error("cards of the kind '" + card->type + "' hold no plain text to edit"));
          auto edited = replace_card_body(text, id, text_arg("text"));
          if (!edited) return std::unexpected(tool_error(edited.error()));
          return std::move(*edited);
        });
  }

  // Under the write lock: access again, no pending transaction, the revision, then a fresh generation and the
  // page written whole. The lock is released when this returns.
  Outcome change_page(const PagePath& path, const std::optional<std::string>& revision,
                      const std::function<std::expected<std::string, Failure>(std::string_view)>& edit) {
    // A busy lock is a rejection the caller may retry; any other lock error is a tool error.
    auto lock = lock_workspace_for_write(root_);
    if (!lock) {
      if (is_workspace_busy(lock.error()))
        return std::unexpected(
            refused("workspace_busy", "the workspace is busy with another write; try again"));
      return std::unexpected(tool_error(fmt_workspace_error(lock.error())));
    }
    // Checked again under the lock, because the setting may have changed between perform's check
    // and taking the lock.
    if (auto blocked = access_refusal()) return std::unexpected(*blocked);
    if (transaction_pending())
      return std::unexpected(
          refused("workspace_busy", "Brask Loft is in the middle of a change of several files; try again"));
    auto raw = read_page(path);
    if (!raw) return std::unexpected(raw.error());
    const NormalizedText text = normalize_page_text(*raw);
    record_["title"] = page_title(text.view(), path);
    if (revision && *revision != revision_of(*raw))
      return std::unexpected(refused("stale_revision",
                                     "the space changed since it was read; read it again before "
                                     "editing"));
    // A failed edit returns before any write, leaving the page and the generation untouched.
    auto edited = edit(text.view());
    if (!edited) return std::unexpected(edited.error());
    // The generation is written before the page; if that write fails, the page is not written.
    if (auto generation = write_mutation_generation(root_); !generation)
      return std::unexpected(tool_error(fmt_workspace_error(generation.error())));
    if (auto written = write_workspace_text(root_, path.file(), *edited); !written)
      return std::unexpected(tool_error(fmt_workspace_error(written.error())));
    // The revision of the new text, which the next update_card call can pass without reading the
    // page again.
    json answer{{"space", path.text()}, {"revision", revision_of(*edited)}};
    // Only the lambdas set cardId: create_card with the new id, update_card with the requested
    // one.
    if (record_.contains("cardId")) answer["cardId"] = record_["cardId"];
    return json::array({json_block(answer)});
  }

  // A manifest in the page's storage journal: a change of several files is under way (or was interrupted and
  // waits for the page to recover it). An unreadable journal counts as one.
  bool transaction_pending() const {
    // A missing journal folder means nothing is pending; any other listing error counts as
    // pending.
    auto entries = list_workspace_dir(root_, ".vusk/transactions");
    if (!entries) return entries.error().kind != WorkspaceError::Kind::NotFound;
    return std::any_of(entries->begin(), entries->end(), [](const ListEntry& e) {
      const std::string_view n = e.name;
      // A manifest name has 16 characters: "tx_", then 8 lowercase letters or digits (positions 3
      // to 10), then ".json", e.g. "tx_ab12cd34.json".
      return !e.is_dir && n.size() == 16 && n.starts_with("tx_") && n.ends_with(".json") &&
             std::all_of(n.begin() + 3, n.begin() + 11,
                         [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    });
  }

  // References to the caller's objects; see the constructor.
  const fs::path& root_;
  const ToolSpec& spec_;
  const json& args_;
  ActivityLog& activity_;
  bool may_write_;
  std::uint64_t started_ = 0;
  std::chrono::steady_clock::time_point clock_;
  std::string name_;
  json record_;
};

}  // namespace

json Tools::list() const {
  json tools = json::array();
  for (const auto& spec : tool_specs()) {
    // Write tools are not listed at all on a read-only server, matching offers().
    if (spec.writes && !write_) continue;
    json annotations{{"title", spec.title}, {"readOnlyHint", !spec.writes}, {"openWorldHint", false}};
    if (spec.writes) {
      // The page can take back what the agent changed: its undo restores the cards as they were.
      annotations["destructiveHint"] = false;
      annotations["idempotentHint"] = spec.idempotent;
    }
    tools.push_back({{"name", spec.name},
                     {"title", spec.title},
                     {"description", spec.description},
                     {"inputSchema", input_schema(spec)},
                     {"annotations", std::move(annotations)}});
  }
  return tools;
}

// offers() tells whether this server runs the tool; needs_write() tells, for an unoffered tool,
// whether it exists but needs write access.
bool Tools::offers(std::string_view name) const {
  const ToolSpec* spec = find_tool(name);
  return spec != nullptr && (write_ || !spec->writes);
}

bool Tools::needs_write(std::string_view name) const {
  const ToolSpec* spec = find_tool(name);
  return spec != nullptr && spec->writes && !write_;
}

// Dereferences find_tool's result without a check; Server::handle_request calls this only after
// offers(name) returned true.
json Tools::call(std::string_view name, const json& arguments, const CallContext& context) {
  return Action(root_, *find_tool(name), arguments, context, activity_, write_).run();
}

}  // namespace vusk::mcp

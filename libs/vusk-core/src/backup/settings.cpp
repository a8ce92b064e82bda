/*
 * Keeps a JSON file that maps each workspace key to its BackupSettings: the chosen destination
 * folders and the history of runs. Reading parses the text with a SAX handler into a tree that
 * keeps repeated keys. That tree is then decoded by hand, so a record with a field given twice, a
 * missing field or a wrong type is refused with a message naming the problem. Writing turns the
 * settings back into ordered JSON and replaces the file through an atomic-write helper. Each
 * change reads the whole file, edits one workspace's entry and saves the whole file again.
 */
#include "vusk/backup/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/backup/temp_file.hpp"

namespace vusk::backup {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The parsed text with every object's keys kept in order, repeated ones included, so that a field given
// twice can be refused the way a typed reader refuses it.
struct Node {
  // Only Unsigned numbers and Strings keep their value; every other scalar keeps only its kind,
  // which is all the decoders check for it.
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  explicit Node(Kind k = Kind::Null) : kind(k) {}
  Kind kind;
  std::uint64_t unsigned_value = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

// Turns the parser's events into a Node tree: stack_ holds the containers still open, and each new
// value is placed in the innermost one.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Node root;
  std::string error;

  bool null() override { return add(Node()); }
  bool boolean(bool) override { return add(Node(Node::Kind::Bool)); }
  bool number_integer(number_integer_t) override { return add(Node(Node::Kind::Signed)); }
  bool number_unsigned(number_unsigned_t v) override {
    Node n(Node::Kind::Unsigned);
    n.unsigned_value = v;
    return add(std::move(n));
  }
  bool number_float(number_float_t, const string_t&) override { return add(Node(Node::Kind::Float)); }
  bool string(string_t& v) override {
    Node n(Node::Kind::String);
    n.text = std::move(v);
    return add(std::move(n));
  }
  // Binary values are kept as Null.
  bool binary(binary_t&) override { return add(Node()); }
  bool start_object(std::size_t) override { return open(Node(Node::Kind::Object)); }
  // The key waits in key_ until the next value is placed, and place() then moves it into the
  // object's members.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node(Node::Kind::Array)); }
  bool end_array() override { return close(); }
  // Returning false stops the parse, so sax_parse returns false and the caller reads the message
  // from error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  // With no container open, the value becomes the root. Otherwise it goes into the top container,
  // under the waiting key when that container is an object.
  Node* place(Node&& n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = stack_.back();
    if (parent->kind == Node::Kind::Array) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(key_), std::move(n));
    return &parent->members.back().second;
  }
  bool add(Node&& n) {
    place(std::move(n));
    return true;
  }
  bool open(Node&& n) {
    // Children are added only to the top container, so the vectors holding the containers further
    // down do not grow. The pointers to them on the stack therefore stay valid until each one
    // closes.
    stack_.push_back(place(std::move(n)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  std::vector<Node*> stack_;
  std::string key_;
};

const char* kind_name(Node::Kind k) {
  switch (k) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return "a boolean";
    case Node::Kind::Unsigned:
    // Unsigned and Signed share one name, so messages do not tell them apart.
    case Node::Kind::Signed: return "an integer";
    case Node::Kind::Float: return "a floating point number";
    case Node::Kind::String: return "a string";
    case Node::Kind::Array: return "a sequence";
    case Node::Kind::Object: return "a map";
  }
  return "a value";
}

std::unexpected<std::string> invalid_type(const Node& n, const char* expected) {
  return std::unexpected(std::string("invalid type: ") + kind_name(n.kind) + ", expected " + expected);
}

// Finds the named fields of a record; a repeated one is refused, a missing required one too.
template <std::size_t N>
std::expected<std::array<const Node*, N>, std::string> record_fields(const Node& n,
                                                                     const std::array<const char*, N>& names,
                                                                     const std::array<bool, N>& required,
                                                                     const char* what) {
  // Keys that are not in names are skipped. Given {"destination":"a","destination":"b"}, the
  // second key finds found[0] already set and gives "duplicate field `destination`".
  if (n.kind != Node::Kind::Object) return invalid_type(n, what);
  std::array<const Node*, N> found{};
  for (const auto& [key, value] : n.members) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key != names[i]) continue;
      if (found[i]) return std::unexpected(std::string("duplicate field `") + names[i] + "`");
      found[i] = &value;
    }
  }
  // The required check runs only after the whole scan, so a duplicate is reported before a missing
  // field.
  for (std::size_t i = 0; i < N; ++i)
    if (!found[i] && required[i]) return std::unexpected(std::string("missing field `") + names[i] + "`");
  return found;
}

std::expected<std::optional<std::string>, std::string> optional_text(const Node* n) {
  // An absent field and an explicit null both decode to no value.
  if (!n || n->kind == Node::Kind::Null) return std::nullopt;
  if (n->kind != Node::Kind::String) return invalid_type(*n, "a string");
  return n->text;
}

std::expected<BackupResult, std::string> decode_result(const Node& n) {
  auto f = record_fields<3>(n, {"destination", "path", "error"}, {true, false, false}, "struct BackupResult");
  if (!f) return std::unexpected(f.error());
  auto [destination, path, error] = *f;
  if (destination->kind != Node::Kind::String) return invalid_type(*destination, "a string");
  BackupResult r{destination->text, {}, {}};
  auto p = optional_text(path);
  if (!p) return std::unexpected(p.error());
  auto e = optional_text(error);
  if (!e) return std::unexpected(e.error());
  r.path = std::move(*p);
  r.error = std::move(*e);
  return r;
}

std::expected<BackupRecord, std::string> decode_record(const Node& n) {
  auto f = record_fields<2>(n, {"time", "results"}, {true, true}, "struct BackupRecord");
  if (!f) return std::unexpected(f.error());
  auto [time, results] = *f;
  // A nonnegative integer arrives as Unsigned. A value of -1 is Signed and gives "invalid type: an
  // integer, expected u64", and 1.5 is Float and is refused the same way.
  if (time->kind != Node::Kind::Unsigned) return invalid_type(*time, "u64");
  if (results->kind != Node::Kind::Array) return invalid_type(*results, "a sequence");
  BackupRecord record{time->unsigned_value, {}};
  for (const Node& item : results->items) {
    auto r = decode_result(item);
    if (!r) return std::unexpected(r.error());
    record.results.push_back(std::move(*r));
  }
  return record;
}

std::expected<BackupSettings, std::string> decode_settings(const Node& n) {
  const Node* destinations = nullptr;
  const Node* history = nullptr;
  // Settings are also accepted as a two-element array with destinations first; [[], [], []] gives
  // "invalid length 3, expected struct BackupSettings with 2 elements".
  if (n.kind == Node::Kind::Array) {
    if (n.items.size() != 2)
      return std::unexpected("invalid length " + std::to_string(n.items.size()) +
                             ", expected struct BackupSettings with 2 elements");
    destinations = &n.items[0];
    history = &n.items[1];
  } else {
    auto f = record_fields<2>(n, {"destinations", "history"}, {true, true}, "struct BackupSettings");
    if (!f) return std::unexpected(f.error());
    destinations = (*f)[0];
    history = (*f)[1];
  }
  if (destinations->kind != Node::Kind::Array) return invalid_type(*destinations, "a sequence");
  if (history->kind != Node::Kind::Array) return invalid_type(*history, "a sequence");
  BackupSettings settings;
  for (const Node& d : destinations->items) {
    if (d.kind != Node::Kind::String) return invalid_type(d, "a string");
    settings.destinations.push_back(d.text);
  }
  for (const Node& h : history->items) {
    auto r = decode_record(h);
    if (!r) return std::unexpected(r.error());
    settings.history.push_back(std::move(*r));
  }
  return settings;
}

}  // namespace

ordered_json backup_result_json(const BackupResult& result) {
  ordered_json j = ordered_json::object();
  j["destination"] = result.destination;
  // An absent path or error is written as null, so each result object always carries all three
  // keys; decode_result reads null and absence alike.
  j["path"] = result.path ? ordered_json(*result.path) : ordered_json(nullptr);
  j["error"] = result.error ? ordered_json(*result.error) : ordered_json(nullptr);
  return j;
}

ordered_json backup_settings_json(const BackupSettings& settings) {
  ordered_json history = ordered_json::array();
  for (const auto& record : settings.history) {
    ordered_json results = ordered_json::array();
    for (const auto& r : record.results) results.push_back(backup_result_json(r));
    ordered_json rec = ordered_json::object();
    rec["time"] = record.time;
    rec["results"] = std::move(results);
    history.push_back(std::move(rec));
  }
  ordered_json j = ordered_json::object();
  j["destinations"] = settings.destinations;
  j["history"] = std::move(history);
  return j;
}

std::expected<BackupSettingsFile, std::string> decode_backup_settings(std::string_view text) {
  TreeBuilder builder;
  if (!nlohmann::json::sax_parse(text, &builder)) return std::unexpected(builder.error);
  // Any other root, such as an array or a bare string, is refused before any entry is read.
  if (builder.root.kind != Node::Kind::Object) return invalid_type(builder.root, "a map");
  BackupSettingsFile file;
  for (const auto& [key, value] : builder.root.members) {
    auto settings = decode_settings(value);
    if (!settings) return std::unexpected(settings.error());
    file[key] = std::move(*settings);  // a key given twice: the later value wins
  }
  return file;
}

std::string encode_backup_settings(const BackupSettingsFile& file) {
  ordered_json j = ordered_json::object();
  for (const auto& [key, settings] : file) j[key] = backup_settings_json(settings);
  // dump() without an indent writes the whole file as one line.
  return j.dump();
}

std::expected<BackupSettingsFile, std::string> parse_backup_settings(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file reads as an empty map, so the first save creates the file.
    if (errno == ENOENT) return BackupSettingsFile{};
    return std::unexpected(os_error_text(errno));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return decode_backup_settings(text);
}

std::expected<void, std::string> save_backup_settings(const fs::path& path, const BackupSettingsFile& file) {
  fs::path parent = path.parent_path();
  // A bare file name has no parent folder to create, so it is refused.
  if (parent.empty()) return std::unexpected("Configuração inválida.");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  // The whole encoded text is handed over at once; on failure the returned error's description
  // becomes the message.
  auto written = replace_file_atomically(path, as_bytes_span(encode_backup_settings(file)), {.temp_prefix = ".tmp"});
  if (!written) return std::unexpected(written.error().description);
  return {};
}

fs::path backup_settings_path(const fs::path& config_dir) { return config_dir / "backup.json"; }

std::expected<BackupSettings, std::string> workspace_backup_settings(const fs::path& path,
                                                                     const std::string& workspace) {
  auto file = parse_backup_settings(path);
  if (!file) return std::unexpected(file.error());
  auto it = file->find(workspace);
  // An unknown workspace gets default settings, and these are not written back.
  return it == file->end() ? BackupSettings{} : it->second;
}

namespace {

template <class Change>
std::expected<BackupSettings, std::string> change_workspace_settings(const fs::path& path, const std::string& workspace,
                                                                     Change change) {
  auto file = parse_backup_settings(path);
  if (!file) return std::unexpected(file.error());
  // operator[] adds a default entry for a workspace not yet in the file, so even a change that
  // alters nothing saves that entry.
  BackupSettings& settings = (*file)[workspace];
  // When change fails, the function returns before saving, so the file on disk keeps its old
  // contents.
  if (auto changed = change(settings); !changed) return std::unexpected(changed.error());
  if (auto saved = save_backup_settings(path, *file); !saved) return std::unexpected(saved.error());
  // settings refers into *file, which lives until return, so the copy returned is the state just
  // saved.
  return settings;
}

}  // namespace

std::expected<BackupSettings, std::string> add_backup_destination(const fs::path& path, const std::string& workspace,
                                                                  const std::string& folder) {
  return change_workspace_settings(path, workspace, [&](BackupSettings& s) -> std::expected<void, std::string> {
    // Matching is by exact string. A folder already listed returns success without growing the
    // list, though the file is still rewritten.
    if (std::find(s.destinations.begin(), s.destinations.end(), folder) != s.destinations.end()) return {};
    // Once the list holds kMaxBackupDestinations entries, any new folder is refused.
    if (s.destinations.size() >= kMaxBackupDestinations) return std::unexpected("Limite de 16 destinos de backup.");
    s.destinations.push_back(folder);
    return {};
  });
}

std::expected<BackupSettings, std::string> remove_backup_destination(const fs::path& path,
                                                                     const std::string& workspace,
                                                                     const std::string& folder) {
  return change_workspace_settings(path, workspace, [&](BackupSettings& s) -> std::expected<void, std::string> {
    // Every entry equal to folder is erased; a folder that is not listed leaves the list as it
    // was.
    std::erase(s.destinations, folder);
    return {};
  });
}

std::expected<void, std::string> record_backup_run(const fs::path& path, const std::string& workspace,
                                                   BackupRecord record) {
  auto changed = change_workspace_settings(path, workspace, [&](BackupSettings& s) -> std::expected<void, std::string> {
    // The newest record goes first, so trimming to kMaxBackupHistory drops the oldest ones at the
    // end.
    s.history.insert(s.history.begin(), std::move(record));
    if (s.history.size() > kMaxBackupHistory) s.history.resize(kMaxBackupHistory);
    return {};
  });
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace vusk::backup

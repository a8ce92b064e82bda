/*
 * Runs the spell checker's loading cycle for the open workspace. Runtime::current is a locked
 * shared cell that holds the current SpellRecord. start_spell_reload swaps in a new record under
 * that lock and announces "spell-loading", then queues two blocking jobs: one frees the old record
 * and one loads the new one. spell_reload_blocking fills the record with an engine or an error
 * text and announces "spell-ready" only if the record is still the current one. A record's outcome
 * is empty while loading and is set at most once, which spell_status_value turns into the loading,
 * active or error fields.
 */
#include "vusk/spell/runtime.hpp"

#include <malloc.h>
#include <unicode/utf8.h>

#include <memory>
#include <system_error>
#include <utility>
#include <unordered_set>

#include "vusk/spell/active_languages.hpp"
#include "vusk/spell/dictionary.hpp"
#include "vusk/spell/personal.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk::spell {
namespace {

// Copies each valid UTF-8 sequence as it is and puts a fixed three-byte sequence in place of each
// malformed one, so the workspace path can be shown as text.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.data() + start, static_cast<size_t>(i - start));
  }
  return out;
}

SpellRecord::Outcome load_or_error(const std::filesystem::path& root, const SpellHost& host) {
  auto store = dictionaries_dir(host);
  if (!store) return store.error();
  auto ids = read_active_languages(host);
  if (!ids) return ids.error();

  EngineData data{root, {}, {}};
  std::vector<std::string> active;
  std::unordered_set<std::string> seen;
  for (const auto& id : *ids) {
    // One invalid id in the active list fails the whole load.
    if (!is_valid_pack_id(id)) return fmt_workspace_error(WorkspaceError::invalid_path(id));
    // A repeated id is loaded once, in the place where it first appears.
    if (!seen.insert(id).second) continue;
    auto folder = *store / id;
    std::error_code ec;
    auto status = std::filesystem::status(folder, ec);  // follows links: a link to a folder is a folder
    if (ec && status.type() != std::filesystem::file_type::not_found)
      return fmt_workspace_error(WorkspaceError::of_io(io_error_from_errno(ec.value())));
    // An active language whose folder is missing is skipped without an error.
    if (status.type() == std::filesystem::file_type::not_found) continue;
    if (status.type() != std::filesystem::file_type::directory)
      return fmt_workspace_error(WorkspaceError::invalid_path(id));
    auto dictionary = read_dictionary_pair(folder, id);
    if (!dictionary) return fmt_workspace_error(dictionary.error());
    // The dictionaries keep the order of the active list.
    data.dictionaries.push_back({id, std::move(*dictionary)});
    active.push_back(id);
  }
  auto personal = load_personal_dictionary(root);
  if (!personal) return fmt_workspace_error(personal.error());
  data.personal = std::move(personal->words);
  return std::make_shared<SpellEngine>(std::move(active), std::move(data));
}

void spell_reload_blocking(CurrentRecord& cell, const SpellHost& host, const std::shared_ptr<SpellRecord>& record) {
  // A record that already has an outcome is not loaded again; it is only announced.
  const bool loading = !record->outcome();
  if (loading) record->fill(load_spell_engine(record->root(), host));
  // If the cell lock cannot be taken, nothing is announced.
  if (auto current = cell.lock()) {
    // Sent with the lock held, so that a record replaced meanwhile is never announced.
    if (**current == record) emit_spell_status(host, "spell-ready", spell_status_value(record.get()));
  }
  // Parsing leaves the allocator holding megabytes of freed pages, which go back to the system.
  if (loading) malloc_trim(0);
}

}  // namespace

// near is built from the member dictionary, so it relies on dictionary being declared before near.
LoadedDictionary::LoadedDictionary(std::string dictionary_id, nuspell::Dictionary loaded)
    : id(std::move(dictionary_id)), dictionary(std::move(loaded)), near(dictionary) {}

Runtime::~Runtime() {
  // Clearing the cell makes any load still running see that its record is no longer current, so it
  // announces nothing.
  if (auto c = current->lock()) **c = nullptr;
}

SpellRecord::SpellRecord(std::filesystem::path root)
    : root_(std::move(root)), workspace_(utf8_lossy(root_.native())) {}

std::optional<SpellRecord::Outcome> SpellRecord::outcome() const {
  std::lock_guard lock(cell_mutex_);
  return cell_;
}

// The first outcome wins, and later calls are ignored.
void SpellRecord::fill(Outcome outcome) {
  std::lock_guard lock(cell_mutex_);
  if (!cell_) cell_ = std::move(outcome);
}

nlohmann::ordered_json to_json(const SpellStatus& s) {
  using nlohmann::ordered_json;
  return {{"workspace", s.workspace ? ordered_json(*s.workspace) : ordered_json(nullptr)},
          {"loading", s.loading},
          {"active", s.active},
          {"error", s.error ? ordered_json(*s.error) : ordered_json(nullptr)}};
}

// Any std::exception thrown while loading becomes the record's error text, so the record always
// ends up filled.
SpellRecord::Outcome load_spell_engine(const std::filesystem::path& root, const SpellHost& host) {
  try {
    return load_or_error(root, host);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::expected<void, std::string> start_spell_reload(Runtime& runtime, const SpellHost& host,
                                                    std::filesystem::path root,
                                                    std::shared_ptr<SpellRecord> expected) {
  auto record = std::make_shared<SpellRecord>(std::move(root));
  std::shared_ptr<SpellRecord> replaced;
  {
    auto current = runtime.current->lock();
    if (!current) return std::unexpected(current.error());
    // When expected is given, the swap happens only if it is still the current record; otherwise
    // another reload has already taken over, and this returns success with no effect.
    if (expected && **current != expected) return {};
    replaced = std::exchange(**current, record);
    // Announced under the lock, so "spell-loading" for this record goes out before its load job is
    // queued.
    emit_spell_status(host, "spell-loading", spell_status_value(record.get()));
  }
  // Freeing a loaded dictionary takes tens of milliseconds: the caller (ws_open) never waits for it.
  // One shared box, so that whichever copy of the job runs lets the record go there.
  if (replaced) {
    auto box = std::make_shared<std::shared_ptr<SpellRecord>>(std::move(replaced));
    host.run_blocking([box] {
      box->reset();
      malloc_trim(0);
    });
  }
  // The job captures the cell's shared_ptr, so the cell stays alive even if the Runtime is
  // destroyed before the job runs.
  host.run_blocking([cell = runtime.current, host, record] { spell_reload_blocking(*cell, host, record); });
  return {};
}

std::expected<std::shared_ptr<SpellRecord>, std::string> current_spell_record(Runtime& runtime) {
  auto current = runtime.current->lock();
  if (!current) return std::unexpected(current.error());
  // May be a null pointer when no workspace has been loaded.
  return **current;
}

SpellStatus spell_status_value(const SpellRecord* record) {
  SpellStatus s;
  // A null record gives the default status, with no workspace.
  if (record == nullptr) return s;
  s.workspace = record->workspace();
  auto outcome = record->outcome();
  if (!outcome) {
    s.loading = true;
  } else if (auto* engine = std::get_if<std::shared_ptr<SpellEngine>>(&*outcome)) {
    s.active = (*engine)->active;
  } else {
    s.error = std::get<std::string>(*outcome);
  }
  return s;
}

void emit_spell_status(const SpellHost& host, const std::string& event, const SpellStatus& status) {
  if (host.emit) host.emit(event, to_json(status));
}

std::expected<SpellStatus, std::string> spell_status(Runtime& runtime) {
  auto record = current_spell_record(runtime);
  if (!record) return std::unexpected(record.error());
  return spell_status_value(record->get());
}

std::expected<void, std::string> reload_after_pack_change(Runtime& runtime, const SpellHost& host) {
  auto record = current_spell_record(runtime);
  if (!record) return std::unexpected(record.error());
  // With no current record there is nothing to reload.
  if (!*record) return {};
  // Passing the current record as expected keeps a reload that started meanwhile from being
  // overwritten.
  return start_spell_reload(runtime, host, (*record)->root(), *record);
}

}  // namespace vusk::spell

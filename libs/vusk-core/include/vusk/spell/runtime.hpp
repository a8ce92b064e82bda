#pragma once
// The spell service's state for the whole process: one loaded engine for the open workspace, replaced by a
// background reload whenever a workspace opens or the installed or active dictionaries change.
//
// Opening a workspace calls start_spell_reload(runtime, host, root) right after storing the new root: it
// makes the new record current, sends `spell-loading`, starts the load on the blocking pool and returns at
// once; the load ends with `spell-ready` while its record is still the current one.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <nuspell/dictionary.hxx>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "vusk/spell/host.hpp"
#include "vusk/spell/locks.hpp"
#include "vusk/spell/near_words.hpp"
#include "vusk/spell/packs.hpp"

namespace vusk::spell {

struct LoadedDictionary {
  LoadedDictionary(std::string dictionary_id, nuspell::Dictionary loaded);
  std::string id;
  nuspell::Dictionary dictionary;
  NearWords near;  // over `dictionary`, in place of its own search for near words
};

// What checks read and the personal dictionary writes, behind the engine's readers-writer lock.
struct EngineData {
  std::filesystem::path root;
  std::vector<LoadedDictionary> dictionaries;  // active-list order; the first is the main language
  std::set<std::string> personal;              // lower-case personal words
};

struct SpellEngine {
  SpellEngine(std::vector<std::string> active_ids, EngineData loaded)
      : active(std::move(active_ids)), data(std::move(loaded)) {}
  const std::vector<std::string> active;  // the ids actually loaded
  SpellShared<EngineData> data;
};

// One load of the engine for one workspace root. Loading until its cell is filled, exactly once, with the
// engine or the load's error text.
class SpellRecord {
 public:
  using Outcome = std::variant<std::shared_ptr<SpellEngine>, std::string>;

  explicit SpellRecord(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  const std::string& workspace() const { return workspace_; }

  // None while loading.
  std::optional<Outcome> outcome() const;
  // Only the first fill counts.
  void fill(Outcome outcome);

 private:
  std::filesystem::path root_;
  std::string workspace_;  // root_ as text, unrepresentable characters replaced by U+FFFD
  mutable std::mutex cell_mutex_;
  std::optional<Outcome> cell_;
};

using CurrentRecord = SpellGuarded<std::shared_ptr<SpellRecord>>;

struct Runtime {
  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Load jobs share `current` and may outlive the runtime; once it is gone none of them is announced.
  ~Runtime();

  std::shared_ptr<SpellLock> personal_lock = std::make_shared<SpellLock>();
  std::shared_ptr<SpellLock> pack_lock = std::make_shared<SpellLock>();
  std::shared_ptr<CurrentRecord> current = std::make_shared<CurrentRecord>();  // null until a workspace opens
  SpellGuarded<std::vector<Pack>> catalog;                                    // the last pack catalogue
};

// The answer of spell_status and the payload of spell-loading and spell-ready.
struct SpellStatus {
  std::optional<std::string> workspace;
  bool loading = false;
  std::vector<std::string> active;
  std::optional<std::string> error;
  bool operator==(const SpellStatus&) const = default;
};
nlohmann::ordered_json to_json(const SpellStatus& status);

// Makes a new record for `root` current, sends spell-loading and starts its load. With `expected`, nothing
// happens (success, no event) unless that very record is still the current one.
std::expected<void, std::string> start_spell_reload(Runtime& runtime, const SpellHost& host,
                                                    std::filesystem::path root,
                                                    std::shared_ptr<SpellRecord> expected = nullptr);

// The current record (null when none), or kPoisonedLock.
std::expected<std::shared_ptr<SpellRecord>, std::string> current_spell_record(Runtime& runtime);

// The status of a record; the "no record" shape for null.
SpellStatus spell_status_value(const SpellRecord* record);
void emit_spell_status(const SpellHost& host, const std::string& event, const SpellStatus& status);

// The command spell_status.
std::expected<SpellStatus, std::string> spell_status(Runtime& runtime);

// After a pack change: reloads the current record's workspace, unless a newer reload replaced it meanwhile.
std::expected<void, std::string> reload_after_pack_change(Runtime& runtime, const SpellHost& host);

// The load of one record: dictionaries of the active list, then the personal words. The error text when any
// step fails.
SpellRecord::Outcome load_spell_engine(const std::filesystem::path& root, const SpellHost& host);

}  // namespace vusk::spell

namespace vusk {
using Runtime = spell::Runtime;
}

#pragma once
// The workspace's personal dictionary, dicionario-pessoal.md at its root: one word per "- " list item, a
// file the user may also edit by hand. The program only appends items, never rewrites or reorders lines.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "vusk/spell/locks.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk::spell {

class SpellRecord;

inline constexpr std::string_view kPersonalFile = "dicionario-pessoal.md";
inline constexpr std::uint64_t kPersonalFileCap = 1'048'576;
// What a new personal dictionary begins with (65 bytes).
inline constexpr std::string_view kPersonalTemplate =
    "---\nvusk: 1\nkind: dicionario-pessoal\n---\n\n# Dicionário pessoal\n\n";

struct PersonalDictionary {
  std::string text;             // the whole file; empty when there is none
  std::set<std::string> words;  // lower-case
};

// The lower-case words of the "- " items that hold a single word.
std::set<std::string> personal_words(std::string_view text);

WorkspaceResult<PersonalDictionary> load_personal_dictionary(const std::filesystem::path& root);

// The blocking part of spell_add_personal for the record the command started with: true when the word was
// added, false when it was already there (the file then untouched). Additions run one at a time under
// `personal_lock`, with the engine's writer lock held across the reread, the write and the set update.
std::expected<bool, std::string> add_personal_word(const SpellRecord& record, SpellLock& personal_lock,
                                                   std::string_view word);

}  // namespace vusk::spell

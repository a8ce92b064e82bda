#pragma once
// Word checks and suggestions against the engine of one record. While a record loads, or after its load
// failed, nothing is misspelt and nothing is suggested.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/parallel_parts.hpp"
#include "vusk/spell/runtime.hpp"

namespace vusk::spell {

inline constexpr std::size_t kMaxCheckBatch = 4096;
inline constexpr std::uint64_t kDefaultSuggestions = 5;
inline constexpr std::uint64_t kMaxSuggestions = 20;

// Cheap rules first (addresses, numbers, codes, acronyms, single characters), then the dictionaries in
// active-list order, then the personal words.
bool is_word_correct(const EngineData& engine, std::string_view token);

// The next word from `pos` on that is_word_correct rejects (pos moves past it), or null at the end.
const std::string* next_misspelt_word(const EngineData& engine, const std::vector<std::string>& words,
                                      std::size_t& pos);

// "Cada verificação aceita até 4096 palavras." for a larger batch.
std::expected<void, std::string> check_batch_size(const std::vector<std::string>& words);

// The rejected words in the order given, repeats kept. A large batch is checked in parts, some of them on
// jobs handed to `post` (none: all on the calling thread).
std::vector<std::string> misspelt_words(const EngineData& engine, const std::vector<std::string>& words,
                                        const PostJob& post = {});
// The same against a record's engine. Null record: none.
std::expected<std::vector<std::string>, std::string> misspelt_words(const SpellRecord* record,
                                                                    const std::vector<std::string>& words,
                                                                    const PostJob& post = {});

// 5 when absent, at most 20.
std::uint64_t suggestion_limit(std::optional<std::uint64_t> requested);

// Distinct suggestions of the dictionaries in order, at most `limit`; none for a correct word. Each
// dictionary gives its checker's own candidates first, then, while the list is short, its near words, whose
// search runs partly on jobs handed to `post`.
std::vector<std::string> suggestions(const EngineData& engine, std::string_view word, std::uint64_t limit,
                                     const PostJob& post = {});
// The same against a record's engine. Null record: none.
std::expected<std::vector<std::string>, std::string> suggestions(const SpellRecord* record, std::string_view word,
                                                                 std::uint64_t limit, const PostJob& post = {});

}  // namespace vusk::spell

#include "vusk/spell/checks.hpp"

#include <algorithm>

#include "vusk/spell/words.hpp"

namespace vusk::spell {
namespace {

// The loaded engine of a record, or null while it loads, after a failed load and without a record.
const SpellEngine* ready_engine(const SpellRecord* record, std::optional<SpellRecord::Outcome>& keep) {
  if (record == nullptr) return nullptr;
  keep = record->outcome();
  if (!keep) return nullptr;
  auto* engine = std::get_if<std::shared_ptr<SpellEngine>>(&*keep);
  return engine ? engine->get() : nullptr;
}

// `f` over the engine's data under its read lock; no words while there is no ready engine.
template <class F>
std::expected<std::vector<std::string>, std::string> with_engine(const SpellRecord* record, F&& f) {
  std::optional<SpellRecord::Outcome> keep;
  const SpellEngine* engine = ready_engine(record, keep);
  if (engine == nullptr) return std::vector<std::string>{};
  auto data = engine->data.read();
  if (!data) return std::unexpected(data.error());
  return f(**data);
}

}  // namespace

bool is_word_correct(const EngineData& engine, std::string_view token) {
  if (is_correct_without_dictionary(token)) return true;
  for (const auto& d : engine.dictionaries)
    if (d.dictionary.spell(token)) return true;
  return !engine.personal.empty() && engine.personal.contains(lower_case_word(token));
}

const std::string* next_misspelt_word(const EngineData& engine, const std::vector<std::string>& words,
                                      std::size_t& pos) {
  while (pos < words.size()) {
    const std::string& w = words[pos++];
    if (!is_word_correct(engine, w)) return &w;
  }
  return nullptr;
}

std::expected<void, std::string> check_batch_size(const std::vector<std::string>& words) {
  if (words.size() > kMaxCheckBatch) return std::unexpected(std::string("Cada verificação aceita até 4096 palavras."));
  return {};
}

std::expected<std::vector<std::string>, std::string> misspelt_words(const SpellRecord* record,
                                                                    const std::vector<std::string>& words) {
  return with_engine(record, [&](const EngineData& data) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (const std::string* w = next_misspelt_word(data, words, pos)) out.push_back(*w);
    return out;
  });
}

std::uint64_t suggestion_limit(std::optional<std::uint64_t> requested) {
  return requested ? std::min(*requested, kMaxSuggestions) : kDefaultSuggestions;
}

std::expected<std::vector<std::string>, std::string> suggestions(const SpellRecord* record, std::string_view word,
                                                                 std::uint64_t limit) {
  return with_engine(record, [&](const EngineData& data) {
    std::vector<std::string> out;
    if (limit == 0 || is_word_correct(data, word) || word.size() > kMaxWordBytes) return out;
    std::vector<std::string> found;
    for (const auto& d : data.dictionaries) {
      found.clear();
      d.dictionary.suggest(word, found);
      for (auto& s : found) {
        if (std::find(out.begin(), out.end(), s) != out.end()) continue;
        out.push_back(std::move(s));
        if (out.size() >= limit) return out;
      }
    }
    return out;
  });
}

}  // namespace vusk::spell

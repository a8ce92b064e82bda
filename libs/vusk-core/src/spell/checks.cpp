#include "vusk/spell/checks.hpp"

#include <algorithm>
#include <array>
#include <thread>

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

// A suggestion that splits the word at spaces is only worth offering when every piece is a word of one of
// the dictionaries: the checker also proposes splits such as "es crver" for "escrver".
bool splits_into_words(const EngineData& engine, std::string_view suggestion) {
  std::size_t start = 0;
  while (start <= suggestion.size()) {
    std::size_t end = suggestion.find(' ', start);
    if (end == std::string_view::npos) end = suggestion.size();
    const std::string_view piece = suggestion.substr(start, end - start);
    if (!piece.empty() && std::none_of(engine.dictionaries.begin(), engine.dictionaries.end(),
                                       [&](const auto& d) { return d.dictionary.spell(piece); }))
      return false;
    start = end + 1;
  }
  return true;
}

// The program's own words, which its interface and welcome page use in every language.
bool is_product_word(std::string_view token) {
  static constexpr std::array<std::string_view, 11> kWords = {
      "brask", "canvas", "card", "cards", "ctrl", "loft", "md", "plugin", "plugins", "workspace", "workspaces"};
  if (token.size() > 10) return false;
  const std::string lower = lower_case_word(token);
  return std::find(kWords.begin(), kWords.end(), lower) != kWords.end();
}

}  // namespace

bool is_word_correct(const EngineData& engine, std::string_view token) {
  if (is_correct_without_dictionary(token) || is_product_word(token)) return true;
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

std::vector<std::string> misspelt_words(const EngineData& engine, const std::vector<std::string>& words,
                                        const PostJob& post) {
  // The engine's checks run side by side on one dictionary; each part keeps its words in order, so the
  // joined answer is the one a single pass gives.
  constexpr std::size_t kWordsPerPart = 256;
  const std::size_t parts = (words.size() + kWordsPerPart - 1) / kWordsPerPart;
  std::vector<std::vector<std::string>> found(parts);
  run_parts(parts, std::max(1u, std::thread::hardware_concurrency()) - 1, [&](std::size_t k) {
    const std::size_t end = std::min(words.size(), (k + 1) * kWordsPerPart);
    for (std::size_t i = k * kWordsPerPart; i < end; ++i) {
      if (!is_word_correct(engine, words[i])) found[k].push_back(words[i]);
    }
  }, post);
  std::vector<std::string> out;
  for (auto& part : found) {
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> misspelt_words(const SpellRecord* record,
                                                                    const std::vector<std::string>& words,
                                                                    const PostJob& post) {
  return with_engine(record, [&](const EngineData& data) { return misspelt_words(data, words, post); });
}

std::uint64_t suggestion_limit(std::optional<std::uint64_t> requested) {
  return requested ? std::min(*requested, kMaxSuggestions) : kDefaultSuggestions;
}

std::vector<std::string> suggestions(const EngineData& engine, std::string_view word, std::uint64_t limit,
                                     const PostJob& post) {
  std::vector<std::string> out;
  if (limit == 0 || is_word_correct(engine, word) || word.size() > kMaxWordBytes) return out;
  const auto take = [&](std::vector<std::string>& found) {
    for (auto& s : found) {
      if (std::find(out.begin(), out.end(), s) != out.end()) continue;
      if (s.find(' ') != std::string::npos && !splits_into_words(engine, s)) continue;
      out.push_back(std::move(s));
      if (out.size() >= limit) return true;
    }
    return false;
  };
  std::vector<std::string> found;
  for (const auto& d : engine.dictionaries) {
    found.clear();
    d.dictionary.suggest(word, found);
    if (take(found)) return out;
    found = out;
    d.near.suggest(d.dictionary, word, limit - out.size(), found, post);
    found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(out.size()));
    if (take(found)) return out;
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> suggestions(const SpellRecord* record,
                                                                 std::string_view word, std::uint64_t limit,
                                                                 const PostJob& post) {
  return with_engine(record, [&](const EngineData& data) { return suggestions(data, word, limit, post); });
}

}  // namespace vusk::spell

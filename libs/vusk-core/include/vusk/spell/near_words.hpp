#pragma once
// Our own search for dictionary words that look like a misspelt one. The checker's own search of that kind
// compares the word with every stem of the list in a slow similarity (hundreds of milliseconds on a large
// list), so it is turned off and this one takes its place: the stems, lower-cased once when the first
// suggestion is asked for (a session that asks none keeps no index), are ranked by the letter pairs they
// share with the word, and the forms of the best stems by edit distance.
#include <cstdint>
#include <memory>
#include <mutex>
#include <nuspell/dictionary.hxx>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/parallel_parts.hpp"

namespace vusk::spell {

class NearWords {
 public:
  NearWords() = default;
  // Turns the own search of `dictionary` of this kind off.
  explicit NearWords(nuspell::Dictionary& dictionary);

  // Up to `want` words of `dictionary` (the one given to the constructor) near `word`, nearest first,
  // appended to `out`; words already in `out` are skipped. Parts of the search run on jobs handed to `post`
  // (none: all on the calling thread); the answer is the same either way.
  void suggest(const nuspell::Dictionary& dictionary, std::string_view word, std::size_t want,
               std::vector<std::string>& out, const PostJob& post = {}) const;

 private:
  void index(const nuspell::Dictionary& dictionary) const;

  std::unique_ptr<std::once_flag> indexed_ = std::make_unique<std::once_flag>();
  // Written once, under `indexed_`. Stem k is entry places_[k].second of bucket places_[k].first of the list
  // (a place, not an address: the dictionary may be moved after indexing).
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> places_;
  mutable std::vector<std::uint32_t> starts_;  // stem k is text_[starts_[k], starts_[k + 1])
  mutable std::string text_;                   // the stems, lower-cased
};

}  // namespace vusk::spell

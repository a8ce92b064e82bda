#include "vusk/spell/near_words.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <nuspell/suggester.hxx>
#include <thread>

#include "vusk/spell/words.hpp"

namespace vusk::spell {
namespace {

using Entry = nuspell::Word_List::value_type;

// The dictionary's engine, whose candidate passes and word list the public class keeps private.
const nuspell::Suggester& engine_of(const nuspell::Dictionary& d) {
  return (const nuspell::Suggester&)d;  // NOLINT: the only way to reach a private base
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(s.size());) {
    UChar32 c;
    U8_NEXT(s.data(), i, static_cast<std::int32_t>(s.size()), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// Edit distance where a swap of neighbours counts as one edit, as the commonest slip of the fingers.
int edit_distance(const std::u32string& a, const std::u32string& b, std::vector<int>& rows) {
  const std::size_t m = b.size() + 1;
  rows.assign(3 * m, 0);
  int* before = rows.data();
  int* prev = before + m;
  int* cur = prev + m;
  for (std::size_t j = 0; j < m; ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j < m; ++j) {
      int c = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) c = std::min(c, before[j - 2] + 1);
      cur[j] = c;
    }
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  return prev[m - 1];
}

// `f` for every pair of neighbouring bytes of the text, its two ends marked.
template <class F>
void each_pair(std::string_view text, F&& f) {
  unsigned prev = '^';
  for (unsigned char c : text) {
    f((prev << 8) | c);
    prev = c;
  }
  f((prev << 8) | '$');
}

// The word with its first letter made a capital, as the checker gives suggestions for a capitalised word.
std::string with_capital(std::string word) {
  std::int32_t end = 0;
  UChar32 c;
  U8_NEXT(word.data(), end, static_cast<std::int32_t>(word.size()), c);
  const UChar32 title = u_totitle(c);
  if (c < 0 || title == c) return word;
  char buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, title);
  return std::string(buf, static_cast<std::size_t>(n)) + word.substr(static_cast<std::size_t>(end));
}

}  // namespace

NearWords::NearWords(nuspell::Dictionary& dictionary) {
  ((nuspell::Suggester&)dictionary).max_ngram_suggestions = 0;  // NOLINT: as in engine_of
}

void NearWords::index(const nuspell::Dictionary& dictionary) const {
  const auto& engine = engine_of(dictionary);
  for (std::size_t b = 0; b != engine.words.bucket_count(); ++b) {
    std::uint32_t place = 0;
    for (const Entry& e : engine.words.bucket_data(b)) {
      ++place;
      const auto& flags = e.second;
      if (flags.contains(engine.forbiddenword_flag) ||
          flags.contains(nuspell::Suggester::HIDDEN_HOMONYM_FLAG) || flags.contains(engine.nosuggest_flag) ||
          flags.contains(engine.compound_onlyin_flag))
        continue;
      places_.emplace_back(static_cast<std::uint32_t>(b), place - 1);
      starts_.push_back(static_cast<std::uint32_t>(text_.size()));
      text_ += lower_case_word(e.first);
    }
  }
  starts_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void NearWords::suggest(const nuspell::Dictionary& dictionary, std::string_view word, std::size_t want,
                        std::vector<std::string>& out, const PostJob& post) const {
  if (want == 0) return;
  std::call_once(*indexed_, [&] { index(dictionary); });
  if (places_.empty()) return;
  const std::string lower = lower_case_word(word);
  std::vector<bool> in_word(1 << 16);
  each_pair(lower, [&](unsigned k) { in_word[k] = true; });
  // A fixed number of parts, whatever the cores, so the answer never depends on the machine.
  constexpr std::size_t kParts = 8;
  const std::size_t helpers = std::max(1u, std::thread::hardware_concurrency()) - 1;

  // The stems sharing most letter pairs with the word, a pair the word lacks and extra length costing; the
  // best of each part, then the best of those, ties to the stem first indexed.
  struct Ranked {
    int score;
    std::uint32_t stem;
    bool operator<(const Ranked& o) const { return score != o.score ? score > o.score : stem < o.stem; }
  };
  constexpr std::size_t kStems = 100;
  const int length = static_cast<int>(lower.size());
  const std::size_t stems = places_.size();
  std::vector<std::vector<Ranked>> part_best(kParts);
  run_parts(
      kParts, helpers,
      [&](std::size_t part) {
        auto& best = part_best[part];
        best.reserve(kStems);
        const auto end = static_cast<std::uint32_t>(stems * (part + 1) / kParts);
        for (auto k = static_cast<std::uint32_t>(stems * part / kParts); k < end; ++k) {
          const std::string_view stem(text_.data() + starts_[k], starts_[k + 1] - starts_[k]);
          int shared = 0, other = 0;
          each_pair(stem, [&](unsigned key) { in_word[key] ? ++shared : ++other; });
          const Ranked r{4 * shared - 2 * other - std::max(0, static_cast<int>(stem.size()) - length), k};
          if (best.size() < kStems) {
            best.push_back(r);
            std::push_heap(best.begin(), best.end());
          } else if (r < best.front()) {
            std::pop_heap(best.begin(), best.end());
            best.back() = r;
            std::push_heap(best.begin(), best.end());
          }
        }
      },
      post);
  std::vector<Ranked> best;
  for (const auto& part : part_best) best.insert(best.end(), part.begin(), part.end());
  std::sort(best.begin(), best.end());
  best.resize(std::min(best.size(), kStems));

  // Their forms that the word's own ending and beginning allow, nearest first, longest shared start next.
  const auto& engine = engine_of(dictionary);
  const std::u32string target = code_points(lower);
  struct Form {
    int distance, start;
    std::string text;
  };
  std::vector<std::vector<Form>> part_forms(kParts);
  run_parts(
      kParts, helpers,
      [&](std::size_t part) {
        std::vector<std::string> expanded;
        std::vector<bool> cross;
        std::vector<int> rows;
        for (std::size_t i = best.size() * part / kParts; i < best.size() * (part + 1) / kParts; ++i) {
          const auto [bucket, place] = places_[best[i].stem];
          auto entry = engine.words.bucket_data(bucket).begin();
          std::advance(entry, place);
          engine.expand_root_word_for_ngram(*entry, lower, expanded, cross);
          for (auto& f : expanded) {
            const std::u32string form = code_points(lower_case_word(f));
            const int start = static_cast<int>(
                std::mismatch(target.begin(), target.end(), form.begin(), form.end()).first - target.begin());
            part_forms[part].push_back({edit_distance(target, form, rows), start, std::move(f)});
          }
        }
      },
      post);
  std::vector<Form> forms;
  for (auto& part : part_forms)
    forms.insert(forms.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  std::stable_sort(forms.begin(), forms.end(), [](const Form& a, const Form& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.start > b.start;
  });
  std::int32_t first_end = 0;
  UChar32 first = -1;
  if (!word.empty()) U8_NEXT(word.data(), first_end, static_cast<std::int32_t>(word.size()), first);
  const bool capital = first >= 0 && (u_isUUppercase(first) || u_istitle(first));
  const std::size_t stop = out.size() + want;
  for (auto& f : forms) {
    if (out.size() >= stop) break;
    std::string text = capital ? with_capital(std::move(f.text)) : std::move(f.text);
    if (std::find(out.begin(), out.end(), text) != out.end() || !dictionary.spell(text)) continue;
    out.push_back(std::move(text));
  }
}

}  // namespace vusk::spell

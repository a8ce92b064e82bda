#include "vusk/block_search.hpp"

#include <dirent.h>
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vusk/unique_fd.hpp"
#include "vusk/white_space.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace fs = std::filesystem;

namespace vusk {

namespace {

template <class Json>
void write_hit(Json& out, const SearchHit& hit) {
  out = Json::object();
  out["path"] = hit.path;
  out["line"] = hit.line;
  out["text"] = hit.text;
  if (hit.cardId) out["cardId"] = *hit.cardId;
  if (!hit.context.empty()) out["context"] = hit.context;
}

}  // namespace

void to_json(nlohmann::json& out, const SearchHit& hit) { write_hit(out, hit); }
void to_json(nlohmann::ordered_json& out, const SearchHit& hit) { write_hit(out, hit); }

namespace {

constexpr std::size_t kHitTextChars = 200;
constexpr std::size_t kCardTextChars = 240;
constexpr std::size_t kLabelChars = 140;
constexpr std::size_t kContextLabels = 8;
constexpr std::size_t kContextVisits = 32;
constexpr double kTouch = 1e-6;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the valid UTF-8 code point at `s[i]`, advancing `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return s[i++];
  const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The first `n` characters of `s`.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(s[i])) && count++ == n) break;
  }
  return s.substr(0, i);
}

// Full Unicode lower-casing of valid UTF-8, appended to `out`, line by line as the search compares lines.
// ASCII runs are folded directly; other characters take their simple lower-case mapping, which equals the
// full one except for U+0130 (done here) and a capital sigma, whose final form depends on its neighbours:
// a line holding one goes through ICU whole.
void append_lower(std::string& out, std::string_view text) {
  std::size_t i = 0;
  std::size_t line_in = 0;
  std::size_t line_out = out.size();
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      std::size_t j = i;
      while (j < n && static_cast<unsigned char>(text[j]) < 0x80) ++j;
      const std::size_t at = out.size();
      out.append(text.substr(i, j - i));
      for (char* p = out.data() + at, *e = out.data() + out.size(); p < e; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
        else if (*p == '\n') line_out = static_cast<std::size_t>(p - out.data()) + 1;
      }
      const std::size_t last_nl = text.substr(i, j - i).rfind('\n');
      if (last_nl != std::string_view::npos) line_in = i + last_nl + 1;
      i = j;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    if (cp == 0x03A3) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = n;
      out.resize(line_out);
      out.append(unicode_lower(text.substr(line_in, end - line_in)));
      i = end;
      continue;
    }
    if (cp == 0x0130) {
      out.append("i\xCC\x87");
      continue;
    }
    const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
    if (lower == cp) out.append(text.substr(start, i - start));
    else append_utf8(out, lower);
  }
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lower(out, text);
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

std::string hit_text(std::string_view line) { return std::string(first_chars(trim_white_space(line), kHitTextChars)); }

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_word_char(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) ||
         u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL);
}

// One match of the card attribute pattern at `i`: a name of [A-Za-z_] then word characters or '-', '=',
// then a quoted run with backslash escapes or a run without white space and quotes. Returns the end.
std::optional<std::size_t> match_attr(std::string_view s, std::size_t i, std::string_view& key,
                                      std::string_view& value) {
  const char first = s[i];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return std::nullopt;
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == '-') {
      ++j;
      continue;
    }
    std::size_t k = j;
    if (!is_word_char(next_code_point(s, k))) break;
    j = k;
  }
  if (j >= s.size() || s[j] != '=') return std::nullopt;
  key = s.substr(i, j - i);
  const std::size_t v = j + 1;
  if (v >= s.size()) return std::nullopt;
  if (s[v] == '"') {
    for (std::size_t k = v + 1; k < s.size(); ++k) {
      if (s[k] == '\\') {
        if (k + 1 >= s.size() || s[k + 1] == '\n') return std::nullopt;
        std::size_t after = k + 1;
        next_code_point(s, after);
        k = after - 1;
      } else if (s[k] == '"') {
        value = s.substr(v, k + 1 - v);
        return k + 1;
      }
    }
    return std::nullopt;
  }
  std::size_t k = v;
  while (k < s.size() && s[k] != '"' && whitespace_prefix_length(s.substr(k)) == 0) {
    ++k;
    while (k < s.size() && is_continuation(static_cast<unsigned char>(s[k]))) ++k;
  }
  if (k == v) return std::nullopt;
  value = s.substr(v, k - v);
  return k;
}

std::string attr_value(std::string_view raw) {
  if (raw.empty() || raw.front() != '"') return std::string(raw);
  auto parsed = nlohmann::json::parse(raw, nullptr, false);
  if (parsed.is_string()) return parsed.get<std::string>();
  while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
  while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
  return std::string(raw);
}

std::optional<double> finite_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view s = *text;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool is_marker_type(std::string_view type) { return type == "tag" || type == "rating"; }

// Entries of a tag card: trimmed lines beginning with '#' or '@' and at least one more character.
std::vector<std::string_view> tag_entries(std::string_view text) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = trim_white_space(text.substr(start, end - start));
    if (entry.size() >= 2 && (entry[0] == '#' || entry[0] == '@')) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

std::string marker_label(const SearchCard& card) {
  std::string label;
  if (card.type == "rating") {
    label = "\xE2\x98\x85 " + card.text + "/5";
  } else if (card.type == "tag") {
    for (const auto entry : tag_entries(card.text)) {
      if (!label.empty()) label += " \xC2\xB7 ";
      label += entry;
    }
  } else {
    bool in_space = false;
    for (std::size_t i = 0; i < card.text.size();) {
      const std::size_t ws = whitespace_prefix_length(std::string_view(card.text).substr(i));
      if (ws > 0) {
        if (!in_space) label.push_back(' ');
        in_space = true;
        i += ws;
      } else {
        label.push_back(card.text[i++]);
        in_space = false;
      }
    }
  }
  return std::string(first_chars(label, kLabelChars));
}

std::optional<unsigned> rating_value(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 5) return std::nullopt;
  }
  return value;
}

// One page read as cards, with the context graph between them.
class PageBlocks {
 public:
  PageBlocks(const BoardSource& source, bool synced, bool suggestions) {
    for (const auto& block : source.cards) {
      if (auto card = parse_search_card(block, suggestions)) cards_.push_back(std::move(*card));
    }
    if (!suggestions) build_graph(synced);
  }

  const std::vector<SearchCard>& cards() const { return cards_; }

  std::vector<std::string> context_of(std::size_t index) const {
    std::vector<std::string> labels;
    if (neighbours_.empty() || neighbours_[index].empty()) return labels;
    std::vector<bool> visited(cards_.size(), false);
    std::size_t visits = 1;
    visited[index] = true;
    std::deque<std::size_t> queue{index};
    while (!queue.empty()) {
      const std::size_t at = queue.front();
      queue.pop_front();
      for (const std::size_t next : neighbours_[at]) {
        if (visited[next]) continue;
        visited[next] = true;
        ++visits;
        std::string label = marker_label(cards_[next]);
        if (!label.empty() && std::find(labels.begin(), labels.end(), label) == labels.end()) {
          labels.push_back(std::move(label));
        }
        if (labels.size() >= kContextLabels || visits >= kContextVisits) return labels;
        queue.push_back(next);
      }
    }
    return labels;
  }

 private:
  void link(std::size_t a, std::size_t b) {
    neighbours_[a].push_back(b);
    neighbours_[b].push_back(a);
  }

  void build_graph(bool synced) {
    neighbours_.assign(cards_.size(), {});
    std::unordered_map<std::string_view, std::size_t> by_id;
    for (std::size_t i = 0; i < cards_.size(); ++i) by_id[cards_[i].id] = i;
    for (const auto& card : cards_) {
      if (card.type != "arrow" || !card.from || !card.to) continue;
      const auto from = by_id.find(*card.from);
      const auto to = by_id.find(*card.to);
      if (from == by_id.end() || to == by_id.end() || from->second == to->second) continue;
      if (card.context || is_marker_type(cards_[from->second].type) || is_marker_type(cards_[to->second].type)) {
        link(from->second, to->second);
      }
    }
    std::unordered_map<std::string_view, std::size_t> last_in_group;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      if (cards_[i].type == "arrow") continue;
      std::string_view key;
      if (!synced) {
        if (!cards_[i].groupId) continue;
        key = *cards_[i].groupId;
      }
      const auto [it, fresh] = last_in_group.try_emplace(key, i);
      if (!fresh) {
        link(i, it->second);
        it->second = i;
      }
    }
    std::vector<std::string_view> contact_order;
    std::unordered_map<std::string_view, std::vector<std::size_t>> contacts;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      if (!cards_[i].geometry) continue;
      auto& members = contacts[*cards_[i].contactId];
      if (members.empty()) contact_order.push_back(*cards_[i].contactId);
      members.push_back(i);
    }
    for (const auto key : contact_order) link_touching(contacts[key]);
  }

  void link_touching(std::vector<std::size_t>& group) {
    if (group.size() < 2) return;
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const std::size_t i : group) {
      const auto& g = *cards_[i].geometry;
      left = std::min(left, g.left), top = std::min(top, g.top);
      right = std::max(right, g.right), bottom = std::max(bottom, g.bottom);
    }
    const bool vertical = bottom - top > right - left;
    const auto start = [&](std::size_t i) { return vertical ? cards_[i].geometry->top : cards_[i].geometry->left; };
    const auto end = [&](std::size_t i) { return vertical ? cards_[i].geometry->bottom : cards_[i].geometry->right; };
    std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
    for (std::size_t ai = 0; ai < group.size(); ++ai) {
      for (std::size_t bi = ai + 1; bi < group.size(); ++bi) {
        if (start(group[bi]) - end(group[ai]) >= kTouch) break;
        if (touch(*cards_[group[ai]].geometry, *cards_[group[bi]].geometry)) link(group[ai], group[bi]);
      }
    }
  }

  static bool touch(const SearchCard::Box& a, const SearchCard::Box& b) {
    const double overlap_x = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double overlap_y = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (overlap_x > kTouch && (std::abs(a.bottom - b.top) <= kTouch || std::abs(b.bottom - a.top) <= kTouch)) {
      return true;
    }
    return overlap_y > kTouch && (std::abs(a.right - b.left) <= kTouch || std::abs(b.right - a.left) <= kTouch);
  }

  std::vector<SearchCard> cards_;
  std::vector<std::vector<std::size_t>> neighbours_;
};

struct FileClass {
  SearchLocationKind kind;
  std::string_view owner;
};

bool is_topic_name(std::string_view name) {
  if (name.size() != 17 || !name.starts_with("topic_") || !name.ends_with(".md")) return false;
  return std::all_of(name.begin() + 6, name.begin() + 14, is_lower_alnum);
}

FileClass classify(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view{} : rel.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  if (dir == "logs" || dir.starts_with("logs/")) return {SearchLocationKind::Log, dir};
  if (name == "board.md") return {SearchLocationKind::Page, dir};
  if (dir == "topics" && is_topic_name(name)) return {SearchLocationKind::Document, "topics"};
  if (dir == "docs") return {SearchLocationKind::Document, ""};
  if (dir.ends_with("/docs")) return {SearchLocationKind::Document, dir.substr(0, dir.size() - 5)};
  return {SearchLocationKind::Other, dir};
}

bool ends_with_md(std::string_view name) {
  if (name.size() < 3) return false;
  const std::string_view tail = name.substr(name.size() - 3);
  if (tail[0] == '.' && (tail[1] == 'm' || tail[1] == 'M') && (tail[2] == 'd' || tail[2] == 'D')) return true;
  // Full lower-casing can turn a non-ASCII letter into 'm' or 'd' (none does today), so ask it only when the
  // ASCII test fails and the name is not plain ASCII.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return false;
  return unicode_lower(name).ends_with(".md");
}

// Whether the text is UTF-8. In the same pass, `fold_forms` tells whether it holds KELVIN SIGN or CAPITAL I
// WITH DOT ABOVE, the two characters whose lower case is ASCII (the prefilter cannot see them).
bool valid_utf8(std::string_view s, bool& fold_forms) {
  fold_forms = false;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Eight bytes at a time: a word that holds a non-ASCII byte is skipped up to that byte.
    while (i + 8 <= n) {
      std::uint64_t chunk;
      std::memcpy(&chunk, s.data() + i, 8);
      if (const std::uint64_t high = chunk & 0x8080808080808080ULL; high != 0) {
        i += static_cast<std::size_t>(__builtin_ctzll(high)) / 8;  // little-endian: the first byte is lowest
        break;
      }
      i += 8;
    }
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (!is_continuation(b)) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    if (cp == 0x212A || cp == 0x0130) fold_forms = true;
    i += len;
  }
  return true;
}

// Where `needle` (lower-case ASCII) first occurs in `text` from `from` on, ASCII letters compared without
// case; npos when it does not. Sixteen positions at a time: the first and the last needle byte are tested
// together, and only positions where both fit are compared whole.
class AsciiFoldedFinder {
 public:
  explicit AsciiFoldedFinder(std::string needle) : needle_(std::move(needle)) {
    if (needle_.empty()) return;
    const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    first_mask_ = letter(needle_.front()) ? 0x20 : 0;
    last_mask_ = letter(needle_.back()) ? 0x20 : 0;
  }

  bool empty() const { return needle_.empty(); }
  const std::string& needle() const { return needle_; }

  std::size_t find(std::string_view text, std::size_t from) const {
    const std::size_t k = needle_.size();
    if (k == 0 || text.size() < k) return std::string_view::npos;
    const std::size_t last_start = text.size() - k;
    const __m128i first = _mm_set1_epi8(needle_.front()), last = _mm_set1_epi8(needle_.back());
    const __m128i first_mask = _mm_set1_epi8(first_mask_), last_mask = _mm_set1_epi8(last_mask_);
    std::size_t i = from;
    for (; i + 16 <= last_start + 1; i += 16) {
      const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)), first_mask);
      const __m128i b =
          _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + k - 1)), last_mask);
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (matches(text, at)) return at;
        mask &= mask - 1;
      }
    }
    for (; i <= last_start; ++i) {
      if (matches(text, i)) return i;
    }
    return std::string_view::npos;
  }

 private:
  bool matches(std::string_view text, std::size_t at) const {
    for (std::size_t j = 0; j < needle_.size(); ++j) {
      char c = text[at + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != needle_[j]) return false;
    }
    return true;
  }

  std::string needle_;
  char first_mask_ = 0, last_mask_ = 0;
};

// The longest run of ASCII characters in the lower-cased query. A line whose lower-cased form holds the
// query holds this run in its own bytes, ASCII letters in either case: lower-casing makes ASCII only from
// ASCII, except KELVIN SIGN (k) and CAPITAL I WITH DOT ABOVE (i), which callers check for.
std::string longest_ascii_run(std::string_view q) {
  std::string_view best;
  for (std::size_t i = 0; i < q.size();) {
    std::size_t j = i;
    while (j < q.size() && static_cast<unsigned char>(q[j]) < 0x80) ++j;
    if (j - i > best.size()) best = q.substr(i, j - i);
    i = j + 1;
    while (i < q.size() && is_continuation(static_cast<unsigned char>(q[i]))) ++i;
  }
  return std::string(best);
}

class Search {
 public:
  Search(const fs::path& root, std::string q, std::size_t limit, const SearchOptions& options, bool link_sources)
      : root_(root),
        q_(std::move(q)),
        limit_(limit),
        options_(options),
        link_sources_(link_sources),
        prefilter_(longest_ascii_run(q_)),
        prefilter_needs_check_(prefilter_.needle().find_first_of("ki") != std::string::npos) {}

  // Whether a file at `rel` is searched at all under the options.
  bool wants(const std::string& rel) const { return passes_filters(classify(rel)); }

  // The hits of one file, at most `limit` of them, in line order.
  std::vector<SearchHit> search(int dir_fd, const std::string& name, const std::string& rel) {
    hits_.clear();
    seen_.clear();
    search_file(dir_fd, name, rel);
    return std::move(hits_);
  }

 private:
  bool full() const { return hits_.size() >= limit_; }

  bool passes_filters(const FileClass& file) const {
    if (options_.block && file.kind != SearchLocationKind::Page) return false;
    if (link_sources_ && file.kind != SearchLocationKind::Page && file.kind != SearchLocationKind::Document) {
      return false;
    }
    if (options_.kind && file.kind != *options_.kind) return false;
    if (options_.page) {
      const std::string& page = *options_.page;
      if (file.owner == page) return true;
      if (!options_.descendants) return false;
      return page.empty() || (file.owner.size() > page.size() && file.owner.starts_with(page) &&
                              file.owner[page.size()] == '/');
    }
    return true;
  }

  // Reads the file into the reused buffer; false when it is not a regular file of at most 2 MiB.
  bool read_file(int dir_fd, const std::string& name) {
    unique_fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kSearchFileCap) {
      return false;
    }
    // Room for the size fstat gave and one byte more, then up to one byte beyond the cap when the file grew
    // since: that byte tells a file over the cap.
    buffer_.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (got < buffer_.size()) {
      const ssize_t n = ::read(fd.get(), buffer_.data() + got, buffer_.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got == buffer_.size() && got <= kSearchFileCap) buffer_.resize(kSearchFileCap + 1);
    }
    if (got > kSearchFileCap) return false;
    text_ = std::string_view(buffer_.data(), got);
    return true;
  }

  // Whether the text, read but not yet checked as UTF-8, may hold a line hit: a file where it cannot gives
  // none whatever its bytes, so it is never checked.
  bool may_hit_lines() const {
    if (link_sources_ || options_.block || prefilter_.empty() || q_.find('\n') != std::string::npos) return true;
    if (prefilter_.find(text_, 0) != std::string_view::npos) return true;
    return prefilter_needs_check_ && has_fold_form_bytes(text_);
  }

  // Whether the text holds the UTF-8 bytes of KELVIN SIGN or CAPITAL I WITH DOT ABOVE.
  static bool has_fold_form_bytes(std::string_view text) {
    for (const auto& [lead, tail] : {std::pair{'\xC4', std::string_view("\xB0")}, std::pair{'\xE2', std::string_view("\x84\xAA")}}) {
      for (std::size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
        if (text.substr(at + 1, tail.size()) == tail) return true;
      }
    }
    return false;
  }

  void search_file(int dir_fd, const std::string& name, const std::string& rel) {
    const FileClass file = classify(rel);
    if (!passes_filters(file)) return;
    if (!read_file(dir_fd, name) || !may_hit_lines() || !valid_utf8(text_, text_fold_forms_)) return;
    const std::size_t slash = rel.find('/');
    const bool synced = is_synced_folder_name(slash == std::string::npos ? std::string_view(rel) : std::string_view(rel).substr(0, slash));
    if (file.kind == SearchLocationKind::Page && (options_.block || (options_.contextual && (synced || has_block_marks(text_))))) {
      // A page where no line can hold the query gives no hits: it is not read as cards at all.
      if (!options_.block && !may_hold_query()) return;
      search_blocks(rel, synced);
    } else {
      search_lines(rel);
    }
  }

  bool may_hold_query() {
    if (q_.find('\n') != std::string::npos) return false;
    if (!prefilter_.empty() &&
        !(prefilter_needs_check_ && text_fold_forms_)) {
      return prefilter_.find(text_, 0) != std::string_view::npos;
    }
    return true;
  }

  static bool has_block_marks(std::string_view text) {
    for (const std::string_view mark : {"type=tag", "type=rating", "context=true", "groupId=", "contactId="}) {
      if (contains(text, mark)) return true;
    }
    return false;
  }

  // Hits from the lower-cased copy of the text: its line feeds stand where the original's do, so a match's
  // line number is found by counting them, and the original line is then looked up for the hit's text.
  void search_lines(const std::string& rel) {
    if (link_sources_) {
      const void* at = ::memmem(text_.data(), text_.size(), q_.data(), q_.size());
      if (at == nullptr) return;
      const auto offset = static_cast<std::size_t>(static_cast<const char*>(at) - text_.data());
      if (q_.find('\n') != std::string::npos) return;
      const std::size_t line = 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
      hits_.push_back({rel, line, hit_text(line_at(text_, offset)), std::nullopt, {}});
      return;
    }
    if (q_.find('\n') != std::string::npos) return;
    if (!prefilter_.empty() &&
        !(prefilter_needs_check_ && text_fold_forms_)) {
      search_candidate_lines(rel);
      return;
    }
    lowered_.clear();
    append_lower(lowered_, text_);
    const std::string_view low = lowered_;
    std::size_t line = 1, counted = 0;         // line feeds of low[0, counted) are in `line`
    std::size_t orig_line = 1, orig_start = 0;  // the same line's start in the original text
    std::size_t from = 0;
    while (!full()) {
      const void* at = ::memmem(low.data() + from, low.size() - from, q_.data(), q_.size());
      if (at == nullptr) break;
      const auto offset = static_cast<std::size_t>(static_cast<const char*>(at) - low.data());
      line += static_cast<std::size_t>(std::count(low.data() + counted, low.data() + offset, '\n'));
      counted = offset;
      for (; orig_line < line; ++orig_line) orig_start = text_.find('\n', orig_start) + 1;
      hits_.push_back({rel, line, hit_text(line_at(text_, orig_start)), std::nullopt, {}});
      const std::size_t next_line = low.find('\n', offset);
      if (next_line == std::string_view::npos) break;
      from = next_line + 1;
    }
  }

  // Only the lines where the query's ASCII run stands are lower-cased and compared.
  void search_candidate_lines(const std::string& rel) {
    std::size_t line = 1, counted = 0;  // line feeds of text_[0, counted) are in `line`
    for (std::size_t from = 0; !full();) {
      const std::size_t at = prefilter_.find(text_, from);
      if (at == std::string_view::npos) break;
      const std::size_t before = at == 0 ? std::string_view::npos : text_.rfind('\n', at - 1);
      const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
      std::size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      line += static_cast<std::size_t>(std::count(text_.data() + counted, text_.data() + start, '\n'));
      counted = start;
      lowered_.clear();
      append_lower(lowered_, text_.substr(start, end - start));
      if (contains(lowered_, q_)) hits_.push_back({rel, line, hit_text(line_at(text_, start)), std::nullopt, {}});
      if (end >= text_.size()) break;
      from = end + 1;
    }
  }

  // The line that holds `offset`, without a carriage return before its line feed.
  static std::string_view line_at(std::string_view text, std::size_t offset) {
    const std::size_t before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    std::size_t end = text.find('\n', offset);
    if (end == std::string_view::npos) end = text.size();
    else if (end > start && text[end - 1] == '\r') --end;
    return text.substr(start, end - start);
  }

  void search_blocks(const std::string& rel, bool synced) {
    const NormalizedText normalized = normalize_page_text(text_);
    const std::string_view text = normalized.view();
    const BoardSource source = parse_board_source(text);
    const PageBlocks page(source, synced, options_.suggestions);
    const auto& cards = page.cards();
    if (options_.block) {
      search_markers(rel, page);
      return;
    }
    std::size_t cursor = 0;
    std::size_t line_number = 0;
    std::string lowered;
    for (std::size_t start = 0; start <= text.size() && !full();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(start, end - start);
      ++line_number;
      lowered.clear();
      append_lower(lowered, line);
      if (contains(lowered, q_)) {
        while (cursor < cards.size() && cards[cursor].lastLine < line_number) ++cursor;
        if (cursor < cards.size() && line_number >= cards[cursor].firstLine) {
          hits_.push_back({rel, line_number, hit_text(line), cards[cursor].id, page.context_of(cursor)});
        } else {
          hits_.push_back({rel, line_number, hit_text(line), std::nullopt, {}});
        }
      }
      start = end + 1;
    }
  }

  void search_markers(const std::string& rel, const PageBlocks& page) {
    const std::string_view term = strip_marker_prefix(q_);
    const auto& cards = page.cards();
    for (std::size_t i = 0; i < cards.size() && !full(); ++i) {
      const SearchCard& card = cards[i];
      if (*options_.block == BlockFilter::Rating) {
        if (card.type != "rating" || !rating_value(card.text)) continue;
        if (!term.empty() && card.text != term) continue;
        add_marker_hit(rel, page, i, marker_label(card));
      } else if (card.type == "tag") {
        const char mark = *options_.block == BlockFilter::Tag ? '#' : '@';
        for (const auto entry : tag_entries(card.text)) {
          if (full()) break;
          if (entry[0] != mark) continue;
          if (!term.empty() && !contains(lower_text(entry), term)) continue;
          add_marker_hit(rel, page, i, std::string(entry));
        }
      }
    }
  }

  void add_marker_hit(const std::string& rel, const PageBlocks& page, std::size_t index, std::string text) {
    if (options_.suggestions && !seen_.insert(lower_text(text)).second) return;
    const SearchCard& card = page.cards()[index];
    hits_.push_back({rel, card.firstLine, std::move(text), card.id, page.context_of(index)});
  }

  fs::path root_;
  std::string q_;
  std::size_t limit_;
  const SearchOptions& options_;
  bool link_sources_;
  std::vector<SearchHit> hits_;
  std::unordered_set<std::string> seen_;
  std::vector<char> buffer_;
  std::string_view text_;
  bool text_fold_forms_ = false;  // text_ holds U+212A or U+0130
  std::string lowered_;
  AsciiFoldedFinder prefilter_;
  bool prefilter_needs_check_;
};

// One search over the walk: the caller's thread and a few helpers share the work, each listing a folder or
// searching a file, taken in walk order. The walk order is a list where a folder, once listed, is followed by
// its files (in name order) and then its subfolders (in reverse name order, as a stack would pop them); every
// file's hits are kept apart and joined in that order as the entries before them are done, so the answer, its
// order and its cap are those of a single walk.
class SearchRun {
 public:
  SearchRun(const fs::path& root, std::string q, std::size_t limit, const SearchOptions& options, bool link_sources)
      : root_(root), q_(std::move(q)), limit_(limit), options_(options), link_sources_(link_sources),
        distinct_(options.block && options.suggestions),
        recursive_(!options.page || options.descendants),
        allow_synced_(options.contextual || options.block || link_sources),
        max_helpers_(std::min(kMaxHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1)) {}

  ~SearchRun() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_cv_.notify_all();
  }

  // `start` is the start folder opened through the gate; the folders below it are opened from their
  // parent's descriptor, never through a link.
  std::vector<SearchHit> run(unique_fd start, std::string start_rel) {
    Worker own{Search(root_, q_, limit_, options_, link_sources_), {}, {}};
    Entry first;
    first.folder = true;
    first.is_start = true;
    first.dir = std::make_shared<unique_fd>(std::move(start));
    first.rel = std::move(start_rel);
    order_.push_back(std::move(first));
    next_ = order_.begin();
    pending_ = 1;
    std::unique_lock lock(mutex_);
    while (take_next(own, lock)) {
      // A small workspace is searched on this thread alone; helpers join once the walk keeps finding work.
      if (helpers_.size() < max_helpers_ && entries_seen_ >= kEntriesBeforeHelpers && pending_ > 2 * helpers_.size()) {
        lock.unlock();
        try {
          helpers_.emplace_back([this] {
            Worker worker{Search(root_, q_, limit_, options_, link_sources_), {}, {}};
            std::unique_lock helper_lock(mutex_);
            while (take_next(worker, helper_lock)) {
            }
          });
        } catch (const std::system_error&) {
          max_helpers_ = helpers_.size();  // no thread to spare: the others do the rest
        }
        lock.lock();
      }
    }
    lock.unlock();
    helpers_.clear();  // joins them: each ends once nothing is left
    if (failure_) std::rethrow_exception(failure_);
    return std::move(hits_);
  }

 private:
  // Entries taken and not yet joined: it bounds the hits and folders kept open ahead of the answer.
  static constexpr std::size_t kLead = 256;
  static constexpr unsigned kMaxHelpers = 7;
  static constexpr std::size_t kEntriesBeforeHelpers = 16;

  struct Entry {
    bool folder = false;
    bool is_start = false;  // the start folder: `dir` is the folder itself
    bool taken = false, done = false;
    std::shared_ptr<unique_fd> dir;  // a file's folder, or a folder's parent; released once done
    std::string name, rel;
    std::vector<SearchHit> hits;
  };
  using Order = std::list<Entry>;

  // What one thread keeps from entry to entry.
  struct Worker {
    Search search;
    std::vector<std::pair<std::string, unsigned char>> listing;
    Order spent;
  };

  // Under the lock (held again on return): waits for an entry to take, does it and joins what is done;
  // false once nothing is left or the search has stopped.
  bool take_next(Worker& worker, std::unique_lock<std::mutex>& lock) {
    Search& search = worker.search;
    const auto ready = [&] { return stop_ || order_.empty() || can_take(); };
    if (!ready()) {
      ++idle_;
      work_cv_.wait(lock, ready);
      --idle_;
    }
    if (stop_ || order_.empty()) return false;
    const Order::iterator at = next_;
    at->taken = true;
    next_ = first_untaken_after(at);
    --pending_;
    ++taken_;
    Entry& entry = *at;
    lock.unlock();
    worker.spent.clear();
    std::exception_ptr failure;
    std::shared_ptr<unique_fd> opened;
    std::vector<SearchHit> hits;
    Order children;
    try {
      if (entry.folder) {
        opened = entry.is_start ? std::move(entry.dir)
                                : std::make_shared<unique_fd>(open_child_folder(entry.dir->get(), entry.name.c_str()));
        list_folder(search, entry, opened, worker.listing, children);
        // The folder's first file is searched at once, by the thread that has its folder at hand.
        if (!children.empty() && !children.front().folder) {
          Entry& file = children.front();
          file.hits = search.search(file.dir->get(), file.name, file.rel);
          file.dir.reset();
          file.taken = file.done = true;
        }
      } else {
        hits = search.search(entry.dir->get(), entry.name, entry.rel);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    entry.dir.reset();
    opened.reset();
    lock.lock();
    if (failure) {
      if (!failure_) failure_ = failure;
      stop_ = true;
      work_cv_.notify_all();
      return false;
    }
    entry.hits = std::move(hits);
    entry.done = true;
    const bool could_take = can_take();
    std::size_t fresh = 0;  // entries added for others to take
    if (!children.empty()) {
      // Every entry before `next_` is taken: when this one is among them, its first child not taken is now
      // the first entry not taken.
      const std::size_t added = children.size();
      const std::size_t done = children.front().done ? 1 : 0;
      const bool before_next = first_untaken_after(at) == next_;
      order_.splice(std::next(at), children);
      if (before_next) next_ = first_untaken_after(at);
      fresh = added - done;
      pending_ += fresh;
      taken_ += done;
      entries_seen_ += added;
    }
    join_done(worker.spent);
    // Waiting threads are woken only when there is something new for them.
    if (stop_ || order_.empty() || (idle_ > 0 && !could_take && can_take())) {
      work_cv_.notify_all();
    } else if (idle_ > 0 && fresh > 0 && can_take()) {
      if (fresh > 1) work_cv_.notify_all();
      else work_cv_.notify_one();
    }
    return !stop_;
  }

  // Under the lock: whether an entry may be taken now. Past the lead only the first entry of all may: the
  // ones after it wait for it to join.
  bool can_take() const {
    return next_ != order_.end() && (taken_ < kLead || next_ == order_.begin());
  }

  Order::iterator first_untaken_after(Order::iterator at) {
    do ++at;
    while (at != order_.end() && at->taken);
    return at;
  }

  // The folder's files (in name order) and then its subfolders (in reverse name order) as new entries.
  void list_folder(const Search& search, const Entry& folder, const std::shared_ptr<unique_fd>& dir,
                   std::vector<std::pair<std::string, unsigned char>>& listing, Order& children) const {
    const unique_fd& dir_fd = *dir;
    if (!dir_fd || !list(dir_fd.get(), listing)) return;
    const bool in_root = folder.rel.empty();
    Order folders;
    for (const auto& [name, type] : listing) {
      if (name.front() == '.' && !(allow_synced_ && in_root && is_synced_folder_name(name))) continue;
      unsigned char kind = type;
      if (kind == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      std::string rel = folder.rel.empty() ? name : folder.rel + "/" + name;
      if (kind == DT_DIR) {
        if (recursive_ || (folder.is_start && name == "docs")) {
          folders.push_front({true, false, false, false, dir, name, std::move(rel), {}});
        }
      } else if (kind == DT_REG && ends_with_md(name) && search.wants(rel)) {
        children.push_back({false, false, false, false, dir, name, std::move(rel), {}});
      }
    }
    children.splice(children.end(), folders);
  }

  // Under the lock: the hits of the entries done in walk order join the answer, which stops at the cap; the
  // entries go to `spent`, freed once the lock is let go.
  void join_done(Order& spent) {
    while (!order_.empty() && order_.front().done && !stop_) {
      for (auto& hit : order_.front().hits) {
        if (hits_.size() >= limit_) break;
        if (distinct_ && !seen_.insert(lower_text(hit.text)).second) continue;
        hits_.push_back(std::move(hit));
      }
      spent.splice(spent.end(), order_, order_.begin());
      --taken_;
      if (hits_.size() >= limit_) stop_ = true;
    }
  }

  static bool list(int dir_fd, std::vector<std::pair<std::string, unsigned char>>& entries) {
    entries.clear();
    auto listed = read_folder_entries(dir_fd, [&](const char* name, unsigned char type) {
      entries.emplace_back(lossy_utf8(name), type);
      return true;
    });
    if (!listed) return false;
    std::sort(entries.begin(), entries.end());
    return true;
  }

  const fs::path& root_;
  const std::string q_;
  const std::size_t limit_;
  const SearchOptions& options_;
  const bool link_sources_;
  const bool distinct_;  // suggestions of markers: one hit per lower-cased text over the whole search
  const bool recursive_;
  const bool allow_synced_;  // synced groups' folders in the root are walked too
  std::size_t max_helpers_;

  std::mutex mutex_;
  std::condition_variable work_cv_;
  Order order_;                 // entries not yet joined, in walk order
  Order::iterator next_;        // the first entry not taken; every one before it is taken
  std::size_t pending_ = 0;     // entries not taken
  std::size_t taken_ = 0;       // entries taken and not joined
  std::size_t entries_seen_ = 0;
  std::size_t idle_ = 0;        // threads waiting for an entry
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<SearchHit> hits_;
  std::unordered_set<std::string> seen_;
  std::vector<std::jthread> helpers_;  // last: joined before the rest goes
};

}  // namespace

bool is_synced_folder_name(std::string_view name) {
  return name.size() == 14 && name.starts_with(".sync_") && std::all_of(name.begin() + 6, name.end(), is_lower_alnum);
}

std::string_view strip_marker_prefix(std::string_view query) {
  while (!query.empty()) {
    if (query.front() == '#' || query.front() == '@') {
      query.remove_prefix(1);
    } else if (query.starts_with("\xE2\x98\x85") || query.starts_with("\xE2\xAD\x90")) {
      query.remove_prefix(3);
    } else {
      break;
    }
  }
  return trim_white_space(query);
}

std::optional<SearchCard> parse_search_card(const CardSource& block, bool suggestions) {
  std::unordered_map<std::string_view, std::string> attrs;
  const std::string_view s = block.attrs;
  for (std::size_t i = 0; i < s.size();) {
    std::string_view key, value;
    if (const auto end = match_attr(s, i, key, value)) {
      attrs[key] = attr_value(value);
      i = *end;
    } else {
      ++i;
      while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
    }
  }
  const auto take = [&](std::string_view key) -> std::optional<std::string> {
    const auto it = attrs.find(key);
    if (it == attrs.end()) return std::nullopt;
    return std::move(it->second);
  };
  auto id = take("id");
  auto type = take("type");
  if (!id || !type) return std::nullopt;
  SearchCard card;
  card.id = std::move(*id);
  card.type = std::move(*type);
  const std::string_view body = trim_white_space(block.body);
  card.text = std::string(card.type == "tag" ? body : first_chars(body, kCardTextChars));
  card.from = take("from");
  card.to = take("to");
  card.groupId = take("groupId");
  card.contactId = take("contactId");
  const auto context = attrs.find("context");
  card.context = context != attrs.end() && context->second == "true";
  card.firstLine = block.firstLine;
  card.lastLine = block.lastLine;
  static constexpr std::array<std::string_view, 5> kNoGeometry{"line", "arrow", "frame", "banner", "divider"};
  if (card.contactId && !suggestions && std::find(kNoGeometry.begin(), kNoGeometry.end(), card.type) == kNoGeometry.end()) {
    const auto x = finite_number(take("x")), y = finite_number(take("y"));
    const auto w = finite_number(take("w")), h = finite_number(take("h"));
    if (x && y && w && h && *w > 0 && *h > 0 && std::isfinite(*x + *w) && std::isfinite(*y + *h)) {
      card.geometry = SearchCard::Box{*x, *y, *x + *w, *y + *h};
    }
  }
  return card;
}

WorkspaceResult<std::vector<SearchHit>> search_workspace(const fs::path& root, std::string_view query,
                                                         std::size_t limit, const SearchOptions& options,
                                                         bool link_sources) {
  std::string q = lower_text(trim_white_space(query));
  if ((q.empty() && !options.block) || limit == 0) return std::vector<SearchHit>{};
  const std::string page = options.page.value_or("");
  auto gate = WorkspaceGate::open_for(root, page);
  if (!gate) {
    if (gate.error().kind == WorkspaceError::Kind::InvalidPath) return std::unexpected(gate.error());
    return std::vector<SearchHit>{};
  }
  auto start = gate->open_folder(page);
  if (!start && start.error().kind == WorkspaceError::Kind::InvalidPath) return std::unexpected(start.error());
  // The start folder's path under the root, in the form hits carry: its non-empty, non-"." names.
  std::string start_rel;
  for (std::size_t i = 0; i <= page.size();) {
    std::size_t end = page.find_first_of("/\\", i);
    if (end == std::string::npos) end = page.size();
    const std::string_view part = std::string_view(page).substr(i, end - i);
    if (!part.empty() && part != ".") start_rel += (start_rel.empty() ? "" : "/") + std::string(part);
    i = end + 1;
  }
  return SearchRun(root, std::move(q), limit, options, link_sources)
      .run(start ? std::move(*start) : unique_fd(), std::move(start_rel));
}

}  // namespace vusk

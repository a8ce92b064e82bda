/*
 * Reads and edits board pages for the agent's tools. A page is a workspace folder that holds
 * board.md, and its cards come from parse_board_source. Pages are found by walking folders
 * depth-first, and their titles and ids come from front matter. Edits work on the raw text:
 * replace_card_body and append_card splice a freshly fenced block in, parse the result again and
 * compare its PageShape with the expected one. An edit that would disturb the front matter, the
 * intro or any other card is refused rather than returned. place_below_cards picks a position for
 * a new card from the existing ones.
 */
#include "pages.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "vusk/board_source.hpp"
#include "vusk/white_space.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPageFile = "board.md";
constexpr std::string_view kRootTitle = "Meu canvas";

bool valid_page_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.front() == '.') return false;
  // The view has length 4, so the NUL byte is rejected along with backslash, slash and colon. Any
  // name starting with "." is refused, which covers "." and "..".
  return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

std::string decode_quoted(std::string_view raw) {
  // A quoted value that does not parse as a JSON string is kept raw, quotes included.
  auto parsed = nlohmann::json::parse(raw, nullptr, false);
  if (parsed.is_string()) return parsed.get<std::string>();
  return std::string(raw);
}

// Offsets of the starts of the text's lines: line n (1-based) starts at starts[n - 1].
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    starts.push_back(i + 1);
  return starts;
}

std::string_view line_at(std::string_view text, const std::vector<std::size_t>& starts, std::size_t number) {
  // number must lie in 1..starts.size(); the returned line excludes its line feed.
  const std::size_t begin = starts[number - 1];
  const std::size_t end = number < starts.size() ? starts[number] - 1 : text.size();
  return text.substr(begin, end - begin);
}

// The offset just past line `number` and its line feed (the text's end for the last line).
std::size_t after_line(std::string_view text, const std::vector<std::size_t>& starts, std::size_t number) {
  return number < starts.size() ? starts[number] : text.size();
}

std::string_view leading_colons(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ':') ++n;
  return line.substr(0, n);
}

// The reader's rule for a card opening line: three or more colons, white space, then "card".
bool is_card_opening(std::string_view line) {
  const std::size_t colons = leading_colons(line).size();
  if (colons < 3) return false;
  std::string_view rest = line.substr(colons);
  std::size_t n = whitespace_prefix_length(rest);
  if (n == 0) return false;
  do {
    rest.remove_prefix(n);
  } while ((n = whitespace_prefix_length(rest)) > 0);
  return rest.starts_with("card") && rest.find("\xE2\x80\xA8") == std::string_view::npos &&
         rest.find("\xE2\x80\xA9") == std::string_view::npos;
}

// A block the page turns into a card (an unclosed empty block without a type is skipped by the page).
struct PageBlock {
  // Points into the BoardSource's cards, so a PageBlock must not outlive the source it was built
  // from.
  const CardSource* source;
  std::vector<CardAttr> attrs;
};

std::vector<PageBlock> page_blocks(const BoardSource& source) {
  std::vector<PageBlock> blocks;
  for (const auto& card : source.cards) {
    auto attrs = parse_card_attrs(card.attrs);
    // Drops an unclosed block that ends at its own opening line unless it has a non-empty type;
    // every other block is kept, even an untyped one.
    if (card.unclosedEmpty && card_attr(attrs, "type").value_or("").empty()) continue;
    blocks.push_back({&card, std::move(attrs)});
  }
  return blocks;
}

// True when a line equal to the opening line's fence ends the block (else it runs to the end of the text).
bool block_is_closed(std::string_view text, const std::vector<std::size_t>& starts, const CardSource& card) {
  const std::string_view fence = leading_colons(line_at(text, starts, card.firstLine));
  for (std::size_t n = card.firstLine + 1; n <= starts.size(); ++n)
    if (line_at(text, starts, n) == fence) return n == card.lastLine;
  return false;
}

// A body as the page writes it: LF line breaks, no trailing line breaks.
std::string clean_body(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r') {
      out += '\n';
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      out += body[i];
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// One colon longer than the longest run of three or more that begins a body line, and at least three, so no
// body line can close the block.
std::string fence_for(std::string_view body) {
  std::size_t longest = 0;
  std::size_t start = 0;
  // The <= also visits the empty piece after a final line feed. An empty body gives the minimal
  // ":::" fence, and a body line "::::x" raises it to five colons.
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    const std::size_t run = leading_colons(body.substr(start, end - start)).size();
    if (run >= 3) longest = std::max(longest, run);
    start = end + 1;
  }
  return std::string(std::max<std::size_t>(3, longest + 1), ':');
}

std::string block_text(std::string_view attrs, const std::string& body) {
  const std::string fence = fence_for(body);
  std::string out = fence + " card";
  if (!attrs.empty()) (out += ' ') += attrs;
  out += '\n';
  // An empty body writes no body line, so the closing fence directly follows the opening line,
  // which the parser reads as an empty body.
  if (!body.empty()) (out += body) += '\n';
  return out + fence + '\n';
}

// The page's rounding: halves upwards, and never "-0".
std::string whole_number(double value) {
  // Halves round upwards: 2.5 gives 3, -2.5 gives -2 and -0.4 gives 0.
  const auto n = static_cast<long long>(std::floor(value + 0.5));
  return std::to_string(n == 0 ? 0 : n);
}

std::string new_card_attrs(const NewCard& card) {
  // Attributes come in a fixed order; coordinates are rounded and createdAt is written as given.
  return "id=" + card.id + " type=" + card.type + " x=" + whole_number(card.x) +
         " y=" + whole_number(card.y) + " w=" + whole_number(card.w) + " h=" + whole_number(card.h) +
         " createdAt=" + std::to_string(card.created_at);
}

double attr_number(const std::vector<CardAttr>& attrs, std::string_view name) {
  const auto text = card_attr(attrs, name);
  if (!text) return 0;
  std::string_view s = trim_white_space(*text);
  // from_chars does not accept a leading "+", so it is stripped first: "+12.5" reads 12.5.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A missing, partly numeric ("12px"), infinite or NaN value reads as 0.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return 0;
  return value;
}

// What an edit must leave alone: front matter, intro, and every card's attributes and body.
struct PageShape {
  std::string frontmatter;
  std::string intro;
  std::vector<std::pair<std::string, std::string>> cards;
  bool operator==(const PageShape&) const = default;
};

PageShape page_shape(std::string_view text) {
  const BoardSource source = parse_board_source(text);
  PageShape shape{std::string(source.frontmatter), std::string(source.intro), {}};
  for (const auto& block : page_blocks(source))
    shape.cards.emplace_back(std::string(block.source->attrs), clean_body(block.source->body));
  return shape;
}

// Reads the edited text back and refuses it unless it holds exactly the expected page.
std::expected<std::string, std::string> checked(std::string text, const PageShape& expected) {
  // The edited text is parsed afresh and must give exactly the expected shape; otherwise only the
  // error message comes back, never the text.
  if (page_shape(text) != expected)
    return std::unexpected(
        std::string("the page's text could not be changed without disturbing other cards"));
  return text;
}

}  // namespace

std::string PagePath::text() const {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

std::string PagePath::file() const {
  // The root page is "board.md"; the names a and b give "a/b/board.md".
  return names.empty() ? std::string(kPageFile) : text() + "/" + std::string(kPageFile);
}

std::optional<PagePath> parse_page_path(std::string_view text) {
  PagePath path;
  // Both "/" and the empty text give the root page. A leading, trailing or doubled slash yields an
  // empty name and fails, so "/a" and "a/" are refused.
  if (text == "/") return path;
  std::size_t start = 0;
  while (!text.empty() && start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    if (!valid_page_name(name)) return std::nullopt;
    path.names.emplace_back(name);
    start = end + 1;
  }
  return path;
}

std::optional<std::string> front_matter_field(std::string_view frontmatter, std::string_view key) {
  std::optional<std::string> found;
  std::size_t start = 0;
  while (start <= frontmatter.size()) {
    std::size_t end = frontmatter.find('\n', start);
    if (end == std::string_view::npos) end = frontmatter.size();
    const std::string_view line = frontmatter.substr(start, end - start);
    start = end + 1;
    // The key must be followed directly by a colon, so neither "title :" nor "titles:" matches
    // "title".
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    const std::string_view value = trim_white_space(line.substr(key.size() + 1));
    // A later matching line overwrites an earlier one, so the last occurrence wins. A quoted value
    // is decoded as a JSON string.
    found = value.starts_with('"') ? decode_quoted(value) : std::string(value);
  }
  return found;
}

std::string page_title(std::string_view normalized_text, const PagePath& path) {
  const BoardSource source = parse_board_source(normalized_text);
  auto title = front_matter_field(source.frontmatter, "title");
  // An empty title counts as missing and falls back to the fixed root title or the folder's own
  // name.
  if (title && !title->empty()) return *title;
  return path.names.empty() ? std::string(kRootTitle) : path.names.back();
}

std::vector<PageInfo> list_pages(const fs::path& root) {
  std::vector<PageInfo> pages;
  std::vector<PagePath> pending{PagePath{}};
  while (!pending.empty()) {
    PagePath path = std::move(pending.back());
    pending.pop_back();
    auto entries = list_workspace_dir(root, path.text());
    // A folder that cannot be listed, that has no board.md file or whose file cannot be read is
    // skipped, along with everything below it.
    if (!entries) continue;
    const bool is_page = std::any_of(entries->begin(), entries->end(),
                                     [](const ListEntry& e) { return !e.is_dir && e.name == kPageFile; });
    if (!is_page) continue;
    auto text = read_workspace_text(root, path.file());
    if (!text) continue;
    const NormalizedText normalized = normalize_page_text(*text);
    const BoardSource source = parse_board_source(normalized.view());
    PageInfo info{path, front_matter_field(source.frontmatter, "id").value_or(""),
                  page_title(normalized.view(), path)};
    pages.push_back(std::move(info));
    // Pushed in reverse so that the stack visits the folders in listing order.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      // Folders with invalid names, such as hidden ones, are never walked.
      if (!it->is_dir || !valid_page_name(it->name)) continue;
      PagePath child = path;
      child.names.push_back(it->name);
      pending.push_back(std::move(child));
    }
  }
  return pages;
}

std::vector<CardAttr> parse_card_attrs(std::string_view s) {
  const auto name_start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto name_char = [&](char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-'; };
  std::vector<CardAttr> attrs;
  std::size_t i = 0;
  while (i < s.size()) {
    // Any character that cannot start a name is skipped on its own, so separators other than white
    // space also work.
    if (!name_start(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < s.size() && name_char(s[j])) ++j;
    // For "a.b=1" the scan from "a" stops at ".", moves on one character, and later finds the name
    // b.
    if (j >= s.size() || s[j] != '=') {
      ++i;  // a shorter name further on may still match, as with the page's pattern
      continue;
    }
    const std::string_view name = s.substr(i, j - i);
    const std::size_t v = j + 1;
    std::size_t end = v;
    bool quoted = false;
    // A quoted value runs to the first unescaped quote; a backslash skips the character after it.
    if (v < s.size() && s[v] == '"') {
      for (std::size_t k = v + 1; k < s.size(); ++k) {
        if (s[k] == '\\') {
          ++k;
        } else if (s[k] == '"') {
          end = k + 1;
          quoted = true;
          break;
        }
      }
    }
    // An unquoted value, or a quoted one with no closing quote, runs to the next white space
    // character.
    if (!quoted) {
      while (end < s.size() && whitespace_prefix_length(s.substr(end)) == 0) ++end;
    }
    const std::string_view raw = s.substr(v, end - v);
    std::string value(raw);
    if (raw.starts_with('"')) {
      // A quoted value is decoded as a JSON string; if that fails, the first and last characters
      // are simply dropped.
      auto parsed = nlohmann::json::parse(raw, nullptr, false);
      if (parsed.is_string()) {
        value = parsed.get<std::string>();
      } else {
        value = raw.size() >= 2 ? std::string(raw.substr(1, raw.size() - 2)) : std::string();
      }
    }
    // A repeated name keeps its first position but takes the later value: "id=a x=1 id=b" gives
    // id=b and x=1.
    auto same = std::find_if(attrs.begin(), attrs.end(), [&](const CardAttr& a) { return a.name == name; });
    if (same != attrs.end())
      same->value = std::move(value);
    else
      attrs.push_back({std::string(name), std::move(value)});
    // Scanning resumes right after the value, so text inside a quoted value is never read as a new
    // attribute.
    i = end;
  }
  return attrs;
}

std::optional<std::string> card_attr(const std::vector<CardAttr>& attrs, std::string_view name) {
  for (const auto& a : attrs)
    if (a.name == name) return a.value;
  return std::nullopt;
}

std::vector<PageCard> page_cards(std::string_view normalized_text) {
  const BoardSource source = parse_board_source(normalized_text);
  std::vector<PageCard> cards;
  for (const auto& block : page_blocks(source)) {
    PageCard card;
    card.id = card_attr(block.attrs, "id").value_or("");
    card.type = card_attr(block.attrs, "type").value_or("");
    // A card with no type, or an empty one, is a note.
    if (card.type.empty()) card.type = "note";
    card.x = attr_number(block.attrs, "x");
    card.y = attr_number(block.attrs, "y");
    card.w = attr_number(block.attrs, "w");
    card.h = attr_number(block.attrs, "h");
    // Only the exact text "true" locks a card.
    card.locked = card_attr(block.attrs, "locked") == "true";
    card.body = std::string(block.source->body);
    card.first_line = block.source->firstLine;
    card.last_line = block.source->lastLine;
    cards.push_back(std::move(card));
  }
  return cards;
}

std::expected<std::string, std::string> replace_card_body(std::string_view text, std::string_view card_id,
                                                          std::string_view body) {
  const BoardSource source = parse_board_source(text);
  const auto blocks = page_blocks(source);
  // The first block whose id matches exactly is the target. The expected shape differs from the
  // current one only in that card's cleaned body.
  const auto target = std::find_if(blocks.begin(), blocks.end(),
                                   [&](const PageBlock& b) { return card_attr(b.attrs, "id") == card_id; });
  if (target == blocks.end()) return std::unexpected("no card with the id " + std::string(card_id));
  const std::string new_body = clean_body(body);
  PageShape expected = page_shape(text);
  expected.cards[static_cast<std::size_t>(target - blocks.begin())].second = new_body;

  const auto starts = line_starts(text);
  const CardSource& card = *target->source;
  // The splice covers the card's opening line through its closing or last line, plus that line's
  // line feed; the new block always ends in a line feed.
  const std::size_t begin = starts[card.firstLine - 1];
  const std::size_t end = after_line(text, starts, card.lastLine);
  std::string out(text.substr(0, begin));
  // The fence is worked out again from the new body, so a body line made of colons cannot close
  // the block early.
  out += block_text(card.attrs, new_body);
  out += text.substr(end);
  return checked(std::move(out), expected);
}

std::expected<std::string, std::string> append_card(std::string_view text, const NewCard& card) {
  const BoardSource source = parse_board_source(text);
  const auto blocks = page_blocks(source);
  const std::string attrs = new_card_attrs(card);
  const std::string body = clean_body(card.body);
  PageShape expected = page_shape(text);
  expected.cards.emplace_back(attrs, body);

  const auto starts = line_starts(text);
  std::string out;
  // An unclosed last card owns everything after its opening line, so rewriting it as a closed
  // block drops none of the text.
  if (!blocks.empty() && !block_is_closed(text, starts, *blocks.back().source)) {
    // The last card runs to the end of the file: close it first, so the new card does not become its body.
    const CardSource& last = *blocks.back().source;
    out = std::string(text.substr(0, starts[last.firstLine - 1]));
    out += block_text(last.attrs, clean_body(last.body));
    // The extra line feed leaves a blank line between the two blocks.
    out += '\n';
    out += block_text(attrs, body);
    return checked(std::move(out), expected);
  }
  // By default the new block goes at the end of the text.
  std::size_t at = text.size();
  if (!blocks.empty()) {
    // Placed after the last card's closing line, so any text that follows that card ends up after
    // the new card.
    at = after_line(text, starts, blocks.back().source->lastLine);
  } else if (is_card_opening(line_at(text, starts, starts.size()))) {
    // A dangling opening line at the very end that the page ignores must stay last, or it would swallow the
    // new card.
    at = starts.back();
  }
  const std::string_view head = text.substr(0, at);
  out = std::string(head);
  // One blank line separates the new block from any text before it: "x" becomes "x\n\n" ahead of
  // the block, while an empty page gets no leading lines.
  if (!head.empty() && !head.ends_with('\n')) out += '\n';
  if (!head.empty() && !out.ends_with("\n\n")) out += '\n';
  out += block_text(attrs, body);
  out += text.substr(at);
  return checked(std::move(out), expected);
}

void place_below_cards(std::string_view text, NewCard& card) {
  const auto cards = page_cards(text);
  if (cards.empty()) {
    // On a page with no cards, the new card goes at 96, 96.
    card.x = card.y = 96;
    return;
  }
  // The new card lines up with the leftmost card and sits 24 below the lowest bottom edge: cards
  // at (10, 20, h 50) and (40, 100, h 30) give x 10 and y 154.
  double left = cards.front().x, bottom = cards.front().y + cards.front().h;
  for (const auto& c : cards) {
    left = std::min(left, c.x);
    bottom = std::max(bottom, c.y + c.h);
  }
  card.x = left;
  card.y = bottom + 24;
}

}  // namespace vusk::mcp

/*
 * Splits a board page's text into optional front matter, a preamble before the first card, and
 * card blocks. A card block opens with three or more colons, white space and the word "card", and
 * runs to a line equal to that same colon run. Every piece is a view into the caller's text, so
 * the text must outlive the result; only an intro that has a heading cut from its middle gets a
 * shared string of its own. White space is judged by Unicode code point through a small UTF-8
 * decoder, both when opening lines are recognised and when the intro is trimmed. Lines are split
 * on LF alone, so a CR would stay part of a line unless normalize_page_text has turned it into LF
 * first.
 */
#include "vusk/board_source.hpp"

#include <cstring>

namespace vusk {

namespace {

// Decodes one UTF-8 code point at the start of `s`; returns its length, 0 for a malformed sequence.
std::size_t decode_utf8(std::string_view s, char32_t& cp) {
  // The caller must pass a non-empty view: s[0] is read before any size check.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  // The lead byte's high bits give the sequence length and its low bits the first payload bits: C2
  // A0 gives len 2 and cp 0x02, then (0x02 << 6) | 0x20 = 0xA0.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the view counts as malformed, so nothing past the view is
  // read.
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Each following byte must be a continuation byte (10xxxxxx) and adds six more bits.
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// True for the Unicode White_Space code points, which are the listed ones plus the range U+2000 to
// U+200A.
bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool has_line_separator(std::string_view s) {
  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
  for (std::size_t i = s.find('\xE2'); i != std::string_view::npos; i = s.find('\xE2', i + 1)) {
    if (i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) return true;
  }
  return false;
}

// The fence of a card opening line, or an empty view when the line opens no card; `attrs` receives the
// attribute text.
std::string_view card_opening(std::string_view line, std::string_view& attrs) {
  std::size_t colons = 0;
  while (colons < line.size() && line[colons] == ':') ++colons;
  // Fewer than three colons is ordinary text. The colon run itself becomes the fence, so "::::"
  // needs a closing line of exactly four colons.
  if (colons < 3) return {};
  std::string_view rest = line.substr(colons);
  std::size_t n = whitespace_prefix_length(rest);
  // At least one white space character must separate the colons from the word, so ":::card" opens
  // nothing.
  if (n == 0) return {};
  do {
    rest.remove_prefix(n);
  } while ((n = whitespace_prefix_length(rest)) > 0);
  if (!rest.starts_with("card")) return {};
  rest.remove_prefix(4);
  while ((n = whitespace_prefix_length(rest)) > 0) rest.remove_prefix(n);
  // A line whose attribute text holds U+2028 or U+2029 opens no card.
  if (has_line_separator(rest)) return {};
  attrs = rest;
  return line.substr(0, colons);
}

std::size_t count_line_feeds(std::string_view s) {
  std::size_t count = 0;
  // Counts with memchr, restarting just past each hit until no line feed remains; an empty view
  // gives 0.
  for (const char* p = s.data(), *end = s.data() + s.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p) {
    ++count;
  }
  return count;
}

// Strips Unicode white space one code point at a time from both ends; a view of nothing but white
// space becomes empty.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = whitespace_prefix_length(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t n = whitespace_suffix_length(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

// Derives the intro from the raw intro region: the first title heading line goes, the rest is trimmed.
void read_intro(BoardSource& source) {
  const std::string_view region = source.preamble;
  std::size_t start = 0;
  while (start < region.size()) {
    std::size_t end = region.find('\n', start);
    if (end == std::string_view::npos) end = region.size();
    const std::string_view line = region.substr(start, end - start);
    // A title heading is "#" followed by white space, so "##" headings and a bare "#" line are
    // kept. For "Hi\n# T\nBody\n" the heading is the second line, before is "Hi", after is "Body",
    // and the joined intro is "Hi\nBody".
    if (line.size() > 1 && line[0] == '#' && whitespace_prefix_length(line.substr(1)) > 0) {
      const std::string_view before = trim(region.substr(0, start));
      const std::string_view after = trim(end < region.size() ? region.substr(end + 1) : std::string_view{});
      // When one side holds only white space, the intro is just the trimmed other side.
      if (before.empty()) {
        source.intro = after;
      } else if (after.empty()) {
        source.intro = before;
      } else {
        // Only the leading whitespace of `before` and the trailing of `after` are dropped: the inner
        // whitespace around the removed heading stays.
        const std::string_view head = region.substr(static_cast<std::size_t>(before.data() - region.data()), start -
                                                    static_cast<std::size_t>(before.data() - region.data()));
        const std::string_view tail =
            region.substr(end + 1, static_cast<std::size_t>(after.data() + after.size() - region.data()) - (end + 1));
        // The joined text is no slice of the page, so it lives in a shared string; moving the
        // pointer into joined_intro keeps the same heap buffer that intro refers to.
        auto joined = std::make_shared<std::string>();
        joined->reserve(head.size() + tail.size());
        joined->append(head).append(tail);
        source.intro = *joined;
        source.joined_intro = std::move(joined);
      }
      // Only the first title heading is removed; any later ones stay in the intro.
      return;
    }
    // After the last line, start passes the region's end and the loop stops.
    start = end + 1;
  }
  // With no title heading, the whole region, trimmed, is the intro.
  source.intro = trim(region);
}

}  // namespace

std::size_t whitespace_prefix_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  // Non-ASCII white space can only begin with the lead bytes C2, E1, E2 or E3, so any other byte
  // returns without decoding.
  if (b0 != 0xC2 && b0 != 0xE1 && b0 != 0xE2 && b0 != 0xE3) return 0;
  char32_t cp = 0;
  const std::size_t len = decode_utf8(s, cp);
  // Gives the byte length of just the first code point, so callers strip one character per call.
  return len > 0 && is_white_space(cp) ? len : 0;
}

// Length in bytes of the Unicode whitespace that ends `s` (the last code point only).
std::size_t whitespace_suffix_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto last = static_cast<unsigned char>(s.back());
  if (last < 0x80) return is_white_space(last) ? 1 : 0;
  // Every non-ASCII whitespace character is two or three bytes long.
  for (std::size_t len : {std::size_t{2}, std::size_t{3}}) {
    if (s.size() < len) break;
    char32_t cp = 0;
    // Tries the last two bytes, then the last three. The final two bytes of a three-byte character
    // are both continuation bytes and never decode as a pair, so the order cannot misread one.
    if (decode_utf8(s.substr(s.size() - len), cp) == len) return is_white_space(cp) ? len : 0;
  }
  return 0;
}

NormalizedText normalize_page_text(std::string_view text) {
  // A leading UTF-8 byte order mark is dropped.
  const bool bom = text.starts_with("\xEF\xBB\xBF");
  if (bom) text.remove_prefix(3);
  const std::size_t first_cr = text.find('\r');
  // Without any CR the text comes back unchanged apart from the byte order mark, and no new string
  // is built here.
  if (first_cr == std::string_view::npos) return NormalizedText(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  // Each CR becomes LF and swallows an LF that follows it directly: "a\r\nb\rc" becomes "a\nb\nc".
  for (std::size_t cr = first_cr; cr != std::string_view::npos; cr = text.find('\r', from)) {
    out.append(text.substr(from, cr - from)).push_back('\n');
    from = cr + 1;
    if (from < text.size() && text[from] == '\n') ++from;
  }
  out.append(text.substr(from));
  return NormalizedText(std::move(out));
}

BoardSource parse_board_source(std::string_view text) {
  BoardSource source;
  std::size_t body_start = 0;
  // Front matter needs "---" plus LF at the very start and a later line feed followed by "---";
  // without the closing marker the whole text is body. For "---\ntitle: x\n---\nbody", frontmatter
  // is "title: x" and the body starts at offset 17.
  if (text.starts_with("---\n")) {
    const std::size_t close = text.find("\n---", 4);
    if (close != std::string_view::npos) {
      source.frontmatter = text.substr(4, close - 4);
      body_start = close + 4;
      if (body_start < text.size() && text[body_start] == '\n') ++body_start;
    }
  }
  std::size_t line_number = count_line_feeds(text.substr(0, body_start)) + 1;

  std::string_view fence;  // non-empty while inside a card
  CardSource card;
  std::size_t body_from = 0;
  bool seen_card = false;
  std::size_t pos = body_start;
  while (true) {
    const char* nl = static_cast<const char*>(std::memchr(text.data() + pos, '\n', text.size() - pos));
    const std::size_t end = nl != nullptr ? static_cast<std::size_t>(nl - text.data()) : text.size();
    const std::string_view line = text.substr(pos, end - pos);
    const bool last = nl == nullptr;
    if (!fence.empty()) {
      // Only a line exactly equal to the opening fence closes the card; trailing white space or a
      // longer colon run leaves it open.
      if (line == fence) {
        // The body stops before the line feed that precedes the closing line. When the closing
        // line directly follows the opening one, pos equals body_from and the body is empty.
        card.body = pos > body_from ? text.substr(body_from, pos - 1 - body_from) : std::string_view{};
        card.lastLine = line_number;
        source.cards.push_back(card);
        fence = {};
      }
    } else {
      std::string_view attrs;
      const std::string_view opening = card_opening(line, attrs);
      if (!opening.empty()) {
        // The preamble is everything between the front matter and the first opening line.
        if (!seen_card) {
          source.preamble = text.substr(body_start, pos - body_start);
          seen_card = true;
        }
        fence = opening;
        // The last flag marks an opening line with no line feed after it. "::: card\n" instead
        // yields a following empty line, so that card is not flagged and gets an empty body.
        card = CardSource{attrs, {}, line_number, line_number, last};
        // body_from may equal text.size() when the opening line ends the text; substr accepts that
        // offset.
        body_from = end + 1;
      }
    }
    if (last) break;
    pos = end + 1;
    ++line_number;
  }
  if (!fence.empty()) {
    // The text ended inside a block: everything after its opening line is its body.
    card.lastLine = line_number;
    // An opening line that ends the text with no attributes yields no card; with attributes it is
    // kept with an empty body.
    if (card.unclosedEmpty) {
      if (!card.attrs.empty()) source.cards.push_back(card);
    } else {
      card.body = text.substr(body_from);
      source.cards.push_back(card);
    }
  }
  // With no card at all, the whole text after the front matter is the preamble.
  if (!seen_card) source.preamble = text.substr(body_start);
  read_intro(source);
  return source;
}

}  // namespace vusk

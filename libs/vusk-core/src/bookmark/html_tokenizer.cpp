/*
 * Turns an HTML string into a stream of start tags, end tags and decoded text delivered to a Sink,
 * in one forward pass. Tokenizer::run walks the input with a single cursor, pos_, gathering
 * character data in text_ and handing each '<' to markup, which either skips a comment or
 * declaration or runs the tag state machine. text_ is flushed to the sink before every tag is
 * reported and once at the end, so text and tags arrive in input order. After a start tag, the
 * TextMode the sink returns decides how the body is read. In Data mode it is ordinary markup
 * again. In the other modes it is taken as text up to the matching end tag, found by text_end or,
 * for script, by script_end. character_reference decodes references in text and in attribute
 * values.
 */
#include "html_tokenizer.hpp"

#include "vusk/text_encoding.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace vusk::html {
namespace {

// One named reference: the name as matched in the input, which may end in ';', and the text
// appended in its place.
struct Entity {
  std::string_view name;
  std::string_view value;
};

// Must stay sorted by name in std::string_view order, since find_entity binary-searches it with
// lower_bound.
constexpr Entity kEntities[] = {
#include "html_entities.inc"
};

// Caps both the alphanumeric scan after '&' and the candidate lengths tried, so a long run of
// letters costs at most this many look-ups.
constexpr std::size_t kLongestEntity = 32;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// CR counts as LF: the input stream folds line breaks before tokenizing.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Numeric references to 0x80-0x9F mean what windows-1252 puts there (0 where it leaves the C1 control).
constexpr char16_t kC1[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                              0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

const Entity* find_entity(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                             [](const Entity& e, std::string_view n) { return e.name < n; });
  // lower_bound yields the first name not less than the key; only an exact match is returned,
  // anything else gives null.
  return it != std::end(kEntities) && it->name == name ? it : nullptr;
}

// The reference starting at in[at] == '&', appended to out decoded (or as it stands when it is none).
std::size_t character_reference(std::string_view in, std::size_t at, bool in_attribute, std::string& out) {
  std::size_t p = at + 1;
  if (p < in.size() && in[p] == '#') {
    std::size_t q = p + 1;
    bool hex = q < in.size() && (in[q] == 'x' || in[q] == 'X');
    if (hex) ++q;
    const std::size_t digits = q;
    std::uint32_t value = 0;
    while (q < in.size() && (hex ? is_hex(in[q]) : is_digit(in[q]))) {
      char c = in[q++];
      std::uint32_t d = is_digit(c) ? std::uint32_t(c - '0') : std::uint32_t(lower(c) - 'a' + 10);
      // Clamping at 0x110000 stops overflow on long digit runs while still landing above 0x10FFFF,
      // e.g. '&#99999999999;' stops at 0x110000 and later becomes kReplacement.
      value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
    }
    // '&#' or '&#x' with no digits is copied literally, including the 'x', and scanning resumes
    // just after it.
    if (q == digits) {
      out.append(in.substr(at, q - at));
      return q;
    }
    // The ';' is optional; without it the reference ends at the last digit.
    if (q < in.size() && in[q] == ';') ++q;
    // Zero, values beyond the Unicode range and surrogate code points all become kReplacement.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      out += kReplacement;
    } else if (value >= 0x80 && value <= 0x9F && kC1[value - 0x80]) {
      append_utf8(out, kC1[value - 0x80]);
    } else {
      append_utf8(out, value);
    }
    return q;
  }
  std::size_t q = p;
  while (q < in.size() && q - p < kLongestEntity && is_alnum(in[q])) ++q;
  // '&' followed by no letter or digit, as in '& ' or '&;', is plain text and only the '&' is
  // consumed.
  if (q == p) {
    out += '&';
    return p;
  }
  // A directly following ';' is included in the longest candidate, so an entry spelled with ';' is
  // tried before its bare form.
  std::size_t longest = q - p + (q < in.size() && in[q] == ';' ? 1 : 0);
  // Lengths are tried from longest down, so the longest listed prefix of the run wins and any
  // letters after it are read as ordinary text.
  for (std::size_t len = std::min(longest, kLongestEntity); len >= 2; --len) {
    const Entity* e = find_entity(in.substr(p, len));
    if (!e) continue;
    std::size_t end = p + len;
    // In an attribute, a match that lacks its ';' and is followed by '=' or a letter or digit
    // stays literal, so a query parameter whose name starts with an entity name is not altered.
    if (in_attribute && e->name.back() != ';' && end < in.size() && (in[end] == '=' || is_alnum(in[end]))) {
      out.append(in.substr(at, end - at));
      return end;
    }
    out += e->value;
    return end;
  }
  // No listed prefix: the whole alphanumeric run is copied literally and skipped.
  out.append(in.substr(at, q - at));
  return q;
}

// Case-insensitive prefix test. Only the input side is folded, so name must already be lower case.
// The min keeps the size check from wrapping when p lies past the end.
bool name_at(std::string_view in, std::size_t p, std::string_view name) {
  if (in.size() - std::min(p, in.size()) < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lower(in[p + i]) != name[i]) return false;
  return true;
}

// "</name" followed by a character that ends a tag name: where a text mode stops.
bool end_tag_at(std::string_view in, std::size_t p, std::string_view name) {
  // The character after the name must exist, so a '</title' cut off at the end of input does not
  // count.
  if (p + 2 + name.size() >= in.size() || in[p] != '<' || in[p + 1] != '/') return false;
  if (!name_at(in, p + 2, name)) return false;
  char after = in[p + 2 + name.size()];
  return is_space(after) || after == '/' || after == '>';
}

// A tag name of exactly `name` at p, as the script escape states look for it.
bool tag_name_at(std::string_view in, std::size_t p, std::string_view name) {
  if (p + name.size() >= in.size() || !name_at(in, p, name)) return false;
  char after = in[p + name.size()];
  return is_space(after) || after == '/' || after == '>';
}

// End of an RCDATA or RAWTEXT body: the first '</' that end_tag_at accepts for this name, or the
// input size when there is none.
std::size_t text_end(std::string_view in, std::size_t p, std::string_view name) {
  for (;; ++p) {
    p = in.find("</", p);
    if (p == std::string_view::npos) return in.size();
    if (end_tag_at(in, p, name)) return p;
  }
}

// Script data with its escape states: inside "<!--" a "<script" makes the next "</script" not end it.
std::size_t script_end(std::string_view in, std::size_t p) {
  enum { Normal, Escaped, DoubleEscaped } state = Normal;
  const std::size_t n = in.size();
  while (p < n) {
    char c = in[p];
    if (c == '<') {
      if (state != DoubleEscaped && end_tag_at(in, p, "script")) return p;
      if (state == Normal && in.compare(p, 4, "<!--") == 0) {
        p += 4;
        while (p < n && in[p] == '-') ++p;
        // '<!-->' and '<!--->' close at once and leave the state Normal; any other comment opener
        // enters Escaped.
        state = p < n && in[p] == '>' ? Normal : Escaped;
        continue;
      }
      if (state == Escaped && tag_name_at(in, p + 1, "script")) {
        state = DoubleEscaped;
        // Skips '<script'. The terminator after it is left to the next pass.
        p += 7;
        continue;
      }
      if (state == DoubleEscaped && p + 1 < n && in[p + 1] == '/' && tag_name_at(in, p + 2, "script")) {
        state = Escaped;
        // '</script' inside DoubleEscaped returns to Escaped, after which a further '</script'
        // ends the body.
        p += 8;
        continue;
      }
    } else if (c == '-' && state != Normal && in.compare(p, 3, "-->") == 0) {
      // '-->' leaves either escaped state.
      state = Normal;
      p += 3;
      continue;
    }
    ++p;
  }
  return n;
}

class Tokenizer {
 public:
  Tokenizer(std::string_view in, Sink& sink) : in_(in), sink_(sink) {}

  void run() {
    const std::size_t n = in_.size();
    // done() is polled only between tokens; text already gathered is still flushed afterwards.
    while (pos_ < n && !sink_.done()) {
      char c = in_[pos_];
      if (c == '&') {
        pos_ = character_reference(in_, pos_, false, text_);
      } else if (c == '<') {
        if (!markup()) {
          text_ += '<';
          ++pos_;
        }
      } else {
        // Copies the run up to the next '&' or '<' with one append.
        std::size_t next = in_.find_first_of("&<", pos_);
        if (next == std::string_view::npos) next = n;
        text_.append(in_.substr(pos_, next - pos_));
        pos_ = next;
      }
    }
    flush_text();
  }

 private:
  // Text is buffered so adjacent runs and decoded references can reach the sink as one piece.
  // Every tag flushes first so order is kept.
  void flush_text() {
    if (text_.empty()) return;
    sink_.text(text_);
    text_.clear();
  }

  // An unterminated construct swallows the rest of the input.
  void skip_past(char c, std::size_t from) {
    std::size_t at = in_.find(c, from);
    pos_ = at == std::string_view::npos ? in_.size() : at + 1;
  }

  // At '<': a tag, comment or declaration consumed, or false when the '<' is plain text.
  bool markup() {
    const std::size_t n = in_.size();
    std::size_t p = pos_ + 1;
    // A '<' as the last character is plain text.
    if (p >= n) return false;
    char c = in_[p];
    if (c == '!') {
      if (in_.compare(p, 3, "!--") == 0) {
        comment(p + 3);
      } else {
        skip_past('>', p);  // a DOCTYPE, CDATA outside foreign content or a bogus comment
      }
      return true;
    }
    if (c == '?') {
      skip_past('>', p);
      return true;
    }
    if (c == '/') {
      // '</' at the very end is emitted as text and ends tokenizing.
      if (p + 1 >= n) {
        text_ += "</";
        pos_ = n;
        return true;
      }
      char d = in_[p + 1];
      if (is_alpha(d)) return tag(p + 1, true);
      // '</>' is dropped entirely.
      if (d == '>') {
        pos_ = p + 2;
        return true;
      }
      // '</' followed by anything but a letter or '>' is skipped up to the next '>'.
      skip_past('>', p + 1);
      return true;
    }
    if (is_alpha(c)) return tag(p, false);
    return false;
  }

  // p is just past '<!--'. '<!-->' and '<!--->' end at once. Otherwise the comment ends at
  // whichever of '-->' or '--!>' comes first, and an unclosed one runs to the end of input.
  void comment(std::size_t p) {
    if (in_.compare(p, 1, ">") == 0) {
      pos_ = p + 1;
      return;
    }
    if (in_.compare(p, 2, "->") == 0) {
      pos_ = p + 2;
      return;
    }
    std::size_t a = in_.find("-->", p), b = in_.find("--!>", p);
    if (a == std::string_view::npos && b == std::string_view::npos) {
      pos_ = in_.size();
    } else if (b == std::string_view::npos || (a != std::string_view::npos && a <= b)) {
      pos_ = a + 3;
    } else {
      pos_ = b + 4;
    }
  }

  // NUL becomes kReplacement and ASCII letters are folded to lower case, which Tag::name and the
  // duplicate-attribute check rely on.
  void append_name_char(std::string& s, char c) {
    if (c == '\0')
      s += kReplacement;
    else
      s += lower(c);
  }

  // One character of an attribute value at p, a reference decoded; where the value goes on.
  std::size_t value_char(std::size_t p, std::string& value) {
    // A reference may span several characters, hence the returned position; references are decoded
    // in attribute mode.
    char c = in_[p];
    if (c == '&') return character_reference(in_, p, true, value);
    if (c == '\0')
      value += kReplacement;
    else
      value += c;
    return p + 1;
  }

  // The tag whose name starts at p; at the end of input inside a tag the tag is dropped.
  bool tag(std::size_t p, bool end) {
    enum State {
      Name,
      BeforeAttrName,
      AttrName,
      AfterAttrName,
      BeforeValue,
      ValueQuoted,
      ValueUnquoted,
      AfterValueQuoted,
      SelfClosing
    } state = Name;
    Tag t;
    std::string attr_name, attr_value;
    bool has_attr = false;
    char quote = 0;
    std::unordered_set<std::string> names;  // a tag may hold any number of attributes: no linear look-ups
    auto commit = [&] {
      if (!has_attr) return;
      // Only the first occurrence of a name is kept; for 'class=a class=b' the second attribute
      // and its value are discarded.
      if (names.insert(attr_name).second) t.attributes.emplace_back(std::move(attr_name), std::move(attr_value));
      attr_name.clear();
      attr_value.clear();
      has_attr = false;
    };
    // The previous attribute is committed before a new one starts, so an attribute that never got
    // a value is stored with an empty one.
    auto begin_attr = [&] {
      commit();
      has_attr = true;
    };
    const std::size_t n = in_.size();
    while (p < n) {
      char c = in_[p];
      switch (state) {
        case Name:
          if (is_space(c)) {
            state = BeforeAttrName;
          } else if (c == '/') {
            state = SelfClosing;
          } else if (c == '>') {
            return emit(t, end, p + 1, commit);
          } else {
            append_name_char(t.name, c);
          }
          ++p;
          break;
        case BeforeAttrName:
          if (is_space(c)) {
            ++p;
          } else if (c == '/' || c == '>') {
            state = AfterAttrName;
          } else {
            begin_attr();
            // A '=' that starts a name becomes its first character, e.g. '<a =x>' gives an
            // attribute named '=x'.
            if (c == '=') {
              attr_name += '=';
              ++p;
            }
            state = AttrName;
          }
          break;
        case AttrName:
          if (is_space(c) || c == '/' || c == '>') {
            state = AfterAttrName;
          } else if (c == '=') {
            state = BeforeValue;
            ++p;
          } else {
            append_name_char(attr_name, c);
            ++p;
          }
          break;
        case AfterAttrName:
          if (is_space(c)) {
            ++p;
          } else if (c == '/') {
            state = SelfClosing;
            ++p;
          } else if (c == '=') {
            state = BeforeValue;
            ++p;
          } else if (c == '>') {
            return emit(t, end, p + 1, commit);
          } else {
            begin_attr();
            state = AttrName;
          }
          break;
        case BeforeValue:
          if (is_space(c)) {
            ++p;
          } else if (c == '"' || c == '\'') {
            quote = c;
            state = ValueQuoted;
            ++p;
          } else if (c == '>') {
            // 'name=>' closes the tag, leaving the value empty.
            return emit(t, end, p + 1, commit);
          } else {
            state = ValueUnquoted;
          }
          break;
        case ValueQuoted:
          if (c == quote) {
            state = AfterValueQuoted;
            ++p;
          } else {
            p = value_char(p, attr_value);
          }
          break;
        case ValueUnquoted:
          if (is_space(c)) {
            state = BeforeAttrName;
            ++p;
          } else if (c == '>') {
            return emit(t, end, p + 1, commit);
          } else {
            p = value_char(p, attr_value);
          }
          break;
        case AfterValueQuoted:
          if (is_space(c)) {
            state = BeforeAttrName;
            ++p;
          } else if (c == '/') {
            state = SelfClosing;
            ++p;
          } else if (c == '>') {
            return emit(t, end, p + 1, commit);
          } else {
            // A character right after a closing quote starts a new attribute without being
            // consumed, as in a='1'b=2.
            state = BeforeAttrName;
          }
          break;
        case SelfClosing:
          if (c == '>') {
            t.self_closing = true;
            return emit(t, end, p + 1, commit);
          }
          // A '/' not followed by '>' is ignored and the current character is reread as the start
          // of an attribute.
          state = BeforeAttrName;
          break;
      }
    }
    // Input ended inside the tag: pending text is flushed, the partial tag is never reported and
    // tokenizing stops.
    flush_text();
    pos_ = n;
    return true;
  }

  // Commit is a template parameter because the lambda's type cannot be named.
  template <class Commit>
  bool emit(Tag& t, bool end, std::size_t after, Commit& commit) {
    commit();
    flush_text();
    pos_ = after;
    // End tags ignore text modes. Their attributes are parsed but only passed along inside the
    // Tag.
    if (end) {
      sink_.end_tag(t);
      return true;
    }
    TextMode mode = sink_.start_tag(t);
    if (mode == TextMode::Data) return true;
    // RCDATA and RAWTEXT stop at '</' plus this tag's own name; script data uses the escape-aware
    // scan.
    std::size_t stop = mode == TextMode::ScriptData ? script_end(in_, pos_) : text_end(in_, pos_, t.name);
    std::string_view body = in_.substr(pos_, stop - pos_);
    for (std::size_t i = 0; i < body.size();) {
      char c = body[i];
      // Only RCDATA decodes references; RAWTEXT and script bodies keep '&' literally, but NULs are
      // replaced in every mode.
      if (c == '&' && mode == TextMode::RcData) {
        i = character_reference(body, i, false, text_);
      } else if (c == '\0') {
        text_ += kReplacement;
        ++i;
      } else {
        // Explicit lengths are needed because a literal starting with NUL would otherwise give an
        // empty view.
        std::size_t next = body.find_first_of(mode == TextMode::RcData ? std::string_view("&\0", 2)
                                                                        : std::string_view("\0", 1),
                                              i);
        if (next == std::string_view::npos) next = body.size();
        text_.append(body.substr(i, next - i));
        i = next;
      }
    }
    flush_text();
    // Resumes at the '</' of the end tag, which the main loop then reads as an ordinary end tag.
    pos_ = stop;
    return true;
  }

  // The input is viewed, not copied, so it must outlive the tokenizer.
  std::string_view in_;
  Sink& sink_;
  std::size_t pos_ = 0;
  // Character data not yet delivered to the sink.
  std::string text_;
};

}  // namespace

// Linear scan returning the first stored value for the name, or null. The pointer is into
// attributes and holds while the Tag is unchanged.
const std::string* Tag::attribute(std::string_view wanted) const {
  for (const auto& [name, value] : attributes)
    if (name == wanted) return &value;
  return nullptr;
}

void tokenize(std::string_view input, Sink& sink) { Tokenizer(input, sink).run(); }

}  // namespace vusk::html

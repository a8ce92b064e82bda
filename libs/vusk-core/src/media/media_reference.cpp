#include "vusk/media/media_reference.hpp"

#include <re2/re2.h>
#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vusk {

namespace {

constexpr std::size_t kHashDigits = 64;
constexpr std::string_view kPrefix = "media:";
// The longest reference, plus the longest UTF-8 character after it that decides the word boundary.
constexpr std::size_t kLongestReference = kPrefix.size() + kHashDigits + 1 + 8;
constexpr std::size_t kLookahead = 4;

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_ext_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// Unicode word characters, as regular-expression engines with Unicode classes define \w.
bool unicode_word_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80) return false;  // ASCII: RE2 decided
  std::int32_t i = static_cast<std::int32_t>(at);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), at + kLookahead));
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION: return true;
    default: return false;
  }
}

// Appends the references in text; with `complete` false it, stops before a match that more text could still change and
// gives the offset from which the text must be kept for the next piece.
std::size_t scan(std::string_view text, bool complete, std::vector<std::string>& out) {
  const re2::RE2& pattern = media_reference_pattern();
  std::size_t pos = 0;
  re2::StringPiece match;
  while (pos < text.size() &&
         pattern.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), re2::RE2::UNANCHORED, &match,
                       1)) {
    const std::size_t start = match.data() - text.data(), end = start + match.size();
    if (!complete && end + kLookahead > text.size()) return start;
    pos = end;
    if (!unicode_word_at(text, end)) out.emplace_back(match.data(), match.size());
  }
  if (complete) return text.size();
  const std::size_t tail = kLongestReference + kLookahead;
  return std::max(pos, text.size() > tail ? text.size() - tail : 0);
}

}  // namespace

const re2::RE2& media_reference_pattern() {
  // Latin-1 mode reads the text byte by byte, so invalid UTF-8 can neither hide nor forge a match.
  static const re2::RE2 pattern(R"(media:[a-f0-9]{64}\.[a-z0-9]{1,8}\b)", [] {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    return options;
  }());
  return pattern;
}

std::optional<std::string> media_path(std::string_view text) {
  if (text.size() < kPrefix.size() + kHashDigits + 2 || text.size() > kLongestReference) return std::nullopt;
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view hash = text.substr(kPrefix.size(), kHashDigits);
  if (!std::all_of(hash.begin(), hash.end(), is_hex_lower)) return std::nullopt;
  if (text[kPrefix.size() + kHashDigits] != '.') return std::nullopt;
  const std::string_view ext = text.substr(kPrefix.size() + kHashDigits + 1);
  if (!std::all_of(ext.begin(), ext.end(), is_ext_char)) return std::nullopt;
  std::string path = ".vusk/media/";
  path.append(hash.substr(0, 2)).append("/").append(hash).append(".").append(ext);
  return path;
}

std::vector<std::string> media_references(std::string_view text) {
  std::vector<std::string> out;
  scan(text, true, out);
  return out;
}

void MediaReferenceScanner::feed(std::string_view piece) {
  pending_.append(piece);
  pending_.erase(0, scan(pending_, false, out_));
}

void MediaReferenceScanner::finish() {
  scan(pending_, true, out_);
  pending_.clear();
}

}  // namespace vusk

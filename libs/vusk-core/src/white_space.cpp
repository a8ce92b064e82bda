/*
 * Classifies Unicode White_Space code points and trims them from both ends of a UTF-8 view without
 * copying. Decoding is lenient: a malformed byte reads as U+FFFD, which is not white space, so
 * trimming stops there.
 */
#include "vusk/white_space.hpp"

namespace vusk {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// The code point starting at `i`, with its length; malformed bytes count as one non-space unit.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The length comes only from the lead byte's top bits; continuation bytes are not validated.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, len};
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto [c, len] = code_point_at(text, start);
    if (!is_white_space(c)) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    auto [c, len] = code_point_at(text, begin);
    // Stops when the decoded sequence does not end exactly at `end`; for "a" followed by E3 80 80,
    // U+3000 spans bytes 1–3 and is trimmed.
    if (begin + len != end || !is_white_space(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace vusk

/*
 * Word-level Unicode helpers for spell checking: case tests, lowercasing, NFC composition,
 * checking that a text is exactly one word, and a filter for tokens that count as correct without
 * any dictionary lookup. Every walk over UTF-8 uses ICU's U8_NEXT/U8_PREV macros with explicit
 * lengths. personal.cpp uses composed_text, is_single_word and lower_case_word together to
 * normalise the words a user adds.
 */
#include "vusk/spell/words.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "vusk/storage/workspace_read.hpp"

namespace vusk::spell {
namespace {

// Walks code points; a malformed byte reads as U+FFFD so that no input can stop the walk.
template <class F>
bool any_code_point(std::string_view s, F&& pred) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) c = 0xFFFD;
    if (pred(c)) return true;
  }
  return false;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view s) {
  for (char c : s)
    if (!is_hex_digit(c)) return false;
  return true;
}

// Accepts "#" followed by 3, 4, 6 or 8 hex digits, or a bare run of 6 or 8 hex digits. A
// six-letter word made only of a–f, such as "decade", also passes.
bool is_colour_or_hex_code(std::string_view t) {
  if (!t.empty() && t.front() == '#') {
    std::string_view digits = t.substr(1);
    std::size_t n = digits.size();
    return (n == 3 || n == 4 || n == 6 || n == 8) && all_hex(digits);
  }
  return (t.size() == 6 || t.size() == 8) && all_hex(t);
}

// Assumes s is not empty; true when the first code point uses up every byte.
bool is_one_code_point(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  UChar32 c;
  U8_NEXT(s.data(), i, n, c);
  return i == n;
}

// "www" is matched in any case, but the dot that follows must be there.
bool starts_with_www(std::string_view t) {
  if (t.size() < 4) return false;
  auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return low(t[0]) == 'w' && low(t[1]) == 'w' && low(t[2]) == 'w' && t[3] == '.';
}

// ASCII digits are handled directly; other ASCII fails, and anything beyond ASCII is judged by its
// general category.
bool is_numeric(UChar32 c) {
  if (c >= '0' && c <= '9') return true;
  if (c < 0x80) return false;
  auto cat = u_charType(c);
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

}  // namespace

bool has_upper_case_char(std::string_view token) {
  return any_code_point(token, [](UChar32 c) { return u_isUUppercase(c); });
}

bool has_lower_case_char(std::string_view token) {
  return any_code_point(token, [](UChar32 c) { return u_isULowercase(c); });
}

// Pure ASCII input is lowered byte by byte; anything else goes to unicode_lower.
std::string lower_case_word(std::string_view token) {
  bool ascii = true;
  for (char c : token)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  std::string out;
  if (ascii) {
    out.assign(token);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return unicode_lower(token);
}

// True means "do not flag". Empty and overlong tokens, single code points, URLs, addresses with
// '@', anything with a digit, colour codes and all-caps tokens are all skipped.
bool is_correct_without_dictionary(std::string_view t) {
  if (t.empty() || t.size() > kMaxWordBytes) return true;
  if (is_one_code_point(t)) return true;
  if (t.find("://") != std::string_view::npos) return true;
  if (starts_with_www(t)) return true;
  if (t.find('@') != std::string_view::npos) return true;
  if (any_code_point(t, is_numeric)) return true;
  if (is_colour_or_hex_code(t)) return true;
  // "NASA" is skipped as an acronym, but "NASA's" has a lowercase letter and is checked.
  if (has_upper_case_char(t) && !has_lower_case_char(t)) return true;
  return false;
}

std::string composed_text(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // If ICU fails at any step, the text comes back unchanged instead of as an error.
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Text that is already in NFC form is copied as it is, which avoids converting it back from
  // UTF-16.
  if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  const icu::UnicodeString composed = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

std::optional<std::string> is_single_word(std::string_view text) {
  // Trim Unicode white space at both ends, code point by code point.
  int32_t begin = 0;
  auto n = static_cast<int32_t>(text.size());
  while (begin < n) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(text.data(), next, n, c);
    // A malformed byte stops the trimming; the letter check below then rejects the word.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(text.data(), begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  std::string_view word = text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
  // After trimming, a word must be non-empty and no longer than kMaxWordBytes.
  if (word.empty() || word.size() > kMaxWordBytes) return std::nullopt;

  const auto len = static_cast<int32_t>(word.size());
  int32_t i = 0;
  bool first = true;
  while (i < len) {
    UChar32 c;
    U8_NEXT(word.data(), i, len, c);
    if (c < 0) return std::nullopt;
    // i has already moved past c, so i == len marks the last code point. With both ends counted as
    // edges, "guarda-chuva" passes, while "-chuva" and "chuva'" do not.
    bool edge = first || i == len;
    first = false;
    if (u_isUAlphabetic(c)) continue;
    // An apostrophe, a hyphen or U+2019 is allowed only between other characters; any other
    // non-letter rejects the word.
    if (!edge && (c == '\'' || c == '-' || c == 0x2019)) continue;
    return std::nullopt;
  }
  return std::string(word);
}

}  // namespace vusk::spell

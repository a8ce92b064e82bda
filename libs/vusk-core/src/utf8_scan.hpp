/*
 * Scans from `from`, skipping ASCII bytes and each complete well-formed sequence, and stops at the
 * first bad one, reporting where it starts and how many bytes belong to it.
 */
#pragma once
// The first invalid UTF-8 sequence in a byte string, with the length rules the error messages report.
#include <cstddef>
#include <optional>
#include <string_view>

namespace vusk::detail {

struct Utf8Fault {
  std::size_t index;                  // where the bad sequence starts
  std::optional<std::size_t> length;  // bytes of the bad sequence; none when the input ends inside it
};

inline std::optional<Utf8Fault> find_utf8_fault(std::string_view text, std::size_t from = 0) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = from;
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char first = s[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    int width = 0;
    if (first >= 0xC2 && first <= 0xDF)
      width = 2;
    else if (first >= 0xE0 && first <= 0xEF)
      width = 3;
    else if (first >= 0xF0 && first <= 0xF4)
      width = 4;
    // A byte that cannot start a sequence (80–C1, F5–FF) is a one-byte fault.
    if (width == 0) return Utf8Fault{start, 1};
    if (start + 1 >= n) return Utf8Fault{start, std::nullopt};
    const unsigned char second = s[start + 1];
    // The second byte's allowed range depends on the lead byte, excluding overlong forms,
    // surrogates and values above U+10FFFF; a mismatch is a one-byte fault.
    bool second_ok = false;
    if (width == 2)
      second_ok = cont(second);
    else if (width == 3)
      second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                  (first >= 0xE1 && first <= 0xEC && cont(second)) ||
                  (first == 0xED && second >= 0x80 && second <= 0x9F) || (first >= 0xEE && cont(second));
    else
      second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                  (first >= 0xF1 && first <= 0xF3 && cont(second)) ||
                  (first == 0xF4 && second >= 0x80 && second <= 0x8F);
    if (!second_ok) return Utf8Fault{start, 1};
    for (int k = 2; k < width; ++k) {
      if (start + k >= n) return Utf8Fault{start, std::nullopt};
      // A bad later byte at offset k gives length k: E2 82 'A' gives length 2. Running out of
      // input gives no length.
      if (!cont(s[start + k])) return Utf8Fault{start, static_cast<std::size_t>(k)};
    }
    i = start + width;
  }
  return std::nullopt;
}

}  // namespace vusk::detail

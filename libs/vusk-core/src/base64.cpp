/*
 * Encodes bytes as standard base64 with '=' padding, and decodes it strictly. Decoding refuses a
 * byte outside the alphabet, padding anywhere but the end of the last quad, a missing pad, or
 * nonzero bits left over in the last symbol. Each refusal gives a message naming the offending
 * offset or the problem. The lookup table is built at compile time from the alphabet and serves
 * only the decoder.
 */
#include "vusk/base64.hpp"

#include <array>

namespace vusk {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  // Every byte outside the alphabet, '=' included, maps to kInvalid.
  for (auto& v : table) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // For example, "Ma" (0x4D 0x61) gives n = 0x4D6100, whose 6-bit groups 19, 22 and 4 encode as
    // "TWE=".
    const std::uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : kPad);
    out.push_back(kPad);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_strict(std::string_view text) {
  // Bytes are read as unsigned so that values above 127 index the table directly.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;
  // A single stray trailing byte (a line break, say) is named as the symbol it is.
  if (rem == 1 && in[n - 1] != kPad && kTable[in[n - 1]] == kInvalid)
    return std::unexpected(invalid_symbol(n - 1, in[n - 1]));

  // Every quad but the last (which may hold padding) must be pure alphabet.
  std::size_t body = n - rem;
  // When the length is a multiple of four, the last quad is held back because only it may carry
  // padding. For example, n = 8 gives body = 4.
  body = rem == 0 ? (body >= 4 ? body - 4 : 0) : body;
  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t quad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t v = kTable[in[i + k]];
      if (v == kInvalid) return std::unexpected(invalid_symbol(i + k, in[i + k]));
      quad = (quad << 6) | v;
    }
    out.push_back(static_cast<std::uint8_t>(quad >> 16));
    out.push_back(static_cast<std::uint8_t>(quad >> 8));
    out.push_back(static_cast<std::uint8_t>(quad));
  }

  // The last, possibly partial, quad.
  std::uint8_t morsels[4] = {};
  std::size_t count = 0, padding = 0, first_padding = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = body; i < n; ++i) {
    const unsigned char b = in[i];
    const std::size_t at = i - body;
    if (b == kPad) {
      // Padding in the first two places of a quad can never be valid.
      if (at < 2) return std::unexpected(invalid_symbol(i, b));
      if (padding == 0) first_padding = at;
      ++padding;
      continue;
    }
    // A symbol after padding is reported at the first pad's offset.
    if (padding > 0) return std::unexpected(invalid_symbol(body + first_padding, kPad));
    last_symbol = b;
    const std::uint8_t v = kTable[b];
    if (v == kInvalid) return std::unexpected(invalid_symbol(i, b));
    morsels[count++] = v;
  }
  if (n != 0 && count < 2) return std::unexpected("Invalid input length: " + std::to_string(body + count));
  // Padding must bring the last quad to four characters, so "TWE" is refused here while "TWE="
  // passes; empty input passes with no bytes.
  if ((padding + count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));
  if (count == 0) return out;

  // Two, three or four symbols give one, two or three bytes.
  const std::size_t tail_bytes = count * 6 / 8;
  const std::uint32_t packed = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                               (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // The mask covers the bits below the decoded bytes, and those bits must be zero. In "TWF=", F is
  // 5, and 5 << 14 leaves bit 14 inside the mask 0x0000FFFF, so the text is refused while "TWE="
  // passes.
  const std::uint32_t stray = ~std::uint32_t{0} >> (tail_bytes * 8);
  if ((packed & stray) != 0)
    return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                           std::to_string(body + count - 1) + ".");
  for (std::size_t k = 0; k < tail_bytes; ++k)
    out.push_back(static_cast<std::uint8_t>(packed >> (24 - 8 * k)));
  return out;
}

}  // namespace vusk

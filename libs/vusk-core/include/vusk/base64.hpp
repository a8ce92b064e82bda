#pragma once
// Base64 with the standard alphabet and '=' padding (RFC 4648), strict on decoding: canonical padding, no
// white space inside, no stray bits in the last symbol.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vusk {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// The bytes, or the decoder's description: "Invalid symbol B, offset I.", "Invalid input length: N",
// "Invalid last symbol B, offset I.", "Invalid padding".
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_strict(std::string_view text);

}  // namespace vusk

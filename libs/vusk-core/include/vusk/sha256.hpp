#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits (OpenSSL).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vusk {

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

}  // namespace vusk

#pragma once
// Which addresses a bookmark preview may reach: only HTTP(S) without credentials, and only public IPs.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "vusk/url.hpp"

namespace vusk {

inline constexpr const char* kNotPublicHttpAddress =
    "Informe um endereço público HTTP ou HTTPS sem credenciais.";
inline constexpr const char* kPrivateAddress = "O endereço é privado.";

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

  static IpAddress v4_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  std::string text() const;  // "10.0.0.1", "2001:db8::1"
};

// Parses a bare IPv4 ("1.2.3.4") or IPv6 ("::1") address.
std::optional<IpAddress> parse_ip(const std::string& text);

bool is_public_ip(const IpAddress& ip);

// Ok, or one of the two refusal sentences above.
std::expected<void, std::string> check_public_url(const Url& address);

}  // namespace vusk

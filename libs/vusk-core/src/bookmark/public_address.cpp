/*
 * Decides whether a URL may be fetched as a public web address: it must use http or https, carry
 * no credentials, have a host and stay within a length bound, and a literal IP host must lie
 * outside refused ranges. IPv4 addresses are tested against a list of prefixes. IPv6 addresses
 * must be global unicast space minus a few blocks, and IPv4-mapped IPv6 addresses are checked as
 * IPv4.
 */
#include "vusk/bookmark/public_address.hpp"

#include <arpa/inet.h>

namespace vusk {
namespace {

bool in_v4(const std::uint8_t* b, std::uint32_t net, int bits) {
  std::uint32_t ip = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
  return (ip & mask) == (net & mask);
}

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

bool is_public_v4(const std::uint8_t* b) {
  struct Range {
    std::uint32_t net;
    int bits;
  };
  static constexpr Range refused[] = {
      {v4(0, 0, 0, 0), 8},      {v4(10, 0, 0, 0), 8},     {v4(100, 64, 0, 0), 10}, {v4(127, 0, 0, 0), 8},
      {v4(169, 254, 0, 0), 16}, {v4(172, 16, 0, 0), 12},  {v4(192, 0, 0, 0), 24},  {v4(192, 0, 2, 0), 24},
      {v4(192, 88, 99, 0), 24}, {v4(192, 168, 0, 0), 16}, {v4(198, 18, 0, 0), 15}, {v4(198, 51, 100, 0), 24},
      {v4(203, 0, 113, 0), 24}, {v4(224, 0, 0, 0), 3},
  };
  for (const auto& r : refused)
    if (in_v4(b, r.net, r.bits)) return false;
  return true;
}

}  // namespace

IpAddress IpAddress::v4_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

std::string IpAddress::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

// IPv4 text is tried first; v6 is set before the IPv6 attempt so that a successful parse returns a
// flagged address.
std::optional<IpAddress> parse_ip(const std::string& text) {
  IpAddress ip;
  if (inet_pton(AF_INET, text.c_str(), ip.bytes.data()) == 1) return ip;
  ip.v6 = true;
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

bool is_public_ip(const IpAddress& ip) {
  const auto& b = ip.bytes;
  if (!ip.v6) return is_public_v4(b.data());
  // An ::ffff:a.b.c.d address carries an IPv4 address in its last four bytes and is judged as that
  // address.
  bool mapped = b[10] == 0xff && b[11] == 0xff;
  for (int i = 0; i < 10; ++i) mapped = mapped && b[i] == 0;
  if (mapped) return is_public_v4(b.data() + 12);
  std::uint16_t g0 = std::uint16_t(b[0] << 8 | b[1]), g1 = std::uint16_t(b[2] << 8 | b[3]);
  if ((g0 & 0xe000) != 0x2000) return false;  // outside 2000::/3
  // Refuses 2001:0000::/23 and 2001:db8::/32, as well as every address whose first group is 2002
  // or 3fff.
  if (g0 == 0x2001 && g1 <= 0x01ff) return false;
  if (g0 == 0x2001 && g1 == 0x0db8) return false;
  if (g0 == 0x2002 || g0 == 0x3fff) return false;
  return true;
}

std::expected<void, std::string> check_public_url(const Url& address) {
  // Host names pass here without being resolved; only literal IP hosts are tested against the
  // ranges, and href is limited to 8192 bytes.
  if ((address.scheme != "http" && address.scheme != "https") || !address.username.empty() ||
      !address.password.empty() || !address.host || address.host->empty() || address.href().size() > 8192)
    return std::unexpected(kNotPublicHttpAddress);
  if (address.host_kind == HostKind::Ipv4) {
    if (!is_public_ip(IpAddress::v4_of(address.ipv4[0], address.ipv4[1], address.ipv4[2], address.ipv4[3])))
      return std::unexpected(kPrivateAddress);
  } else if (address.host_kind == HostKind::Ipv6) {
    IpAddress ip;
    ip.v6 = true;
    for (int i = 0; i < 8; ++i) {
      // Each 16-bit group is split into two bytes, high byte first.
      ip.bytes[2 * i] = std::uint8_t(address.ipv6[i] >> 8);
      ip.bytes[2 * i + 1] = std::uint8_t(address.ipv6[i]);
    }
    if (!is_public_ip(ip)) return std::unexpected(kPrivateAddress);
  }
  return {};
}

}  // namespace vusk

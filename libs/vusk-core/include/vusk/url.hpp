#pragma once
// Web addresses parsed, joined and serialised the way browsers do (the WHATWG URL rules, not RFC 3986):
// numeric IPv4 forms, IPv6, internationalised domains, special and opaque schemes, form-encoded queries.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vusk {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: "example.com", "10.0.0.1", "[::1]", opaque or ""
  HostKind host_kind = HostKind::Empty;
  std::array<std::uint8_t, 4> ipv4{};   // HostKind::Ipv4
  std::array<std::uint16_t, 8> ipv6{};  // HostKind::Ipv6
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  bool has_opaque_path = false;
  std::string opaque_path;              // has_opaque_path ("mailto:x", "data:...")
  std::vector<std::string> path;        // otherwise the segments, already percent-encoded
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;
  std::string pathname() const;  // "/a/b", or the opaque path
  bool is_special() const;
  std::optional<std::uint16_t> effective_port() const;  // the port, else the scheme's default
  std::string origin() const;  // "https://example.com:8443", or "null" for an opaque origin
};

// Parses input against an optional base; nothing when the rules reject it.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);
// Resolves a reference against a base address.
std::optional<Url> join_url(const Url& base, std::string_view reference);

// Same scheme, host and port, for tuple origins only (an opaque origin equals nothing).
bool same_origin(const Url& a, const Url& b);

// The byte-wise percent-decoding of the URL rules: "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded: decoding (lossy UTF-8) and serialisation.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs parse_form_urlencoded(std::string_view text);
std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace vusk

/*
 * Checks the URL parser against a JSON fixture of reference results, and then on its own for
 * numeric IPv4 hosts, origin comparison and form-encoded queries. Each fixture case is parsed
 * either alone or against a parsed base, and compared as an href string. A failed parse becomes
 * the fixture's failure marker. Every successful href must also parse back to itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "vusk/url.hpp"

namespace vusk {
namespace {

// Turns a failed parse into the same "<failure>" text that a null expected value maps to, so that
// both outcomes compare as plain strings.
std::string href_or_failure(const std::optional<Url>& u) { return u ? u->href() : "<failure>"; }

// The fixture holds what node's own URL (the browsers' rules) makes of each input.
TEST(Url, agrees_with_the_reference_parser_on_every_fixture_case) {
  // The path is built from VUSK_SOURCE_DIR rather than the working directory, so the test finds
  // the fixture wherever it is run from.
  std::ifstream in(std::string(VUSK_SOURCE_DIR) + "/tests/fixtures/url-cases.json");
  ASSERT_TRUE(in) << "tests/fixtures/url-cases.json";
  auto cases = nlohmann::json::parse(in);
  for (const auto& c : cases) {
    std::string input = c["input"];
    std::optional<Url> got;
    if (c.contains("base")) {
      auto base = parse_url(c["base"].get<std::string>());
      // A base that fails to parse stops the whole test, since every later case would otherwise be
      // judged against an empty optional.
      ASSERT_TRUE(base) << c["base"];
      got = parse_url(input, &*base);
    } else {
      got = parse_url(input);
    }
    // A null expected value means the reference parser rejected the input, so this parser must
    // return no Url.
    std::string expected = c["expected"].is_null() ? "<failure>" : c["expected"].get<std::string>();
    EXPECT_EQ(href_or_failure(got), expected)
        << "input: " << input << (c.contains("base") ? " base: " + c["base"].get<std::string>() : "");
    // A serialisation parses back to itself.
    if (got) {
      EXPECT_EQ(href_or_failure(parse_url(got->href())), got->href()) << input;
    }
  }
}

// Worked cases: 2130706433 is 127·2^24+1, which gives 127.0.0.1. In "0x7f.1" and "10.1" the last
// part fills the three remaining bytes. In "192.168.257" the value 257 (0x0101) fills two bytes,
// which gives .1.1.
TEST(Url, numeric_hosts_are_read_as_the_ipv4_address_they_denote) {
  struct Case {
    const char* input;
    std::array<std::uint8_t, 4> ip;
  } cases[] = {
      {"http://2130706433/", {127, 0, 0, 1}},    {"http://0x7f.1/", {127, 0, 0, 1}},
      {"http://017700000001/", {127, 0, 0, 1}},  {"http://10.1/", {10, 0, 0, 1}},
      {"http://192.168.257/", {192, 168, 1, 1}},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.input);
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(u->host_kind, HostKind::Ipv4) << c.input;
    EXPECT_EQ(u->ipv4, c.ip) << c.input;
  }
  auto v6 = parse_url("http://[::ffff:127.0.0.1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host_kind, HostKind::Ipv6);
  EXPECT_EQ(*v6->host, "[::ffff:7f00:1]");
}

// b differs only by host case and an explicit default port of 443, so it shares a's origin. An
// opaque origin is unequal even to itself and serialises as "null".
TEST(Url, origins_compare_scheme_host_and_effective_port) {
  auto a = parse_url("https://example.com/a");
  auto b = parse_url("https://EXAMPLE.com:443/b?x");
  auto c = parse_url("http://example.com/a");
  auto d = parse_url("https://example.com:8443/a");
  auto opaque = parse_url("data:text/plain,x");
  EXPECT_TRUE(same_origin(*a, *b));
  EXPECT_FALSE(same_origin(*a, *c));
  EXPECT_FALSE(same_origin(*a, *d));
  EXPECT_FALSE(same_origin(*opaque, *opaque));
  EXPECT_EQ(d->origin(), "https://example.com:8443");
  EXPECT_EQ(opaque->origin(), "null");
}

TEST(Url, form_encoded_queries_round_trip) {
  // Empty "&&" segments are skipped, '+' becomes a space, a name with no '=' gets an empty value,
  // and an invalid escape such as "%zz" is kept literally.
  auto pairs = parse_form_urlencoded("a=1&&b=x+y%26z&c&=v&%zz=%E2%82%AC");
  FormPairs expected = {{"a", "1"}, {"b", "x y&z"}, {"c", ""}, {"", "v"}, {"%zz", "€"}};
  EXPECT_EQ(pairs, expected);
  // Alphanumerics and "*-._" pass through unchanged, a space becomes '+', and everything else, '~'
  // included, is percent-encoded as UTF-8 bytes.
  EXPECT_EQ(serialize_form_urlencoded({{"url", "https://x.com/a b?c=d&e"}, {"k*-._", "~€"}}),
            "url=https%3A%2F%2Fx.com%2Fa+b%3Fc%3Dd%26e&k*-._=%7E%E2%82%AC");
}

}  // namespace
}  // namespace vusk

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "local_http_server.hpp"
#include "vusk/bookmark/guarded_fetch.hpp"
#include "vusk/bookmark/public_address.hpp"

namespace vusk {
namespace {

using testing::LocalHttpServer;
using testing::Reply;
using namespace std::chrono_literals;

Deadline in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }
BodyPolicy keep(std::size_t n, bool truncate = false) {
  return [=](const HttpResponse&) { return BodyLimit{n, truncate}; };
}

TEST(PublicAddress, ranges_refuse_private_reserved_and_documentation_addresses) {
  struct Case {
    const char* ip;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},
      {"0.1.2.3", false},
      {"10.0.0.1", false},
      {"100.63.255.255", true},
      {"100.64.0.0", false},
      {"100.127.255.255", false},
      {"100.128.0.0", true},
      {"127.0.0.1", false},
      {"169.254.169.254", false},
      {"172.15.255.255", true},
      {"172.16.0.0", false},
      {"172.31.255.255", false},
      {"172.32.0.0", true},
      {"192.0.0.8", false},
      {"192.0.2.1", false},
      {"192.88.99.1", false},
      {"192.168.1.1", false},
      {"198.17.255.255", true},
      {"198.18.0.0", false},
      {"198.19.255.255", false},
      {"198.20.0.0", true},
      {"198.51.100.1", false},
      {"203.0.113.9", false},
      {"223.255.255.255", true},
      {"224.0.0.0", false},
      {"255.255.255.255", false},
      {"2001:200::1", true},
      {"2001:1ff::1", false},
      {"2001:db8::1", false},
      {"2002::1", false},
      {"3fff::1", false},
      {"2600::1", true},
      {"::ffff:8.8.8.8", true},
      {"::ffff:192.168.0.1", false},
      {"::1", false},
      {"::", false},
      {"fc00::1", false},
      {"fe80::1", false},
      {"ff02::1", false},
      {"64:ff9b::808:808", false},
      {"::8.8.8.8", false},
  };
  for (const auto& c : cases) {
    auto ip = parse_ip(c.ip);
    ASSERT_TRUE(ip) << c.ip;
    EXPECT_EQ(is_public_ip(*ip), c.is_public) << c.ip;
  }
}

TEST(PublicAddress, admission_refuses_other_schemes_credentials_long_addresses_and_private_literals) {
  struct Case {
    std::string url;
    std::string error;  // "" when admitted
  } cases[] = {
      {"https://example.com/", ""},
      {"http://[2600::1]/", ""},
      {"ftp://example.com/", kNotPublicHttpAddress},
      {"file:///etc/passwd", kNotPublicHttpAddress},
      {"http://user@example.com/", kNotPublicHttpAddress},
      {"http://:secret@example.com/", kNotPublicHttpAddress},
      {"http://user:secret@10.0.0.1/", kNotPublicHttpAddress},
      {"http://10.0.0.1/", kPrivateAddress},
      {"http://2130706433/", kPrivateAddress},
      {"http://0x7f.1/", kPrivateAddress},
      {"http://[::ffff:127.0.0.1]/", kPrivateAddress},
      {"http://[::1]:8080/", kPrivateAddress},
      {"http://localhost/", ""},  // a name: judged when it resolves
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.url);
    ASSERT_TRUE(u) << c.url;
    auto r = check_public_url(*u);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.url;
  }
  std::string base = "https://example.com/";
  auto exactly = parse_url(base + std::string(8192 - base.size(), 'a'));
  auto over = parse_url(base + std::string(8193 - base.size(), 'a'));
  EXPECT_TRUE(check_public_url(*exactly));
  EXPECT_EQ(check_public_url(*over).error(), kNotPublicHttpAddress);
}

TEST(GuardedFetch, sends_the_preview_user_agent_and_the_callers_accept_header) {
  LocalHttpServer server([](const std::string&) {
    return Reply{200, {{"Content-Type", "text/plain"}}, "hi"};
  });
  PreviewAgent agent(testing::loopback_agent_options());
  auto url = *parse_url(server.origin("site.test") + "/page#frag");
  auto r = fetch_following_redirects(agent, url, "text/html", in(2s), keep(100));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hi");
  ASSERT_EQ(server.targets(), std::vector<std::string>{"/page"});  // the fragment never leaves
  const std::string head = server.request_heads()[0];
  EXPECT_NE(head.find("User-Agent: Vusk/0.1 (Bookmark Preview)\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Accept: text/html\r\n"), std::string::npos) << head;
}

TEST(GuardedFetch, a_name_resolving_only_to_private_addresses_is_never_connected) {
  LocalHttpServer server([](const std::string&) { return Reply{}; });
  AgentOptions options;  // the production address check
  options.resolve = [](const std::string&) {
    return std::vector<IpAddress>{IpAddress::v4_of(127, 0, 0, 1), IpAddress::v4_of(10, 0, 0, 1)};
  };
  PreviewAgent agent(options);
  auto url = *parse_url(server.origin("private.test") + "/");
  auto r = fetch_following_redirects(agent, url, "*/*", in(2s), keep(100));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FetchFailureKind::HostNotFound);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(GuardedFetch, a_redirect_to_loopback_is_refused_before_any_connection) {
  LocalHttpServer server([](const std::string& target) {
    if (target == "/start") return Reply{302, {{"Location", "http://127.0.0.1:1/secret"}}};
    return Reply{200, {}, "reached"};
  });
  PreviewAgent agent(testing::loopback_agent_options());
  auto url = *parse_url(server.origin("site.test") + "/start");
  auto r = fetch_following_redirects(agent, url, "*/*", in(2s), keep(100));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FetchFailureKind::Refused);
  EXPECT_EQ(r.error().message, kPrivateAddress);
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/start"});
}

TEST(GuardedFetch, follows_five_redirects_and_refuses_the_sixth) {
  LocalHttpServer server([](const std::string& target) {
    int n = std::stoi(target.substr(1));
    if (n > 0) return Reply{n % 2 ? 301 : 307, {{"Location", "/" + std::to_string(n - 1)}}};
    return Reply{200, {}, "end"};
  });
  PreviewAgent agent(testing::loopback_agent_options());
  auto five = *parse_url(server.origin("site.test") + "/5");
  auto ok = fetch_following_redirects(agent, five, "*/*", in(3s), keep(100));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "end");
  EXPECT_EQ(five.pathname(), "/0");  // the caller learns the final address
  EXPECT_EQ(server.request_count(), 6u);

  auto six = *parse_url(server.origin("site.test") + "/6");
  auto refused = fetch_following_redirects(agent, six, "*/*", in(3s), keep(100));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FetchFailureKind::TooManyRedirects);
}

TEST(GuardedFetch, a_raw_byte_in_location_is_invalid_while_its_percent_encoding_is_followed) {
  LocalHttpServer server([](const std::string& target) {
    if (target == "/raw") return Reply{302, {{"Location", "/caf\xC3\xA9"}}};
    if (target == "/encoded") return Reply{302, {{"Location", "/caf%C3%A9"}}};
    if (target == "/none") return Reply{302};
    return Reply{200, {}, target};
  });
  PreviewAgent agent(testing::loopback_agent_options());
  auto raw = *parse_url(server.origin("site.test") + "/raw");
  auto r1 = fetch_following_redirects(agent, raw, "*/*", in(2s), keep(100));
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().kind, FetchFailureKind::InvalidRedirect);
  auto none = *parse_url(server.origin("site.test") + "/none");
  auto r2 = fetch_following_redirects(agent, none, "*/*", in(2s), keep(100));
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().kind, FetchFailureKind::InvalidRedirect);
  auto encoded = *parse_url(server.origin("site.test") + "/encoded");
  auto r3 = fetch_following_redirects(agent, encoded, "*/*", in(2s), keep(100));
  ASSERT_TRUE(r3);
  EXPECT_EQ(r3->body, "/caf%C3%A9");
}

TEST(GuardedFetch, error_statuses_and_not_modified_are_answers_not_failures) {
  LocalHttpServer server([](const std::string& target) {
    return Reply{target == "/gone" ? 404 : 304, {{"Location", "/elsewhere"}}, ""};
  });
  PreviewAgent agent(testing::loopback_agent_options());
  for (const char* path : {"/gone", "/same"}) {
    auto url = *parse_url(server.origin("site.test") + path);
    auto r = fetch_following_redirects(agent, url, "*/*", in(2s), keep(100));
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, std::string(path) == "/gone" ? 404 : 304);
  }
  EXPECT_EQ(server.request_count(), 2u);
}

TEST(GuardedFetch, bodies_are_truncated_or_refused_by_the_callers_limit) {
  LocalHttpServer server([](const std::string&) { return Reply{200, {}, std::string(100000, 'x')}; });
  PreviewAgent agent(testing::loopback_agent_options());
  auto a = *parse_url(server.origin("site.test") + "/");
  auto truncated = fetch_following_redirects(agent, a, "*/*", in(2s), keep(1000, true));
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->body.size(), 1000u);
  EXPECT_FALSE(truncated->body_failed);
  auto b = *parse_url(server.origin("site.test") + "/");
  auto strict = fetch_following_redirects(agent, b, "*/*", in(2s), keep(1000));
  ASSERT_TRUE(strict);
  EXPECT_TRUE(strict->body_failed);
}

TEST(GuardedFetch, a_silent_server_is_abandoned_at_the_deadline_and_a_passed_deadline_sends_nothing) {
  LocalHttpServer server([](const std::string&) {
    Reply r;
    r.never_answer = true;
    return r;
  });
  PreviewAgent agent(testing::loopback_agent_options());
  auto url = *parse_url(server.origin("site.test") + "/");
  auto start = std::chrono::steady_clock::now();
  auto r = fetch_following_redirects(agent, url, "*/*", in(300ms), keep(100));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FetchFailureKind::Connection);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  auto late = *parse_url(server.origin("site.test") + "/late");
  auto expired = fetch_following_redirects(agent, late, "*/*", in(-1ms), keep(100));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().kind, FetchFailureKind::TimedOut);
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(GuardedFetch, header_values_with_bytes_outside_visible_ascii_read_as_empty) {
  HttpResponse r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"X-Odd", "caf\xC3\xA9"}, {"X-Tab", "a\tb"}};
  EXPECT_EQ(header_value(r, "content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(media_type(r), "text/html");
  EXPECT_EQ(header_value(r, "x-odd"), "");
  EXPECT_EQ(header_value(r, "X-TAB"), "a\tb");
  EXPECT_EQ(header_value(r, "missing"), "");
}

TEST(ProxyRoute, the_route_is_decided_on_the_normalised_host_and_port) {
  const ProxyEnvironment env{"http://proxy.example:3128", "http://tls-proxy.example:3128", "", ""};
  auto with_no_proxy = [&](std::string no) {
    ProxyEnvironment e = env;
    e.no_proxy = std::move(no);
    return e;
  };
  const std::string via = env.http_proxy, direct;
  struct Case {
    std::string no_proxy;
    std::string url;
    std::string route;
  } cases[] = {
      {"", "http://example.com/", via},
      {"", "https://example.com/", env.https_proxy},
      {"localhost", "http://localhost.:8080/", direct},
      {"localhost", "http://LOCALHOST.:8080/", direct},
      {"localhost", "http://x.localhost./", direct},
      {"anything.test", "http://anything.test./", direct},
      {"vm", "http://vm./", direct},
      {"vm.", "http://vm/", direct},
      {"VM", "http://vm/", direct},
      {".example.com", "http://example.com/", direct},
      {".example.com", "http://www.example.com/", direct},
      {"example.com", "http://notexample.com/", via},
      {"*", "http://anything.example/", direct},
      {"x.example, *.y", "http://z.example/", via},
      {"example.com:8080", "http://example.com:8080/", direct},
      {"example.com:8080", "http://example.com/", via},
      {"example.com:80", "http://example.com/", direct},
      {"::1", "http://[::1]:8080/", direct},
      {"[::1]:8080", "http://[::1]:8080/", direct},
      {"[::1]:8080", "http://[::1]:9090/", via},
      {"0:0::1", "http://[::1]/", direct},
      {"127.0.0.1", "http://127.0.0.1/", direct},
      {"127.0.0.1", "http://127.1/", direct},
      {"1", "http://127.0.0.1/", via},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(proxy_route(*url, with_no_proxy(c.no_proxy)), c.route) << c.no_proxy << " / " << c.url;
  }
  ProxyEnvironment all_only{"", "", "socks5://all.example:1080", ""};
  EXPECT_EQ(proxy_route(*parse_url("https://example.com/"), all_only), "socks5://all.example:1080");
  EXPECT_EQ(proxy_route(*parse_url("http://example.com/"), ProxyEnvironment{}), "");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first, it->second->c_str(), 1);
      else
        ::unsetenv(it->first);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(ProxyRoute, a_name_spelled_past_no_proxy_never_reaches_a_loopback_listener) {
  LocalHttpServer listener([](const std::string&) { return Reply{200, {}, "private page"}; });
  LocalHttpServer proxy([](const std::string&) { return Reply{200, {}, "through the proxy"}; });
  ScopedEnvironment env;
  for (const char* name : {"http_proxy", "HTTP_PROXY"}) env.set(name, "http://127.0.0.1:" + std::to_string(proxy.port()));
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) env.set(name, "");
  AgentOptions options;  // the production address check; every name resolves to the listener
  options.resolve = [](const std::string&) { return std::vector<IpAddress>{IpAddress::v4_of(127, 0, 0, 1)}; };
  const std::string port = std::to_string(listener.port());
  struct Case {
    const char* no_proxy;
    std::string url;
  } cases[] = {
      {"localhost", "http://localhost.:" + port + "/"},
      {"localhost", "http://LOCALHOST.:" + port + "/"},
      {"localhost", "http://x.localhost.:" + port + "/"},
      {"anything.test", "http://anything.test.:" + port + "/"},
      {"vm", "http://vm.:" + port + "/"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"no_proxy", "NO_PROXY"}) env.set(name, c.no_proxy);
    PreviewAgent agent(options);
    auto url = *parse_url(c.url);
    auto r = fetch_following_redirects(agent, url, "*/*", in(2s), keep(100));
    ASSERT_FALSE(r) << c.url << ": " << r->body;
    EXPECT_EQ(r.error().kind, FetchFailureKind::HostNotFound) << c.url;
  }
  EXPECT_EQ(listener.request_count(), 0u);
  EXPECT_EQ(proxy.request_count(), 0u);
  // A name outside NO_PROXY does go through the proxy.
  PreviewAgent agent(options);
  auto url = *parse_url("http://site.test:" + port + "/page");
  auto r = fetch_following_redirects(agent, url, "*/*", in(2s), keep(100));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "through the proxy");
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"http://site.test:" + port + "/page"});
  EXPECT_EQ(listener.request_count(), 0u);
}

}  // namespace
}  // namespace vusk

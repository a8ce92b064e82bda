#include <gtest/gtest.h>

#include <map>

#include "bookmark_test_images.hpp"
#include "local_http_server.hpp"
#include "vusk/bookmark/bookmark_preview.hpp"

namespace vusk {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::Reply;

Reply html(const std::string& body) {
  return Reply{200, {{"Content-Type", "text/html; charset=utf-8"}}, body};
}
Reply png(std::uint32_t w = 8, std::uint32_t h = 8) {
  return Reply{200, {{"Content-Type", "image/png"}}, testing::png_of(w, h)};
}
Reply silent() {
  Reply r;
  r.never_answer = true;
  return r;
}
Reply hang_up() {
  Reply r;
  r.hang_up = true;
  return r;
}
// Long enough for any answering request on a loaded machine, so only the silent ones run out of time.
constexpr auto kSilentHopCap = 1500ms;

// A site on 127.0.0.1 whose every name leads to the test server; unknown paths answer 404.
struct Site {
  std::map<std::string, Reply> pages;
  LocalHttpServer server{[this](const std::string& target) {
    auto it = pages.find(target);
    return it == pages.end() ? Reply{404} : it->second;
  }};
  std::string url(const std::string& path, const std::string& host = "site.test") const {
    return server.origin(host) + path;
  }
  std::vector<std::string> requests() const { return server.targets(); }
};

std::expected<BookmarkPreview, std::string> preview(const std::string& url, bool icon_only = false,
                                                    std::chrono::milliseconds hop_cap = 2000ms) {
  AgentOptions options = testing::loopback_agent_options();
  options.hop_cap = hop_cap;
  PreviewAgent agent(options);
  auto address = parse_url(url);
  if (!address) return std::unexpected(kInvalidAddress);
  return build_bookmark_preview(agent, *address, icon_only);
}

TEST(BookmarkFetch, only_the_address_itself_can_fail_the_command_and_refusals_send_nothing) {
  Site site;
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"ftp://site.test:" + std::to_string(site.server.port()) + "/", kNotPublicHttpAddress},
      {"http://user@" + site.url("/").substr(7), kNotPublicHttpAddress},
      {"http://10.0.0.1/", kPrivateAddress},
      {"http://127.0.0.1:" + std::to_string(site.server.port()) + "/", kPrivateAddress},
      {"not an address", kInvalidAddress},
  };
  for (const auto& c : cases) {
    auto r = fetch_bookmark_preview(c.url, false, testing::loopback_agent_options());
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error(), c.error) << c.url;
  }
  EXPECT_TRUE(site.requests().empty());
}

TEST(BookmarkFetch, a_name_with_only_private_addresses_gives_the_address_fallback) {
  AgentOptions options;  // the production guard, with a resolver that answers only private addresses
  options.resolve = [](const std::string&) {
    return std::vector<IpAddress>{IpAddress::v4_of(192, 168, 1, 1)};
  };
  auto r = fetch_bookmark_preview("https://intranet.example/some-internal-page", false, options);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Some internal page");
  EXPECT_EQ(r->site, "intranet.example");
  EXPECT_TRUE(r->limited);
  EXPECT_FALSE(r->image || r->icon || r->image_unavailable);
}

TEST(BookmarkFetch, a_full_page_gives_title_description_image_and_icon_without_oembed) {
  Site site;
  site.pages["/article"] = html(R"(<html><head><title>Doc title</title>
    <meta property="og:title" content="The   article"><meta name="description" content="What it says">
    <meta property="og:image" content="/cover.png"><link rel="icon" href="/icon.png">
    <link rel="alternate" type="application/json+oembed" href="/oembed.json"></head><body></body></html>)");
  site.pages["/cover.png"] = png(100, 50);
  site.pages["/icon.png"] = png(32, 32);
  auto r = preview(site.url("/article"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->title, "The article");
  EXPECT_EQ(r->description, "What it says");
  EXPECT_FALSE(r->limited);
  EXPECT_FALSE(r->image_unavailable);
  ASSERT_TRUE(r->image);
  EXPECT_EQ(testing::decode_data_url(*r->image)->width, 640u);
  ASSERT_TRUE(r->icon);
  EXPECT_TRUE(r->icon->starts_with("data:image/png;base64,"));
  EXPECT_EQ(site.requests(), (std::vector<std::string>{"/article", "/cover.png", "/icon.png"}));
  auto json = preview_to_json(*r);
  std::vector<std::string> keys;
  for (auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "description", "site", "limited", "image", "icon",
                                            "imageUnavailable"}));
}

TEST(BookmarkFetch, a_missing_page_gives_the_fallback_without_further_requests) {
  Site site;
  site.pages["/gone"] = Reply{404, {{"Content-Type", "text/html"}}, "<title>Not here</title>"};
  auto r = preview(site.url("/gone/my-lost-page"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "My lost page");
  EXPECT_TRUE(r->limited);
  EXPECT_EQ(site.requests().size(), 1u);
}

TEST(BookmarkFetch, a_long_page_is_scanned_from_its_first_one_and_a_half_mebibytes) {
  Site site;
  site.pages["/big"] =
      html("<html><head><meta property=\"og:title\" content=\"Head of a big page\"></head><body>" +
           std::string(3 << 20, 'x') + "</body></html>");
  auto r = preview(site.url("/big"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Head of a big page");
}

TEST(BookmarkFetch, an_image_address_is_its_own_preview_and_has_no_icon) {
  Site site;
  site.pages["/photo"] = png(100, 50);
  auto r = preview(site.url("/photo"));
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->image);
  EXPECT_EQ(testing::decode_data_url(*r->image)->height, 320u);
  EXPECT_FALSE(r->limited);
  EXPECT_FALSE(r->icon);
  auto icon_only = preview(site.url("/photo"), true);
  ASSERT_TRUE(icon_only);
  EXPECT_FALSE(icon_only->image || icon_only->icon);
  EXPECT_TRUE(icon_only->limited);
  EXPECT_EQ(site.requests().size(), 2u);
}

TEST(BookmarkFetch, icon_only_on_an_unreachable_page_still_tries_the_origins_favicon) {
  struct Case {
    const char* name;
    Reply page;
  } cases[] = {{"never answers", silent()}, {"hangs up", hang_up()}};
  for (const auto& c : cases) {
    Site site;
    site.pages["/"] = c.page;
    site.pages["/favicon.ico"] = Reply{200, {{"Content-Type", "image/x-icon"}}, testing::ico_16()};
    auto start = std::chrono::steady_clock::now();
    auto r = preview(site.url("/"), true, kSilentHopCap);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name;
    ASSERT_TRUE(r) << c.name;
    ASSERT_TRUE(r->icon) << c.name;
    EXPECT_TRUE(r->icon->starts_with("data:image/png;base64,")) << c.name;
    EXPECT_EQ(site.requests(), (std::vector<std::string>{"/", "/favicon.ico"})) << c.name;
  }
}

TEST(BookmarkFetch, a_server_that_never_answers_gives_the_fallback_within_the_deadline) {
  Site site;
  site.pages["/slow-page"] = silent();
  auto start = std::chrono::steady_clock::now();
  auto r = preview(site.url("/slow-page"), false, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->limited);
  EXPECT_FALSE(r->icon);
  EXPECT_EQ(site.requests().size(), 1u);  // no answer: no icons
}

TEST(BookmarkFetch, an_untitled_page_takes_its_same_origin_oembed_answer) {
  Site site;
  site.pages["/post"] =
      html(R"(<head><link rel="alternate" type="application/json+oembed" href="/oembed?id=1">
    </head><body><p>nothing</p></body>)");
  site.pages["/oembed?id=1"] =
      Reply{200,
            {{"Content-Type", "application/json"}},
            R"({"title": "Embedded   title", "author_name": "Ana", "provider_name": "Prov",
                                         "thumbnail_url": "/thumb.png"})"};
  site.pages["/thumb.png"] = png();
  auto r = preview(site.url("/post"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Embedded title");
  EXPECT_EQ(r->description, "Ana");  // the author stands in for a missing description
  EXPECT_EQ(r->site, "Prov");
  EXPECT_TRUE(r->image);
  EXPECT_FALSE(r->limited);

  Site other;
  other.pages["/post"] = html(R"(<link rel="alternate" type="application/json+oembed" href=")" +
                              other.url("/oembed", "elsewhere.test") + R"(">)");
  auto r2 = preview(other.url("/post"));
  ASSERT_TRUE(r2);
  EXPECT_TRUE(r2->limited);
  for (const auto& t : other.requests()) EXPECT_NE(t, "/oembed");
}

TEST(BookmarkFetch, image_candidates_are_tried_in_order_at_most_five_times_each_address_once) {
  Site site;
  site.pages["/a"] = html(R"(<title>A</title><meta property="og:image" content="/404.png">
    <meta name="twitter:image" content="/ok.png">)");
  site.pages["/ok.png"] = png(10, 10);
  auto a = preview(site.url("/a"));
  ASSERT_TRUE(a->image);
  EXPECT_FALSE(a->image_unavailable);

  std::string six;
  for (int i = 0; i < 6; ++i)
    six += "<meta property=\"og:image\" content=\"/err" + std::to_string(i) + ".png\">";
  site.pages["/six"] = html("<title>Six</title>" + six);
  for (int i = 0; i < 6; ++i) site.pages["/err" + std::to_string(i) + ".png"] = Reply{500};
  auto b = preview(site.url("/six"));
  EXPECT_FALSE(b->image);
  EXPECT_TRUE(b->image_unavailable);

  site.pages["/same"] = html(R"(<title>S</title><meta property="og:image" content="/page-not-image">
    <meta name="twitter:image" content="/page-not-image">)");
  site.pages["/page-not-image"] = html("<title>I am a page</title>");
  auto c = preview(site.url("/same"));
  EXPECT_FALSE(c->image);
  EXPECT_FALSE(c->image_unavailable);  // an address that is no image is not an outage

  site.pages["/timeout"] = html(R"(<title>T</title><meta property="og:image" content="/slow.png">)");
  site.pages["/slow.png"] = silent();
  auto d = preview(site.url("/timeout"), false, kSilentHopCap);
  EXPECT_FALSE(d->image);
  EXPECT_TRUE(d->image_unavailable);

  auto count = [&](const std::string& prefix) {
    auto t = site.requests();
    return std::count_if(t.begin(), t.end(), [&](const std::string& s) { return s.starts_with(prefix); });
  };
  EXPECT_EQ(count("/err"), 5);
  EXPECT_EQ(count("/page-not-image"), 1);
}

TEST(BookmarkFetch, icons_from_data_addresses_svg_files_and_the_favicon) {
  Site site;
  std::string data_png = "data:image/png;base64," + base64_encode(testing::png_of(16, 16));
  site.pages["/data"] = html("<title>D</title><link rel=\"icon\" href=\"" + data_png + "\">");
  auto a = preview(site.url("/data"));
  ASSERT_TRUE(a->icon);
  EXPECT_TRUE(a->icon->starts_with("data:image/png;base64,"));

  std::string svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
  site.pages["/svg"] = html(R"(<title>S</title><link rel="apple-touch-icon" href="/apple.png">
    <link rel="icon" href="/logo">)");
  site.pages["/logo"] = Reply{200, {{"Content-Type", "Image/SVG+XML; charset=utf-8"}}, svg};
  auto b = preview(site.url("/svg"));
  ASSERT_TRUE(b->icon);
  EXPECT_EQ(*b->icon, "data:image/svg+xml;base64," + base64_encode(svg));

  site.pages["/bigsvg"] = html(R"(<title>B</title><link rel="icon" href="/big.svg">)");
  site.pages["/big.svg"] =
      Reply{200, {{"Content-Type", "image/svg+xml"}}, "<svg>" + std::string(1 << 20, ' ') + "</svg>"};
  auto c = preview(site.url("/bigsvg"));
  EXPECT_FALSE(c->icon);

  auto t = site.requests();
  EXPECT_EQ(std::count(t.begin(), t.end(), "/apple.png"), 0);    // the non-apple icon came first and answered
  EXPECT_EQ(std::count(t.begin(), t.end(), "/favicon.ico"), 1);  // only after the oversized SVG
}

}  // namespace
}  // namespace vusk

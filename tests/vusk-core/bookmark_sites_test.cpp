/*
 * Checks the known-site rules: classify_site sorts a parsed address into a SiteKind by host and
 * path shape and extracts its id, channel path or author; preview_from_url builds a limited
 * BookmarkPreview from the address alone; and oembed_url rebuilds a canonical post address for
 * providers that offer one. The tables trace each rule through accepted and rejected shapes, so a
 * change to any pattern shows up as a failing address.
 */
#include <gtest/gtest.h>

#include "vusk/bookmark/known_sites.hpp"

namespace vusk {
namespace {

using Kind = SiteKind::Kind;
// Shared video id, placed into several address forms and expected back as the extracted id.
const std::string kId = "dQw4w9WgXcQ";

// Only a single v parameter on the exact /watch path is accepted; shorts, embed and youtu.be take
// the id from the first path segment, and live/notanid is rejected. Channel paths keep their
// percent escapes and drop later segments, empty @ or c handles are rejected, and an X post fails
// when the author or status number is too long; the i/web form has no author.
TEST(KnownSites, addresses_are_classified_by_host_and_path_shape) {
  struct Case {
    std::string url;
    Kind kind;
    std::string detail;  // id, channel path or author
  } cases[] = {
      {"https://www.youtube.com/watch?v=" + kId + "&t=3", Kind::YouTubeVideo, kId},
      {"https://m.youtube.com/watch?v=short&v=" + kId, Kind::OtherPage, ""},
      {"https://youtube.com/watch/x?v=" + kId, Kind::OtherPage, ""},
      {"https://music.youtube.com/shorts/" + kId + "/extra", Kind::YouTubeVideo, kId},
      {"https://www.youtube.com/embed/" + kId, Kind::YouTubeVideo, kId},
      {"https://www.youtube.com/live/notanid", Kind::OtherPage, ""},
      {"https://www.youtube.com/playlist?list=PL1", Kind::YouTubePlaylist, ""},
      {"https://www.youtube.com/@Some%20Name/videos", Kind::YouTubeChannel, "/@Some%20Name"},
      {"https://www.youtube.com/@", Kind::OtherPage, ""},
      {"https://www.youtube.com/c/", Kind::OtherPage, ""},
      {"https://www.youtube.com/user/someone", Kind::YouTubeChannel, "/user/someone"},
      {"https://www.youtube.com/", Kind::OtherPage, ""},
      {"https://youtu.be/" + kId + "?si=x", Kind::YouTubeVideo, kId},
      {"https://youtu.be/", Kind::OtherPage, ""},
      {"https://x.com/jack/status/20", Kind::XPost, "jack"},
      {"https://mobile.twitter.com/i/web/status/123", Kind::XPost, ""},
      {"https://x.com/" + std::string(33, 'a') + "/status/1", Kind::OtherPage, ""},
      {"https://x.com/jack/status/" + std::string(23, '1'), Kind::OtherPage, ""},
      {"https://www.reddit.com/r/rust/comments/abc123/my_first-post/", Kind::RedditPost, ""},
      {"https://old.reddit.com/comments/abc123", Kind::RedditPost, ""},
      {"https://redd.it/abc123", Kind::RedditPost, ""},
      {"https://www.reddit.com/r/rust/about/", Kind::OtherPage, ""},
      {"https://example.com/a/b", Kind::OtherPage, ""},
  };
  for (const auto& c : cases) {
    auto k = classify_site(*parse_url(c.url));
    EXPECT_EQ(int(k.kind), int(c.kind)) << c.url;
    // Picks the field that matters for each kind, so one column holds the id, channel path or
    // author; other kinds expect an empty string.
    std::string detail = k.is(Kind::YouTubeVideo)     ? k.id
                         : k.is(Kind::YouTubeChannel) ? k.channel_path
                         : k.is(Kind::XPost)          ? k.author
                                                      : "";
    EXPECT_EQ(detail, c.detail) << c.url;
  }
}

TEST(KnownSites, the_address_alone_gives_title_and_site) {
  struct Case {
    std::string url;
    std::string title;
    std::string site;
  } cases[] = {
      {"https://www.youtube.com/@Some%20Name", "@Some Name", "YouTube · Canal"},
      {"https://www.youtube.com/channel/UCxxxxxxxxxxxxxxxxxxxxxx/about", "Canal no YouTube",
       "YouTube · Canal"},
      {"https://youtu.be/" + kId, "Vídeo no YouTube", "YouTube"},
      {"https://www.youtube.com/playlist?list=x", "Playlist no YouTube", "YouTube · Playlist"},
      {"https://x.com/jack/status/20", "Publicação de @jack", "X"},
      {"https://x.com/i/web/status/20", "Publicação no X", "X"},
      {"https://www.reddit.com/r/rust/comments/abc123/my_first-post/def456/", "My first post",
       "r/rust · Reddit"},
      {"https://www.reddit.com/r/rust/about/", "Publicação em r/rust", "r/rust · Reddit"},
      {"https://www.example.com/blog/%C3%A9t%C3%A9-en-france", "Été en france", "example.com"},
      {"https://www.www.example.com/2024/05", "example.com", "example.com"},
      {"https://example.com/", "example.com", "example.com"},
  };
  for (const auto& c : cases) {
    auto p = preview_from_url(*parse_url(c.url));
    EXPECT_EQ(p.title, c.title) << c.url;
    EXPECT_EQ(p.site, c.site) << c.url;
    EXPECT_TRUE(p.limited);
    EXPECT_EQ(p.description, "");
    EXPECT_FALSE(p.image || p.icon || p.image_unavailable);
  }
}

TEST(KnownSites, oembed_requests_name_the_canonical_post_address) {
  struct Case {
    std::string url;
    std::string oembed;  // "" when there is none
  } cases[] = {
      {"https://youtu.be/" + kId,
       "https://www.youtube.com/oembed?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3D" + kId +
           "&format=json"},
      {"https://twitter.com/jack/status/20",
       "https://publish.twitter.com/"
       "oembed?url=https%3A%2F%2Fx.com%2Fjack%2Fstatus%2F20&format=json&omit_script=true&"
       "hide_thread=true"},
      {"https://x.com/i/web/status/7",
       "https://publish.twitter.com/"
       "oembed?url=https%3A%2F%2Fx.com%2Fi%2Fweb%2Fstatus%2F7&format=json&omit_script=true&"
       "hide_thread=true"},
      {"https://np.reddit.com/r/rust/comments/abc123/my_first-post/def456/",
       "https://www.reddit.com/"
       "oembed?url=https%3A%2F%2Fwww.reddit.com%2Fr%2Frust%2Fcomments%2Fabc123%2F_%2Fdef456%2F"},
      {"https://www.reddit.com/comments/abc123/slug/c0mment",
       "https://www.reddit.com/oembed?url=https%3A%2F%2Fwww.reddit.com%2Fcomments%2Fabc123%2F_%2Fc0mment%2F"},
      {"https://redd.it/abc123",
       "https://www.reddit.com/oembed?url=https%3A%2F%2Fwww.reddit.com%2Fcomments%2Fabc123%2F"},
      {"https://new.reddit.com/comments/abc123", ""},
      {"https://www.youtube.com/playlist?list=x", ""},
  };
  for (const auto& c : cases) {
    auto u = *parse_url(c.url);
    auto o = oembed_url(classify_site(u), u);
    EXPECT_EQ(o ? o->href() : "", c.oembed) << c.url;
  }
  // The thumbnail address is built from the extracted id alone on i.ytimg.com.
  EXPECT_EQ(youtube_thumbnail(classify_site(*parse_url("https://youtu.be/" + kId)))->href(),
            "https://i.ytimg.com/vi/" + kId + "/hqdefault.jpg");
  // A plus stays literal, %26 decodes to an ampersand, and the invalid escaped byte becomes the
  // replacement character.
  EXPECT_EQ(decode_path_segment("a+b%26c%FF"), "a+b&c\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vusk

#pragma once
// YouTube, X and Reddit addresses: what they are, the preview the address alone gives, their oEmbed requests.
#include <optional>
#include <string>
#include <string_view>

#include "vusk/bookmark/bookmark_preview.hpp"
#include "vusk/url.hpp"

namespace vusk {

struct SiteKind {
  enum class Kind { YouTubeChannel, YouTubeVideo, YouTubePlaylist, XPost, RedditPost, OtherPage };
  Kind kind = Kind::OtherPage;
  std::string channel_path;  // YouTubeChannel: "/@name", "/channel/UC..."
  std::string label;         // YouTubeChannel
  std::string id;            // YouTubeVideo, XPost
  std::string author;        // XPost, possibly empty

  bool is(Kind k) const { return kind == k; }
  bool is_youtube() const {
    return kind == Kind::YouTubeChannel || kind == Kind::YouTubeVideo || kind == Kind::YouTubePlaylist;
  }
};

SiteKind classify_site(const Url& address);
BookmarkPreview preview_from_url(const Url& address);
std::optional<Url> oembed_url(const SiteKind& kind, const Url& address);
std::optional<std::string> reddit_subreddit(const Url& address);
std::optional<Url> reddit_oembed_url(const Url& address);
std::string decode_path_segment(std::string_view segment);

bool is_youtube_main_host(std::string_view host);  // the bare domain and www, m, music
bool is_youtube_channel_id(std::string_view id);
// https on YouTube's www host with the kind's channel path; nothing for another kind.
std::optional<Url> youtube_channel_page(const SiteKind& kind);
std::optional<Url> youtube_channel_feed(std::string_view channel_id);
std::optional<Url> youtube_thumbnail(const SiteKind& kind);

}  // namespace vusk

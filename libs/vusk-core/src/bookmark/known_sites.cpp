/*
 * Recognises a few sites from a parsed Url and derives what can be known about a bookmark without
 * fetching it. classify_site reads the host and non-empty path segments to tag YouTube videos,
 * channels and playlists, X posts and Reddit posts. It detects Reddit by asking reddit_oembed_url
 * whether a request can be built. oembed_url and the YouTube helpers turn a SiteKind into request
 * URLs via with_query or parse_url, so they are empty when parsing fails. preview_from_url gives a
 * fallback title and site label, and uses a title made from the URL's slug when the slug reads
 * like words.
 */
#include "vusk/bookmark/known_sites.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "vusk/bookmark/page_metadata.hpp"
#include "vusk/text_encoding.hpp"

namespace vusk {
namespace {

using Kind = SiteKind::Kind;

constexpr std::string_view kYouTubeWww = "https://www.youtube.com";

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}
// Exactly 11 letters, digits, '_' or '-'.
bool is_video_id(std::string_view s) { return s.size() == 11 && std::all_of(s.begin(), s.end(), is_id_char); }
// One to 22 decimal digits.
bool is_post_id(std::string_view s) {
  return !s.empty() && s.size() <= 22 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool is_alnum(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Empty segments are dropped, so '/watch/' gives just 'watch'; an opaque path yields nothing.
std::vector<std::string> segments(const Url& u) {
  std::vector<std::string> out;
  if (u.has_opaque_path) return out;
  for (const auto& s : u.path)
    if (!s.empty()) out.push_back(s);
  return out;
}

std::string_view host_of(const Url& u) { return u.host ? std::string_view(*u.host) : std::string_view(); }

bool is_x_host(std::string_view h) {
  return one_of(h, {"x.com", "www.x.com", "twitter.com", "www.twitter.com", "mobile.twitter.com"});
}

// Builds base?query from the form-encoded pairs and reparses it; the result is empty if parsing
// fails.
std::optional<Url> with_query(std::string_view base, const FormPairs& pairs) {
  auto u = parse_url(std::string(base) + "?" + serialize_form_urlencoded(pairs));
  return u;
}

// Walks UTF-8 code points with U8_NEXT. Ill-formed bytes come out negative and fail both tests.
// ASCII letters are checked directly, and code points from 0xAA up go to u_isalpha.
bool has_letter(std::string_view text) {
  int32_t i = 0, n = int32_t(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    if (c >= 0xAA && u_isalpha(c)) return true;
  }
  return false;
}

// Upper-cases only the first code point, with root-locale rules, which may change its byte length;
// the rest is appended unchanged.
std::string upper_first(const std::string& text) {
  if (text.empty()) return text;
  int32_t i = 0, n = int32_t(text.size());
  U8_FWD_1(reinterpret_cast<const uint8_t*>(text.data()), i, n);
  std::string first;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), i))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(first);
  return first + text.substr(i);
}

// The segment is percent-decoded, '-' and '_' become spaces, and clean_title trims it to 160. The
// result must hold a space and a letter. A one-word slug like 'index' or a numeric one like
// '12345' therefore gives no title.
std::optional<std::string> slug_title(std::string_view segment) {
  std::string text = decode_path_segment(segment);
  std::replace(text.begin(), text.end(), '-', ' ');
  std::replace(text.begin(), text.end(), '_', ' ');
  std::string cleaned = clean_title(text, 160);
  if (cleaned.find(' ') == std::string::npos || !has_letter(cleaned)) return std::nullopt;
  std::string result = upper_first(cleaned);
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace

// Exact host match; other subdomains are not treated as YouTube.
bool is_youtube_main_host(std::string_view host) {
  return one_of(host, {"youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com"});
}

bool is_youtube_channel_id(std::string_view id) {
  return id.size() == 24 && id.starts_with("UC") && std::all_of(id.begin(), id.end(), is_id_char);
}

// Percent-decodes, then reads the bytes as UTF-8.
std::string decode_path_segment(std::string_view segment) {
  if (segment.empty()) return "";
  return decode_text(percent_decode(segment), "UTF-8").text;
}

SiteKind classify_site(const Url& address) {
  const auto host = host_of(address);
  const auto s = segments(address);
  SiteKind k;
  if (is_youtube_main_host(host)) {
    if (s.size() == 1 && s[0] == "watch") {
      // Only the first 'v' pair counts: an invalid first v leaves the kind unset even if a later v
      // is valid.
      for (const auto& [name, value] : parse_form_urlencoded(address.query.value_or(""))) {
        if (name != "v") continue;
        if (is_video_id(value)) {
          k.kind = Kind::YouTubeVideo;
          k.id = value;
        }
        break;
      }
      return k;
    }
    // '/shorts/ID', '/live/ID' and '/embed/ID'; segments after the id are ignored.
    if (s.size() >= 2 && one_of(s[0], {"live", "embed", "shorts"})) {
      if (is_video_id(s[1])) {
        k.kind = Kind::YouTubeVideo;
        k.id = s[1];
      }
      return k;
    }
    if (!s.empty() && s[0] == "playlist") {
      k.kind = Kind::YouTubePlaylist;
      return k;
    }
    // '@' plus at least one character. The raw segment goes into channel_path and its decoded form
    // becomes the label.
    if (!s.empty() && s[0].size() >= 2 && s[0][0] == '@') {
      k.kind = Kind::YouTubeChannel;
      k.channel_path = "/" + s[0];
      k.label = decode_path_segment(s[0]);
      return k;
    }
    if (s.size() >= 2 && one_of(s[0], {"c", "user", "channel"})) {
      k.kind = Kind::YouTubeChannel;
      k.channel_path = "/" + s[0] + "/" + s[1];
      // A '/channel/' segment is an id rather than a name, so a fixed label is used.
      k.label = s[0] == "channel" ? "Canal no YouTube" : decode_path_segment(s[1]);
      return k;
    }
    // Any other YouTube path keeps the default kind and is never checked as Reddit.
    return k;
  }
  if (host == "youtu.be") {
    if (!s.empty() && is_video_id(s[0])) {
      k.kind = Kind::YouTubeVideo;
      k.id = s[0];
    }
    return k;
  }
  if (is_x_host(host) && s.size() >= 3) {
    // '/{author}/status/{digits}', with the author up to 32 id characters; further segments are
    // allowed.
    if (s[1] == "status" && s[0].size() <= 32 && std::all_of(s[0].begin(), s[0].end(), is_id_char) &&
        is_post_id(s[2])) {
      k.kind = Kind::XPost;
      k.author = s[0];
      k.id = s[2];
      return k;
    }
    // The '/i/web/status/{digits}' form leaves author empty.
    if (s[0] == "i" && s[1] == "web" && s[2] == "status" && s.size() >= 4 && is_post_id(s[3])) {
      k.kind = Kind::XPost;
      k.id = s[3];
      return k;
    }
  }
  if (reddit_oembed_url(address)) k.kind = Kind::RedditPost;
  return k;
}

std::optional<std::string> reddit_subreddit(const Url& address) {
  if (!one_of(host_of(address),
              {"reddit.com", "np.reddit.com", "www.reddit.com", "old.reddit.com", "new.reddit.com"}))
    return std::nullopt;
  if (address.has_opaque_path) return std::nullopt;
  const auto& r = address.path;
  // Uses the raw path, so empty segments count toward positions here, unlike segments().
  if (r.size() < 2 || r[0] != "r") return std::nullopt;
  const auto& name = r[1];
  bool ok = !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  });
  if (!ok) return std::nullopt;
  return name;
}

std::optional<Url> reddit_oembed_url(const Url& address) {
  if (address.has_opaque_path) return std::nullopt;
  const auto& r = address.path;
  const auto host = host_of(address);
  std::string path;
  if (auto sub = reddit_subreddit(address)) {
    if (r.size() < 4 || r[2] != "comments" || !is_alnum(r[3])) return std::nullopt;
    path = "/r/" + *sub + "/comments/" + r[3] + "/";
    // '/r/cpp/comments/abc12/some_title/def34' becomes '/r/cpp/comments/abc12/_/def34/'. The slug
    // at r[4] is replaced by '_', and the comment id is kept only when alphanumeric.
    if (r.size() > 5 && is_alnum(r[5])) path += "_/" + r[5] + "/";
  } else if (one_of(host, {"reddit.com", "www.reddit.com", "old.reddit.com"}) && r.size() >= 2 &&
             r[0] == "comments" && is_alnum(r[1])) {
    path = "/comments/" + r[1] + "/";
    if (r.size() > 3 && is_alnum(r[3])) path += "_/" + r[3] + "/";
  } else if (host == "redd.it" && r.size() < 3 && !r.empty() && is_alnum(r[0])) {
    path = "/comments/" + r[0] + "/";
  } else {
    return std::nullopt;
  }
  return with_query("https://www.reddit.com/oembed", {{"url", "https://www.reddit.com" + path}});
}

std::optional<Url> oembed_url(const SiteKind& kind, const Url& address) {
  switch (kind.kind) {
    case Kind::YouTubeVideo:
      // The watch URL is rebuilt from the id, so youtu.be, shorts and embed links all produce the
      // same request.
      return with_query(std::string(kYouTubeWww) + "/oembed",
                        {{"url", std::string(kYouTubeWww) + "/watch?v=" + kind.id}, {"format", "json"}});
    case Kind::XPost: {
      // An empty author or 'i' uses the i/web/status form.
      std::string post = (kind.author.empty() || kind.author == "i")
                             ? "https://x.com/i/web/status/" + kind.id
                             : "https://x.com/" + kind.author + "/status/" + kind.id;
      return with_query(
          "https://publish.twitter.com/oembed",
          {{"url", post}, {"format", "json"}, {"omit_script", "true"}, {"hide_thread", "true"}});
    }
    case Kind::RedditPost:
      // Recomputed from the address, since SiteKind keeps no Reddit path.
      return reddit_oembed_url(address);
    default:
      return std::nullopt;
  }
}

BookmarkPreview preview_from_url(const Url& address) {
  BookmarkPreview p;
  std::string host(host_of(address));
  while (host.starts_with("www.")) host.erase(0, 4);
  const auto s = segments(address);
  const auto sub = reddit_subreddit(address);
  const SiteKind kind = classify_site(address);
  switch (kind.kind) {
    case Kind::YouTubeChannel:
      p.title = kind.label;
      p.site = "YouTube · Canal";
      break;
    case Kind::YouTubeVideo:
      p.title = "Vídeo no YouTube";
      p.site = "YouTube";
      break;
    case Kind::YouTubePlaylist:
      p.title = "Playlist no YouTube";
      p.site = "YouTube · Playlist";
      break;
    case Kind::XPost:
      p.title =
          (kind.author.empty() || kind.author == "i") ? "Publicação no X" : "Publicação de @" + kind.author;
      p.site = "X";
      break;
    case Kind::RedditPost:
    case Kind::OtherPage: {
      std::optional<std::string> slug;
      // For '/r/sub/comments/id/slug' the slug is s[4]. A comments URL without one gets no slug
      // rather than falling back to the id.
      if (sub && s.size() > 2 && s[2] == "comments") {
        if (s.size() >= 5) slug = s[4];
      } else if (!s.empty()) {
        slug = s.back();
      }
      std::optional<std::string> title;
      if (slug) title = slug_title(*slug);
      // The title prefers the slug title, then 'r/sub' wording, then the bare host.
      if (title)
        p.title = *title;
      else if (sub)
        p.title = "Publicação em r/" + *sub;
      else
        p.title = host;
      p.site = sub ? "r/" + *sub + " · Reddit" : host;
      break;
    }
  }
  return p;
}

std::optional<Url> youtube_channel_page(const SiteKind& kind) {
  if (!kind.is(Kind::YouTubeChannel)) return std::nullopt;
  // Joins kYouTubeWww with the channel_path stored by classify_site.
  return parse_url(std::string(kYouTubeWww) + kind.channel_path);
}

std::optional<Url> youtube_channel_feed(std::string_view channel_id) {
  // The channel id is form-encoded into the query as channel_id.
  return with_query(std::string(kYouTubeWww) + "/feeds/videos.xml",
                    {{"channel_id", std::string(channel_id)}});
}

std::optional<Url> youtube_thumbnail(const SiteKind& kind) {
  if (!kind.is(Kind::YouTubeVideo)) return std::nullopt;
  // Built from the stored video id.
  return parse_url("https://i.ytimg.com/vi/" + kind.id + "/hqdefault.jpg");
}

}  // namespace vusk

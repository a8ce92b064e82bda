/*
 * Builds a bookmark preview (title, description, site, image, icon) by fetching the page and then,
 * as needed, a channel feed, an oEmbed JSON endpoint, candidate images and icons.
 * build_bookmark_preview checks and classifies the address, then fills a PreviewRun whose steps
 * run in a fixed order: page_step first, then either icon_phase alone for icon-only requests, or
 * channel_feed_step, oembed_step, image_step and icon_phase. Each step reads what earlier steps
 * left in the run (final_address, base, page metadata, titled, oembed_images) and writes into the
 * one shared preview. Every request goes through fetch_following_redirects and spends one overall
 * deadline, with several steps capped to a few seconds of it. fetch_bookmark_preview parses text
 * and creates the agent, and preview_to_json serialises the result.
 */
#include "vusk/bookmark/bookmark_preview.hpp"

#include <algorithm>
#include <set>

#include "vusk/bookmark/known_sites.hpp"
#include "vusk/bookmark/page_metadata.hpp"
#include "vusk/bookmark/site_image.hpp"
#include "vusk/text_encoding.hpp"

namespace vusk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = SiteKind::Kind;
using json = nlohmann::json;

// Page bodies are truncated at this cap and then scanned, while image, small JSON or feed bodies
// and icon bodies that exceed their caps are marked body_failed instead.
constexpr std::size_t kPageScanBytes = 1'572'864;
constexpr std::size_t kImageBodyBytes = 6'291'456;
constexpr std::size_t kSmallBodyBytes = 131'072;
constexpr std::size_t kIconBodyBytes = 1'048'576;
// Limit on the text after the comma of a data: icon, checked before any decoding.
constexpr std::size_t kDataIconPayloadChars = 3'145'728;
// At most this many distinct image addresses are requested in one image_step.
constexpr int kImageRequestCap = 5;

constexpr const char* kPageAccept = "text/html,application/xhtml+xml,image/*;q=0.8,*/*;q=0.5";
constexpr const char* kFeedAccept = "application/atom+xml,application/xml";
constexpr const char* kImageAccept = "image/webp,image/png,image/jpeg,image/gif";

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// Ignores the response head and allows n bytes without truncation, so a longer body ends as
// body_failed rather than cut short.
BodyPolicy fixed_limit(std::size_t n) {
  return [n](const HttpResponse&) { return BodyLimit{n, false}; };
}

// Every fact one call gathers on its way; nothing outlives it.
struct PreviewRun {
  PreviewAgent& agent;
  bool icon_only;
  Deadline deadline;
  // The address as given; it still chooses an oEmbed endpoint when page_address was replaced by a
  // channel page.
  Url requested;
  SiteKind requested_kind;
  Url page_address;
  SiteKind page_kind;
  BookmarkPreview preview;
  // Where the page fetch ended after redirects; put back to page_address when the page is judged
  // blocked.
  Url final_address;
  // Address that relative image and icon links resolve against; the page's own base may replace
  // it.
  Url base;
  PageMetadata page;
  // Set once any page response arrives; status then blocks oEmbed on 404/410 and decides whether
  // icon_phase runs.
  bool responded = false;
  long status = 0;
  // True once page metadata or the channel feed gave a title, so oembed_step leaves the title
  // alone.
  bool titled = false;
  std::vector<Url> oembed_images;

  // Never later than the overall deadline, e.g. with 2 s of budget left, within(5s) still ends in
  // 2 s.
  Deadline within(std::chrono::seconds n) const { return std::min(Clock::now() + n, deadline); }

  // A GET whose body must fit `limit`; nothing for a failure, a status outside 2xx or an unreadable body.
  std::optional<std::string> fetch_ok_body(Url& address, const char* accept, Deadline until,
                                           std::size_t limit,
                                           std::optional<std::string>* content_type = nullptr) {
    auto r = fetch_following_redirects(agent, address, accept, until, fixed_limit(limit));
    if (!r || !is_2xx(r->status) || r->body_failed) return std::nullopt;
    // Written only on success; on any failure *content_type keeps whatever it held.
    if (content_type) *content_type = media_type(*r);
    return std::move(r->body);
  }

  // Returns true when the preview is complete (the address is itself an image).
  bool page_step() {
    Url address = page_address;
    // When the requested address has an oEmbed endpoint, the page gets at most 5 s so that
    // endpoint still has budget.
    Deadline until = oembed_url(requested_kind, requested) ? within(5s) : deadline;
    // Decided from the response head: error statuses read nothing, images may be read up to the
    // image cap or fail, HTML is truncated to the scan cap, and any other type reads nothing.
    BodyPolicy policy = [](const HttpResponse& head) {
      if (!is_2xx(head.status)) return BodyLimit{0, true};
      std::string type = media_type(head);
      if (type.starts_with("image/")) return BodyLimit{kImageBodyBytes, false};
      if (type == "text/html" || type == "application/xhtml+xml") return BodyLimit{kPageScanBytes, true};
      return BodyLimit{0, true};
    };
    auto r = fetch_following_redirects(agent, address, kPageAccept, until, policy);
    // A failed fetch leaves responded false, so icon_phase is skipped later.
    if (!r) return false;
    responded = true;
    status = r->status;
    if (!is_2xx(status)) {
      // For an error status, an address that reddit_subreddit accepts (after redirects) still gets
      // a preview built from the address alone.
      if (reddit_subreddit(address)) preview = preview_from_url(address);
      return false;
    }
    final_address = address;
    base = address;
    SiteKind k = classify_site(address);
    // Reclassify by the final address unless it fell back to OtherPage while the page address had
    // a recognised kind; a recognised address redirecting to a generic page keeps its kind and
    // address-based preview.
    if (!(k.is(Kind::OtherPage) && !page_kind.is(Kind::OtherPage))) {
      page_kind = k;
      preview = preview_from_url(address);
    }
    std::string type = media_type(*r);
    if (type.starts_with("image/")) {
      // Icon-only requests end here: the image is not stored and no icon is fetched.
      if (icon_only) return true;
      if (r->body_failed) {
        preview.image_unavailable = true;
      } else {
        preview.image = image_data_url(r->body);
        // limited marks bytes that image_data_url could not turn into a data URL.
        preview.limited = !preview.image;
      }
      return true;
    }
    if ((type == "text/html" || type == "application/xhtml+xml") && !r->body_failed) {
      // Only for a YouTubeChannel kind whose final host is the main YouTube host is content after
      // the head scanned.
      bool keep_after_head = final_address.host && is_youtube_main_host(*final_address.host) &&
                             page_kind.is(Kind::YouTubeChannel);
      page = scan_page(r->body, header_value(*r, "content-type"), keep_after_head);
      // A blocked page yields no metadata, and links resolve against the page address instead of
      // where redirects ended.
      if (is_blocked_page(page, page_address, final_address)) {
        page = PageMetadata{};
        final_address = page_address;
        base = page_address;
      } else {
        base = page_base_address(page, final_address);
        titled = first_metadata_value(page, preview, page_kind);
      }
    }
    return false;
  }

  // Takes a channel id from page metadata or a "/channel/<id>" path, fetches that channel's feed
  // and uses the title from the feed header; any miss leaves the preview as it was.
  void channel_feed_step() {
    std::string id;
    if (auto it = page.meta.find("channel:id"); it != page.meta.end()) {
      id = it->second;
    } else {
      std::string path = page_address.pathname();
      // 9 is the length of "/channel/", so the remainder is the candidate id.
      if (path.starts_with("/channel/") && is_youtube_channel_id(path.substr(9))) id = path.substr(9);
    }
    if (id.empty()) return;
    auto feed = youtube_channel_feed(id);
    if (!feed) return;
    auto body = fetch_ok_body(*feed, kFeedAccept, within(3s), kSmallBodyBytes);
    if (!body) return;
    auto text = decode_text_strict(*body, "UTF-8");
    if (!text) return;
    std::size_t start = text->find("<feed");
    if (start == std::string::npos) return;
    // Only the part before the first entry is scanned, so an entry's title cannot stand in for the
    // feed's own.
    std::size_t end = text->find("<entry", start);
    std::string head = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
    PageMetadata scanned = scan_page(head, "text/html; charset=utf-8", false);
    SiteKind other;
    if (is_placeholder_title(scanned.title, other)) return;
    preview.title = clean_title(scanned.title, 200);
    preview.limited = false;
    titled = true;
  }

  // oEmbed is skipped when the page was gone (404/410), or when the page already gave a title, a
  // description and an image key; otherwise it may fill gaps.
  bool oembed_wanted() const {
    if (responded && (status == 404 || status == 410)) return false;
    if (titled && !preview.description.empty())
      for (const char* key : {"og:image:secure_url", "og:image", "twitter:image", "schema:image", "image_src",
                              "channel:avatar"})
        if (page.meta.contains(key)) return false;
    return true;
  }

  // Order: the endpoint for the final address's kind, then for the requested kind, then the page's
  // discovery link, which must be same-origin with the final address.
  std::optional<Url> oembed_endpoint() const {
    if (auto u = oembed_url(page_kind, final_address)) return u;
    if (auto u = oembed_url(requested_kind, requested)) return u;
    if (page.oembed_link)
      if (auto link = join_url(base, *page.oembed_link); link && same_origin(*link, final_address))
        return link;
    return std::nullopt;
  }

  void oembed_step() {
    auto endpoint = oembed_endpoint();
    if (!endpoint) return;
    auto body = fetch_ok_body(*endpoint, "application/json", within(4s), kSmallBodyBytes);
    if (!body) return;
    // Parsed without exceptions; malformed JSON comes back discarded and ends the step.
    json answer = json::parse(*body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return;
    // A member counts only as a string that keeps text after clean_title; the raw string is
    // returned and cleaned later with a per-field cap.
    auto member = [&](const char* name) -> std::optional<std::string> {
      auto it = answer.find(name);
      if (it == answer.end() || !it->is_string()) return std::nullopt;
      const std::string& v = it->get_ref<const std::string&>();
      if (clean_title(v, 1).empty()) return std::nullopt;
      return v;
    };
    std::optional<std::string> embedded;
    std::vector<std::string> embedded_images;
    // For XPost and RedditPost kinds, text from the embed HTML becomes a fallback for the title
    // (XPost only) and the description, and its images join the candidates.
    if (page_kind.is(Kind::XPost) || page_kind.is(Kind::RedditPost))
      if (auto html = member("html")) {
        PageText t = scan_page_text(*html, "p", {"blockquote"});
        if (!clean_title(t.text, 1).empty() && !is_placeholder_title(t.text, page_kind)) embedded = t.text;
        embedded_images = std::move(t.images);
      }
    // Title order: the title member unless it is a placeholder; for XPost then author_name, then
    // the embedded text, capped at 120.
    if (!titled) {
      auto title = member("title");
      if (title && !is_placeholder_title(*title, page_kind)) {
        preview.title = clean_title(*title, 200);
        preview.limited = false;
      } else if (page_kind.is(Kind::XPost)) {
        auto author = member("author_name");
        if (!author) author = embedded;
        if (author) {
          preview.title = clean_title(*author, 120);
          preview.limited = false;
        }
      }
    }
    // Description order: description member, embedded text, then author name; for RedditPost
    // leading "u/" is removed before the prefix, so "u/someone" gives "Publicado por u/someone",
    // not "u/u/someone". The author fallback leaves limited unchanged.
    if (preview.description.empty()) {
      auto description = member("description");
      if (!description) description = embedded;
      if (description) {
        preview.description = clean_title(*description, 640);
        preview.limited = false;
      } else if (auto author = member("author_name")) {
        std::string a = clean_title(*author, 100);
        if (page_kind.is(Kind::RedditPost)) {
          std::string_view rest = a;
          while (rest.starts_with("u/")) rest.remove_prefix(2);
          preview.description = "Publicado por u/" + std::string(rest);
        } else {
          preview.description = a;
        }
      }
    }
    // provider_name replaces the site only for RedditPost and OtherPage kinds, and never a site
    // starting with "r/".
    if (page_kind.is(Kind::RedditPost) || page_kind.is(Kind::OtherPage))
      if (auto provider = member("provider_name"); provider && !preview.site.starts_with("r/"))
        preview.site = clean_title(*provider, 88);
    std::vector<std::string> named;
    // thumbnail_url first, else the url of a "photo" answer, then embedded images; all resolve
    // against the endpoint address.
    if (auto thumb = member("thumbnail_url")) {
      named.push_back(*thumb);
    } else if (auto type = answer.find("type");
               type != answer.end() && type->is_string() && *type == "photo" && member("url")) {
      named.push_back(*member("url"));
    }
    for (auto& img : embedded_images) named.push_back(std::move(img));
    for (const auto& text : named)
      if (auto u = join_url(*endpoint, text)) oembed_images.push_back(std::move(*u));
  }

  // Order is priority: page metadata keys, oEmbed images, the kind's thumbnail (only when the
  // preview is not limited), then gallery entries. Duplicates are left for image_step to skip.
  std::vector<Url> image_candidates() const {
    std::vector<Url> out;
    auto add = [&](const std::string& text) {
      if (auto u = join_url(base, text)) out.push_back(std::move(*u));
    };
    for (const char* key :
         {"channel:avatar", "og:image:secure_url", "og:image", "twitter:image", "schema:image", "image_src"})
      if (auto it = page.meta.find(key); it != page.meta.end()) add(it->second);
    for (const auto& u : oembed_images) out.push_back(u);
    if (!preview.limited)
      if (auto thumb = youtube_thumbnail(page_kind)) out.push_back(*thumb);
    for (const auto& g : page.gallery) add(g);
    return out;
  }

  void image_step() {
    // Holds hrefs actually requested; repeats and addresses check_public_url refuses are skipped
    // without counting toward the cap.
    std::set<std::string> tried;
    for (Url candidate : image_candidates()) {
      if (tried.contains(candidate.href()) || !check_public_url(candidate)) continue;
      // Running out of the overall deadline marks the image unavailable, whereas reaching the cap
      // just stops with the flags as they are.
      if (Clock::now() >= deadline) {
        preview.image_unavailable = true;
        return;
      }
      if (int(tried.size()) >= kImageRequestCap) return;
      tried.insert(candidate.href());
      auto r =
          fetch_following_redirects(agent, candidate, kImageAccept, within(3s), fixed_limit(kImageBodyBytes));
      if (!r) {
        preview.image_unavailable = true;
        continue;
      }
      // A missing image (404/410) is passed over quietly; other failures set image_unavailable,
      // which a later success clears.
      if (r->status == 404 || r->status == 410) continue;
      if (!is_2xx(r->status) || r->body_failed) {
        preview.image_unavailable = true;
        continue;
      }
      auto image = image_data_url(r->body);
      // Bytes that image_data_url rejects move on to the next candidate without setting any flag.
      if (!image) continue;
      preview.image = std::move(image);
      preview.limited = false;
      preview.image_unavailable = false;
      return;
    }
  }

  std::vector<Url> icon_candidates() const {
    // stable_sort moves apple_only links after the rest, keeping page order within each group;
    // /favicon.ico on the final origin comes last and duplicate hrefs are dropped.
    std::vector<IconLink> links = page.icons;
    std::stable_sort(links.begin(), links.end(),
                     [](const IconLink& a, const IconLink& b) { return !a.apple_only && b.apple_only; });
    std::vector<Url> out;
    std::set<std::string> seen;
    auto add = [&](std::optional<Url> u) {
      if (u && seen.insert(u->href()).second) out.push_back(std::move(*u));
    };
    for (const auto& link : links) add(join_url(base, link.href));
    add(join_url(final_address, "/favicon.ico"));
    return out;
  }

  // The bytes of a data: icon and whether they are SVG; nothing when the address is unusable.
  static std::optional<std::pair<std::string, bool>> data_icon(const Url& u) {
    // The query is added back so a payload containing "?" stays whole before splitting at the
    // first comma.
    std::string rest = u.opaque_path;
    if (u.query) rest += "?" + *u.query;
    std::size_t comma = rest.find(',');
    if (comma == std::string::npos) return std::nullopt;
    std::string_view meta = std::string_view(rest).substr(0, comma);
    std::string_view payload = std::string_view(rest).substr(comma + 1);
    std::string_view type = meta.substr(0, meta.find(';'));
    // Only image/ types pass, and oversized payloads are refused before decoding.
    if (type.size() < 6 || !type.starts_with("image/") || payload.size() > kDataIconPayloadChars)
      return std::nullopt;
    std::optional<std::string> bytes;
    if (meta.ends_with(";base64")) {
      bytes = base64_decode(payload);
    } else {
      // Each % must be followed by two hex digits: "%3C" passes, while "%G1" or a trailing "%4"
      // refuses the icon.
      for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] != '%') continue;
        if (i + 2 >= payload.size() || !std::isxdigit((unsigned char)payload[i + 1]) ||
            !std::isxdigit((unsigned char)payload[i + 2]))
          return std::nullopt;
      }
      bytes = percent_decode(payload);
    }
    if (!bytes) return std::nullopt;
    // The SVG flag is set only when the type is exactly "image/svg+xml".
    return std::pair{std::move(*bytes), type == "image/svg+xml"};
  }

  void icon_phase() {
    // One 3 s budget is shared by all icon fetches, not given to each candidate.
    const Deadline until = within(3s);
    for (Url candidate : icon_candidates()) {
      std::string bytes;
      bool svg = false;
      if (candidate.scheme == "data") {
        auto decoded = data_icon(candidate);
        if (!decoded) continue;
        std::tie(bytes, svg) = std::move(*decoded);
      } else {
        // SVG is assumed from a lower-cased ".svg" path or from the served media type.
        std::string path = candidate.pathname();
        std::transform(path.begin(), path.end(), path.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        svg = path.ends_with(".svg");
        std::optional<std::string> type;
        auto body = fetch_ok_body(candidate, "image/*", until, kIconBodyBytes, &type);
        if (!body) continue;
        svg = svg || type == "image/svg+xml";
        bytes = std::move(*body);
      }
      // The first candidate that icon_data_url accepts wins; a rejected one falls through to the
      // next.
      if (auto icon = icon_data_url(bytes, svg)) {
        preview.icon = std::move(icon);
        return;
      }
    }
  }
};

}  // namespace

// Keys keep insertion order; an absent image or icon is written as JSON null.
nlohmann::ordered_json preview_to_json(const BookmarkPreview& p) {
  nlohmann::ordered_json j;
  j["title"] = p.title;
  j["description"] = p.description;
  j["site"] = p.site;
  j["limited"] = p.limited;
  j["image"] = p.image ? nlohmann::ordered_json(*p.image) : nlohmann::ordered_json(nullptr);
  j["icon"] = p.icon ? nlohmann::ordered_json(*p.icon) : nlohmann::ordered_json(nullptr);
  j["imageUnavailable"] = p.image_unavailable;
  return j;
}

std::expected<BookmarkPreview, std::string> build_bookmark_preview(PreviewAgent& agent, const Url& address,
                                                                   bool icon_only,
                                                                   std::chrono::milliseconds budget) {
  if (auto admitted = check_public_url(address); !admitted) return std::unexpected(admitted.error());
  SiteKind requested_kind = classify_site(address);
  Url page_address = address;
  // For a YouTubeChannel kind the fetched page may be a channel page derived from the kind.
  if (requested_kind.is(Kind::YouTubeChannel))
    if (auto channel = youtube_channel_page(requested_kind)) page_address = *channel;
  // Follows PreviewRun's member order; final_address and base start as page_address so later steps
  // have an address even when the page fetch fails.
  PreviewRun run{agent,
                 icon_only,
                 Clock::now() + budget,
                 address,
                 requested_kind,
                 page_address,
                 classify_site(page_address),
                 preview_from_url(page_address),
                 page_address,
                 page_address,
                 {},
                 false,
                 0,
                 false,
                 {}};
  if (run.page_step()) return run.preview;
  if (icon_only) {
    run.icon_phase();
    return run.preview;
  }
  // The channel feed is asked only when the page gave no title.
  if (!run.titled && run.page_kind.is(Kind::YouTubeChannel)) run.channel_feed_step();
  if (run.oembed_wanted()) run.oembed_step();
  run.image_step();
  // Icons are fetched only after a 2xx page response.
  if (run.responded && is_2xx(run.status)) run.icon_phase();
  return run.preview;
}

std::expected<BookmarkPreview, std::string> fetch_bookmark_preview(std::string_view url, bool icon_only,
                                                                   AgentOptions options) {
  auto address = parse_url(url);
  if (!address) return std::unexpected(kInvalidAddress);
  // Refused before the HTTP client (and its TLS library) is touched at all.
  if (auto admitted = check_public_url(*address); !admitted) return std::unexpected(admitted.error());
  PreviewAgent agent(std::move(options));
  return build_bookmark_preview(agent, *address, icon_only);
}

}  // namespace vusk

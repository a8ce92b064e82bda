#pragma once
// What a fetched HTML page says about itself: titles, descriptions, images, icons, oEmbed link, JSON-LD.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/bookmark/bookmark_preview.hpp"
#include "vusk/bookmark/known_sites.hpp"
#include "vusk/url.hpp"

namespace vusk {

struct IconLink {
  bool apple_only = false;
  std::string href;
};

struct PageMetadata {
  std::string title;  // the first non-empty <title>
  std::vector<IconLink> icons;
  std::vector<std::string> gallery;  // repeated meta images, then body images
  std::optional<std::string> base_href;
  std::optional<std::string> meta_charset;
  std::optional<std::string> oembed_link;
  std::map<std::string, std::string> meta;  // "og:title", "schema:image", "html:heading", "channel:id"...
};

// Decodes the page (Content-Type charset, byte-order mark, meta charset on a second pass) and scans it.
// keep_after_head: the page is a YouTube channel page, whose data lies past the head.
PageMetadata scan_page(std::string_view bytes, std::string_view content_type, bool keep_after_head);

struct PageText {
  std::string text;
  std::vector<std::string> images;
};
// The first `target` element's text and the larger images inside `containers`.
PageText scan_page_text(std::string_view html, std::string_view target,
                        std::initializer_list<std::string_view> containers);

// A login wall or bot check rather than the page asked for.
bool is_blocked_page(const PageMetadata& page, const Url& page_address, const Url& final_address);
// The base href joined to the final address, else the final address.
Url page_base_address(const PageMetadata& page, const Url& final_address);

// Applies title, description and site to the preview; true when it set the title.
bool first_metadata_value(const PageMetadata& page, BookmarkPreview& preview, const SiteKind& kind);

std::string clean_title(std::string_view text, std::size_t n);
bool is_placeholder_title(std::string_view text, const SiteKind& kind);
std::optional<std::string> usable_title(std::string_view text, const SiteKind& kind);

}  // namespace vusk

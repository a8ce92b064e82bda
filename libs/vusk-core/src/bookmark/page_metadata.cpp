/*
 * Extracts bookmark preview metadata from a fetched HTML page and turns it into a title,
 * description and site name. scan_page picks a text encoding from the Content-Type charset, a byte
 * order mark or UTF-8, then tokenizes the text through MetadataSink to collect the head's title,
 * meta tags, links, base href and JSON-LD. When the first pass replaced bytes and the page
 * declares a different charset, scan_page decodes and scans again. scan_text adds either YouTube
 * channel data or an h1 heading and body images gathered by PageTextSink. first_metadata_value
 * then walks the collected keys in priority order and rejects placeholder texts through
 * is_placeholder_title.
 */
#include "vusk/bookmark/page_metadata.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "html_tokenizer.hpp"
#include "vusk/text_encoding.hpp"

namespace vusk {
namespace {

// Upper bounds on what one page may contribute: icon links, extra meta images, body images, bytes
// of one JSON-LD script, JSON values visited per script, elements taken from each JSON array, and
// the byte length past which heading text stops growing.
constexpr std::size_t kIconCap = 12;
constexpr std::size_t kMetaGalleryCap = 8;
constexpr std::size_t kBodyImageCap = 6;
constexpr std::size_t kJsonLdCap = 131072;
constexpr int kJsonLdValueCap = 64;
constexpr std::size_t kJsonLdArrayCap = 32;
constexpr std::size_t kHeadingByteCap = 4095;

using json = nlohmann::json;
using Kind = SiteKind::Kind;

// Lowercases only A to Z and leaves every other byte unchanged, including UTF-8 multibyte
// sequences, so keys compare case-insensitively without any locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// The HTML ASCII white space set; vertical tab is not part of it.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits UTF-8 text at Unicode white space.
std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  int32_t i = 0, n = int32_t(text.size()), start = -1;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i < n) {
    int32_t at = i;
    UChar32 c;
    // U8_NEXT advances i past one code point and sets c negative for an ill-formed sequence, which
    // then counts as part of a word rather than as a separator.
    U8_NEXT(s, i, n, c);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space) {
      // at is the first byte of the space, so the word ends just before it.
      if (start >= 0) words.push_back(text.substr(start, at - start));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  // A word running to the end of the text has no following space to close it.
  if (start >= 0) words.push_back(text.substr(start));
  return words;
}

// Returns the span from the first word's first byte to the last word's last byte, so inner white
// space is kept as it is; all-space or empty text gives an empty string.
std::string unicode_trim(std::string_view text) {
  auto words = unicode_words(text);
  if (words.empty()) return "";
  const char* begin = words.front().data();
  const char* end = words.back().data() + words.back().size();
  return std::string(begin, end);
}

// Lowercases with the root locale's case mapping, so the result may differ in byte length from the
// input.
std::string unicode_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool is_blank(std::string_view text) { return unicode_words(text).empty(); }

// Maps a meta tag's property, name or itemprop value, compared case-insensitively, to the key it
// is stored under. Aliases fold together, e.g. og:image:url to og:image and thumbnailurl to
// schema:image. Unknown names give nullopt and the tag is ignored.
std::optional<std::string> meta_key(std::string_view raw) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"og:title", "og:title"},           {"og:description", "og:description"},
      {"og:site_name", "og:site_name"},   {"og:image", "og:image"},
      {"og:image:url", "og:image"},       {"og:image:secure_url", "og:image:secure_url"},
      {"twitter:title", "twitter:title"}, {"twitter:description", "twitter:description"},
      {"twitter:image", "twitter:image"}, {"twitter:image:src", "twitter:image"},
      {"description", "description"},     {"image", "schema:image"},
      {"thumbnailurl", "schema:image"},
  };
  auto it = table.find(ascii_lower(raw));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

bool non_blank_string(const json& v) { return v.is_string() && !is_blank(v.get_ref<const std::string&>()); }

// Finds an image URL in a JSON-LD image value. A non-blank string is itself the URL. An object
// gives its url member, or contentUrl only when url is absent, since a present but blank url ends
// the search. An array yields the first hit among its first six elements, and depth stops nesting
// after 16 levels.
std::optional<std::string> ld_image_url(const json& v, int depth = 0) {
  if (depth > 16) return std::nullopt;
  if (non_blank_string(v)) return v.get<std::string>();
  if (v.is_object()) {
    if (auto it = v.find("url"); it != v.end())
      return non_blank_string(*it) ? std::optional(it->get<std::string>()) : std::nullopt;
    if (auto it = v.find("contentUrl"); it != v.end() && non_blank_string(*it)) return it->get<std::string>();
    return std::nullopt;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size() && i < 6; ++i)
      if (auto r = ld_image_url(v[i], depth + 1)) return r;
  }
  return std::nullopt;
}

// True when @type is one of the listed names, or is an array with at least one such string; the
// match is case-sensitive.
bool accepted_ld_type(const json& type) {
  static const char* names[] = {"Article",
                                "NewsArticle",
                                "BlogPosting",
                                "SocialMediaPosting",
                                "DiscussionForumPosting",
                                "WebPage",
                                "ProfilePage",
                                "VideoObject",
                                "Product",
                                "Recipe"};
  auto accepted = [](const json& t) {
    return t.is_string() && std::any_of(std::begin(names), std::end(names),
                                        [&](const char* n) { return t.get_ref<const std::string&>() == n; });
  };
  if (accepted(type)) return true;
  return type.is_array() && std::any_of(type.begin(), type.end(), accepted);
}

// Keeps the first value stored for a key: emplace does nothing when the key already exists, so
// earlier sources win over later ones.
void put_absent(std::map<std::string, std::string>& meta, const std::string& key, std::string value) {
  meta.emplace(key, std::move(value));
}

// Parses one JSON-LD script without exceptions and walks its values depth-first with an explicit
// stack; invalid JSON is skipped silently. At most 64 values are popped per script, so deep or
// wide documents are cut off rather than fully visited.
void walk_json_ld(std::string_view text, std::map<std::string, std::string>& meta) {
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) return;
  std::vector<const json*> stack{&root};
  for (int taken = 0; !stack.empty() && taken < kJsonLdValueCap; ++taken) {
    const json* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      std::size_t count = std::min(v->size(), kJsonLdArrayCap);
      // Elements are pushed in reverse so the first one is popped first; elements beyond 32 are
      // dropped.
      for (std::size_t i = count; i-- > 0;) stack.push_back(&(*v)[i]);
      continue;
    }
    if (!v->is_object()) continue;
    // @graph is explored whether or not this object is accepted; no other members are descended
    // into.
    if (auto g = v->find("@graph"); g != v->end()) stack.push_back(&*g);
    auto type = v->find("@type");
    // An object without an accepted @type still counts when it has a headline.
    bool accepted = (type != v->end() && accepted_ld_type(*type)) || v->contains("headline");
    if (!accepted) continue;
    // Returns the first of the two members that is a non-blank string, so name is used only when
    // headline is missing or blank.
    auto string_member = [&](const char* a, const char* b) -> std::optional<std::string> {
      for (const char* name : {a, b}) {
        auto it = v->find(name);
        if (it != v->end() && non_blank_string(*it)) return it->get<std::string>();
      }
      return std::nullopt;
    };
    if (auto t = string_member("headline", "name")) put_absent(meta, "schema:title", *t);
    if (auto d = string_member("description", "abstract")) put_absent(meta, "schema:description", *d);
    std::optional<std::string> image;
    if (auto it = v->find("image"); it != v->end()) image = ld_image_url(*it);
    // thumbnailUrl is tried only when image gave no usable URL.
    if (!image)
      if (auto it = v->find("thumbnailUrl"); it != v->end()) image = ld_image_url(*it);
    if (image) put_absent(meta, "schema:image", *image);
  }
}


// An absent attribute gives nullopt; a present but empty attribute gives an empty string.
std::optional<std::string> attribute(const html::Tag& tag, std::string_view name) {
  const std::string* v = tag.attribute(name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

// The head's metadata, token by token.
struct MetadataSink : html::Sink {
  // keep_after_head decides whether scanning continues past the end of the head or the start of
  // body; when it is false, active turns false there and all later tokens are ignored.
  explicit MetadataSink(bool keep_after_head_) : keep_after_head(keep_after_head_) {}

  PageMetadata page;
  bool keep_after_head;
  // Cleared when the head ends unless keep_after_head is set; every callback then returns early
  // and done() reports true.
  bool active = true;
  // Set only while inside the first title element, so later title elements never change
  // page.title.
  bool in_title = false;
  std::optional<std::string> json_ld;  // the open JSON-LD script's text

  bool done() const override { return !active; }

  html::TextMode start_tag(const html::Tag& tag) override {
    if (!active) return html::TextMode::Data;
    const std::string& name = tag.name;
    // Reaching body ends the head scan even when the head was never closed.
    if (name == "body") {
      active = keep_after_head;
    } else if (name == "title") {
      // Only the first title element collects text; its content is tokenized as RCDATA, so tags
      // inside it are read as text.
      in_title = page.title.empty();
      return html::TextMode::RcData;
    } else if (name == "style" || name == "noscript") {
      return html::TextMode::RawText;
    } else if (name == "script") {
      // Every script is read as script data. Only one whose trimmed, lowercased type is
      // application/ld+json starts a buffer, and any other script clears a buffer left open.
      auto type = attribute(tag, "type");
      if (type && ascii_lower(trim_ascii(*type)) == "application/ld+json")
        json_ld.emplace();
      else
        json_ld.reset();
      return html::TextMode::ScriptData;
    } else if (name == "base") {
      // Only the first base element with an href is kept.
      if (auto href = attribute(tag, "href"); href && !page.base_href) page.base_href = *href;
    } else if (name == "meta") {
      meta(tag);
    } else if (name == "link") {
      link(tag);
    }
    return html::TextMode::Data;
  }

  void end_tag(const html::Tag& tag) override {
    if (!active) return;
    if (tag.name == "head") {
      active = keep_after_head;
    } else if (tag.name == "title") {
      in_title = false;
    } else if (tag.name == "script" && json_ld) {
      walk_json_ld(*json_ld, page.meta);
      json_ld.reset();
    }
  }

  void text(std::string_view data) override {
    if (!active) return;
    if (in_title) page.title += data;
    if (json_ld) {
      // A script that would exceed kJsonLdCap bytes is dropped entirely; because json_ld is then
      // empty, its remaining text and its closing tag are ignored.
      if (json_ld->size() + data.size() > kJsonLdCap)
        json_ld.reset();
      else
        *json_ld += data;
    }
  }

  void meta(const html::Tag& tag) {
    // A charset attribute is recorded from any meta tag, and the first one wins. The key attribute
    // is looked up as property, then name, then itemprop.
    if (auto cs = attribute(tag, "charset"); cs && !page.meta_charset) page.meta_charset = *cs;
    const std::string* raw = tag.attribute("property");
    if (!raw) raw = tag.attribute("name");
    if (!raw) raw = tag.attribute("itemprop");
    if (!raw) return;
    auto key = meta_key(*raw);
    const std::string* content = tag.attribute("content");
    if (!key || !content) return;
    // Content is trimmed of ASCII white space; empty content leaves the key unset, so a later tag
    // can still fill it.
    std::string value(trim_ascii(*content));
    if (value.empty()) return;
    bool image_key = *key == "og:image" || *key == "og:image:secure_url" || *key == "twitter:image" ||
                     *key == "schema:image";
    // A repeated image key sends the new value to the gallery, up to eight entries, while the meta
    // map keeps the first value; the first image itself is not added to the gallery.
    if (image_key && page.meta.contains(*key) && page.gallery.size() < kMetaGalleryCap)
      page.gallery.push_back(value);
    put_absent(page.meta, *key, value);
  }

  void link(const html::Tag& tag) {
    const std::string* href_raw = tag.attribute("href");
    if (!href_raw) return;
    std::string href(trim_ascii(*href_raw));
    if (href.empty()) return;
    bool icon = false, apple = false, alternate = false, image_src = false;
    const std::string* rel = tag.attribute("rel");
    std::string_view rels = rel ? std::string_view(*rel) : std::string_view();
    // Splits rel into tokens separated by ASCII white space and lowercases each, so rel="Shortcut
    // Icon" sets icon.
    size_t i = 0;
    while (i < rels.size()) {
      while (i < rels.size() && is_ascii_space(rels[i])) ++i;
      size_t j = i;
      while (j < rels.size() && !is_ascii_space(rels[j])) ++j;
      std::string token = ascii_lower(rels.substr(i, j - i));
      if (token == "icon")
        icon = true;
      else if (token == "apple-touch-icon" || token == "apple-touch-icon-precomposed")
        apple = true;
      else if (token == "alternate")
        alternate = true;
      else if (token == "image_src")
        image_src = true;
      i = j;
    }
    if (icon || apple) {
      // The first field is true when the link is only an apple-touch icon; at most twelve icons
      // are kept, in document order.
      if (page.icons.size() < kIconCap) page.icons.push_back({!icon, href});
    } else if (alternate && !page.oembed_link) {
      const std::string* type = tag.attribute("type");
      if (type && ascii_lower(*type) == "application/json+oembed") page.oembed_link = href;
    } else if (image_src) {
      put_absent(page.meta, "image_src", href);
    }
  }
};

// --- body text -------------------------------------------------------------------------------------------

// The first target element's text and the images inside the containers.
struct PageTextSink : html::Sink {
  // target names the element whose text is wanted; containers name elements that open a region
  // where images count, and where a p target counts.
  std::string_view target;
  std::initializer_list<std::string_view> containers;
  // Number of container elements currently open; a stray end tag never drives it below zero.
  int depth = 0;
  bool collecting = false;
  PageText result;

  bool is_container(std::string_view name) const {
    return std::find(containers.begin(), containers.end(), name) != containers.end();
  }

  // True only for a width written as up to nine plain digits, optionally led by '+', with a value
  // under 100. "+64" is small, while "120", "50%" and "64px" are not, so images with those widths
  // are kept.
  static bool small_width(const std::string* w) {
    if (!w) return false;
    std::string_view s = *w;
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    return std::stol(std::string(s)) < 100;
  }

  html::TextMode start_tag(const html::Tag& tag) override {
    const std::string& name = tag.name;
    // Script, style, noscript and iframe content is consumed as raw text, so it is never
    // collected, and these tags never count as containers.
    if (name == "script") return html::TextMode::ScriptData;
    if (name == "style" || name == "noscript" || name == "iframe") return html::TextMode::RawText;
    if (is_container(name)) ++depth;
    // Collecting starts at the first target element while the gathered text is still blank, so a
    // blank earlier target lets a later one take over; a p target counts only inside a container.
    if (name == target && !collecting && is_blank(result.text) && (target != "p" || depth > 0))
      collecting = true;
    if (name == "img" && depth > 0 && result.images.size() < kBodyImageCap && !small_width(tag.attribute("width"))) {
      // data-src is preferred over src, and a data: URL is skipped in favour of the next
      // attribute; at most six images are taken.
      for (const char* a : {"data-src", "src"}) {
        const std::string* v = tag.attribute(a);
        if (!v) continue;
        std::string src(trim_ascii(*v));
        if (src.empty() || src.starts_with("data:")) continue;
        result.images.push_back(src);
        break;
      }
    }
    // A line break becomes a space so the words on either side stay apart.
    if (name == "br" && collecting) result.text += ' ';
    return html::TextMode::Data;
  }

  void end_tag(const html::Tag& tag) override {
    if (is_container(tag.name) && depth > 0) --depth;
    // Any closing target tag stops collecting, even one nested inside the target.
    if (tag.name == target) collecting = false;
  }

  void text(std::string_view data) override {
    // The size check runs before appending, so the text can run past kHeadingByteCap by one chunk.
    if (collecting && result.text.size() <= kHeadingByteCap) result.text += data;
  }
};

// --- YouTube channel pages
// ----------------------------------------------------------------------------------

std::optional<json> first_json_value(std::string_view text) {
  // Reads one JSON value from the start of the text with the stream operator, which stops after
  // that value, so trailing script text is allowed; a parse error yields nullopt.
  std::istringstream in{std::string(text)};
  json value;
  try {
    in >> value;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return value;
}

void read_youtube_channel_data(std::string_view text, std::map<std::string, std::string>& meta) {
  // Looks for the ytInitialData assignment in either form; marker_len is the length of the matched
  // marker, 19 or 25 bytes, so rest begins just after the equals sign.
  size_t marker = text.find("var ytInitialData =");
  size_t marker_len = 19;
  if (marker == std::string_view::npos) {
    marker = text.find("window[\"ytInitialData\"] =");
    marker_len = 25;
  }
  if (marker != std::string_view::npos) {
    std::string_view rest = text.substr(marker + marker_len);
    constexpr std::string_view fragment = "\"key\":\"browse_id\",\"value\":";
    size_t at = rest.find(fragment);
    if (at != std::string_view::npos) {
      std::string_view after = rest.substr(at + fragment.size());
      // The browse id value must be a quoted string with a closing quote; only its first 512 bytes
      // are parsed, and the result is stored only when is_youtube_channel_id accepts it.
      size_t quote_end = after.find('"', 1);
      if (after.starts_with('"') && quote_end != std::string_view::npos) {
        auto v = first_json_value(after.substr(0, std::min<size_t>(after.size(), 512)));
        if (v && v->is_string() && is_youtube_channel_id(v->get<std::string>()))
          meta["channel:id"] = v->get<std::string>();
      }
    }
  }
  // The channel renderer is searched for in the whole text, not only after the ytInitialData
  // marker; these values overwrite existing keys rather than keeping the first.
  constexpr std::string_view renderer = "\"channelMetadataRenderer\":";
  size_t at = text.find(renderer);
  if (at == std::string_view::npos) return;
  auto value = first_json_value(text.substr(at + renderer.size()));
  if (!value || !value->is_object()) return;
  if (auto it = value->find("title"); it != value->end() && it->is_string())
    meta["channel:title"] = it->get<std::string>();
  if (auto it = value->find("description"); it != value->end() && it->is_string())
    meta["channel:description"] = it->get<std::string>();
  const json::json_pointer pointer("/avatar/thumbnails");
  if (!value->contains(pointer)) return;
  const json& thumbs = value->at(pointer);
  if (!thumbs.is_array()) return;
  std::optional<std::string> best;
  std::uint64_t best_width = 0;
  // Among the first twelve thumbnails the widest wins. A missing or non-unsigned width counts as
  // 0, and >= lets a later entry of equal width replace an earlier one.
  for (std::size_t i = 0; i < thumbs.size() && i < 12; ++i) {
    const json& t = thumbs[i];
    if (!t.is_object()) continue;
    auto url = t.find("url");
    if (url == t.end() || !url->is_string()) continue;
    auto w = t.find("width");
    std::uint64_t width = (w != t.end() && w->is_number_unsigned()) ? w->get<std::uint64_t>() : 0;
    if (!best || width >= best_width) {
      best = url->get<std::string>();
      best_width = width;
    }
  }
  if (best) meta["channel:avatar"] = *best;
}

// Returns the first charset parameter of a Content-Type value, with the name compared
// case-insensitively and the value trimmed, e.g. "text/html; Charset = utf-8" gives "utf-8". With
// no ';' or no charset parameter it returns nullopt.
std::optional<std::string> response_charset(std::string_view content_type) {
  size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    content_type.remove_prefix(semi + 1);
    semi = content_type.find(';');
    std::string_view param = content_type.substr(0, semi);
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii_lower(trim_ascii(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trim_ascii(param.substr(eq + 1));
    return std::string(value);
  }
  return std::nullopt;
}

// A byte order mark overrides the given encoding and is stripped before decoding.
DecodedText decode_page(std::string_view bytes, std::string encoding) {
  if (auto bom = sniff_byte_order_mark(bytes)) {
    encoding = bom->first;
    bytes.remove_prefix(bom->second);
  }
  return decode_text(bytes, encoding);
}

// Runs PageTextSink over the text once and returns the collected text and images.
PageText page_text_of(std::string_view text, std::string_view target,
                      std::initializer_list<std::string_view> containers) {
  PageTextSink sink;
  sink.target = target;
  sink.containers = containers;
  html::tokenize(text, sink);
  return std::move(sink.result);
}

// keep_after_head selects the YouTube channel path. Otherwise, when the head gave no title or no
// gallery image, a second tokenizer pass reads h1 text and images found within article or main.
PageMetadata scan_text(std::string_view text, bool keep_after_head) {
  MetadataSink sink(keep_after_head);
  html::tokenize(text, sink);
  PageMetadata page = std::move(sink.page);
  if (keep_after_head) {
    read_youtube_channel_data(text, page.meta);
  } else if (page.gallery.empty() || page.title.empty()) {
    PageText body = page_text_of(text, "h1", {"article", "main"});
    std::string heading = unicode_trim(body.text);
    // The heading is stored only when it has non-space text; body images are appended after any
    // meta gallery images.
    if (!heading.empty()) page.meta["html:heading"] = heading;
    for (auto& img : body.images) page.gallery.push_back(std::move(img));
  }
  return page;
}

}  // namespace

PageMetadata scan_page(std::string_view bytes, std::string_view content_type, bool keep_after_head) {
  std::optional<std::string> named;
  // A charset label that encoding_for_label does not recognise leaves named empty, the same as
  // having no label.
  if (auto label = response_charset(content_type)) named = encoding_for_label(*label);
  DecodedText first = decode_page(bytes, named.value_or("UTF-8"));
  // used is the encoding the first decode actually applied, with a byte order mark taking
  // precedence, so the re-decode below is skipped when the declared charset matches it.
  std::string used = named.value_or("UTF-8");
  if (auto bom = sniff_byte_order_mark(bytes)) used = bom->first;
  PageMetadata page = scan_text(first.text, keep_after_head);
  // A second pass happens only when the header named no usable encoding, the first decode replaced
  // invalid bytes, and the page declared a meta charset; its result replaces the first pass
  // entirely.
  if (!named && first.replaced && page.meta_charset) {
    auto declared = encoding_for_label(*page.meta_charset);
    // As in browsers, a page cannot declare itself UTF-16 from inside its own (ASCII-compatible) bytes.
    if (declared && (*declared == "UTF-16LE" || *declared == "UTF-16BE")) declared = "UTF-8";
    // x-user-defined is read as windows-1252 instead.
    if (declared && *declared == "x-user-defined") declared = "windows-1252";
    if (declared && *declared != used) {
      DecodedText second = decode_page(bytes, *declared);
      page = scan_text(second.text, keep_after_head);
    }
  }
  return page;
}

PageText scan_page_text(std::string_view html, std::string_view target,
                        std::initializer_list<std::string_view> containers) {
  return page_text_of(html, target, containers);
}

// Treats a page as blocked when a redirect changed the path and landed on accounts.google.com or
// on a login path, with trailing slashes ignored so /login/ matches. It is also blocked when the
// trimmed, ASCII-lowercased title starts with a known interstitial phrase. A login path reached
// without a path change is not blocked.
bool is_blocked_page(const PageMetadata& page, const Url& page_address, const Url& final_address) {
  if (page_address.pathname() != final_address.pathname()) {
    if (final_address.host == "accounts.google.com") return true;
    std::string path = final_address.pathname();
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path == "/login" || path == "/signin" || path == "/i/flow/login" || path == "/auth/login")
      return true;
  }
  std::string title = ascii_lower(trim_ascii(page.title));
  for (std::string_view p : {"access denied", "just a moment", "verify you are human", "attention required",
                             "request blocked", "before you continue to youtube"})
    if (title.starts_with(p)) return true;
  return false;
}

// A base href is resolved against the final address; a missing base href, or one that cannot be
// joined, leaves the final address.
Url page_base_address(const PageMetadata& page, const Url& final_address) {
  if (page.base_href)
    if (auto joined = join_url(final_address, *page.base_href)) return *joined;
  return final_address;
}

// Collapses every run of Unicode white space to one space and trims the ends, then keeps at most n
// code points. U8_FWD_1 steps over whole sequences, so the cut never splits a character. For
// example, "  Hello\n  world " with n = 7 gives "Hello w".
std::string clean_title(std::string_view text, std::size_t n) {
  std::string joined;
  for (auto w : unicode_words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  // Keep the first n scalar values.
  int32_t i = 0, len = int32_t(joined.size());
  std::size_t count = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(joined.data());
  while (i < len && count < n) {
    U8_FWD_1(s, i, len);
    ++count;
  }
  joined.resize(i);
  return joined;
}

// Compares the lowercased, trimmed text with generic placeholders, either exactly or as a prefix
// followed by a space, so "sign in to continue" matches while "signing" does not; site kinds add
// their own exact names. Empty text is always a placeholder.
bool is_placeholder_title(std::string_view text, const SiteKind& kind) {
  std::string t = unicode_lower(unicode_trim(text));
  if (t.empty()) return true;
  for (std::string_view p :
       {"access denied", "just a moment", "verify you are human", "request blocked", "robot check",
        "attention required", "sign in", "log in", "403 forbidden", "404 not found"}) {
    if (t == p) return true;
    if (t.size() > p.size() && t.starts_with(p) && t[p.size()] == ' ') return true;
  }
  if (t == "unauthorized" || t == "forbidden" || t == "not found") return true;
  switch (kind.kind) {
    case Kind::YouTubeChannel:
    case Kind::YouTubeVideo:
    case Kind::YouTubePlaylist:
      return t == "before you continue to youtube" || t == "video unavailable" || t == "youtube";
    case Kind::XPost:
      return t == "something went wrong" || t == "twitter" || t == "x";
    case Kind::RedditPost:
      // A Reddit title is refused when it contains the phrase anywhere, not only when it is the
      // whole title.
      return t == "reddit" || t.find("the heart of the internet") != std::string::npos;
    case Kind::OtherPage:
      return false;
  }
  return false;
}

std::optional<std::string> usable_title(std::string_view text, const SiteKind& kind) {
  // Titles are cut to 200 code points before the placeholder test.
  std::string cleaned = clean_title(text, 200);
  if (is_placeholder_title(cleaned, kind)) return std::nullopt;
  return cleaned;
}

// Fills preview from the first usable source: channel, Open Graph, Twitter and schema titles, then
// the page title, then the h1 heading. limited is cleared whenever a title or a description is
// set, and the return value tells whether a title was found.
bool first_metadata_value(const PageMetadata& page, BookmarkPreview& preview, const SiteKind& kind) {
  std::optional<std::string> title;
  for (const char* key : {"channel:title", "og:title", "twitter:title", "schema:title"}) {
    auto it = page.meta.find(key);
    if (it == page.meta.end()) continue;
    if ((title = usable_title(it->second, kind))) break;
  }
  if (!title) title = usable_title(page.title, kind);
  if (!title) {
    if (auto it = page.meta.find("html:heading"); it != page.meta.end()) {
      std::string cleaned = clean_title(it->second, 200);
      if (!is_placeholder_title(cleaned, kind)) title = cleaned;
    }
  }
  if (title) {
    preview.title = *title;
    preview.limited = false;
  }
  // Only the first description key present is looked at. If it is a placeholder, later keys are
  // not tried and the description stays unset. Descriptions are cut to 640 code points.
  for (const char* key : {"channel:description", "og:description", "twitter:description", "description",
                          "schema:description"}) {
    auto it = page.meta.find(key);
    if (it == page.meta.end()) continue;
    if (!is_placeholder_title(it->second, kind)) {
      preview.description = clean_title(it->second, 640);
      preview.limited = false;
    }
    break;
  }
  // og:site_name is used only for pages of the other kind, cut to 88 code points.
  if (kind.is(Kind::OtherPage))
    if (auto it = page.meta.find("og:site_name"); it != page.meta.end())
      preview.site = clean_title(it->second, 88);
  return title.has_value();
}

}  // namespace vusk

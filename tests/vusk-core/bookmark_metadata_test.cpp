/*
 * Checks the page reader end to end: scan_page turns raw HTML and a content type into PageMetadata
 * (meta map, gallery, icons, links, title, charset), and first_metadata_value, is_blocked_page,
 * is_placeholder_title and clean_title turn that into a BookmarkPreview. The local helpers fix the
 * content type and the last scan_page argument, so every case goes through the same path.
 * Tokenizer cases follow browser rules for references, comments and raw-text elements, and depth
 * cases check that huge unclosed nestings still finish with head and body data intact. The last
 * two tests cover the encoding labels and decoders that the charset handling relies on.
 */
#include <gtest/gtest.h>

#include "vusk/bookmark/page_metadata.hpp"
#include "vusk/text_encoding.hpp"

namespace vusk {
namespace {

using Kind = SiteKind::Kind;
// Builds a SiteKind with only the kind set, for calls that take a whole SiteKind; other fields
// keep their defaults.
SiteKind kind_of(Kind k) {
  SiteKind s;
  s.kind = k;
  return s;
}
// Wraps scan_page with text/html as the default content type and false as the last argument, so
// most tests pass only the markup.
PageMetadata scan(const std::string& html, const std::string& content_type = "text/html") {
  return scan_page(html, content_type, false);
}
std::string meta_or_none(const PageMetadata& p, const std::string& key) {
  auto it = p.meta.find(key);
  return it == p.meta.end() ? "<none>" : it->second;
}

// Mapping traced from the markup: the first og:image, trimmed, stays in meta while the later
// og:image and og:image:url go to the gallery in order; OG:Title is lower-cased to og:title; an
// empty property attribute still outranks name, so og:description stays absent; the non-empty
// description is the one kept; itemprop thumbnailUrl becomes schema:image and twitter:image:src
// becomes twitter:image; of two charset elements the first is kept.
TEST(PageMetadata, meta_elements_map_their_keys_and_repeated_images_fill_the_gallery) {
  auto page = scan(R"(<html><head>
    <meta property="og:image" content=" https://a.example/1.png ">
    <meta property="og:image" content="https://a.example/2.png">
    <meta property="og:image:url" content="https://a.example/3.png">
    <meta name="OG:Title" content="Capital title">
    <meta property="" name="og:description" content="ignored: the empty property decides">
    <meta name="description" content="">
    <meta name="description" content="Plain description">
    <meta itemprop="thumbnailUrl" content="/thumb.jpg">
    <meta name="twitter:image:src" content="tw.png">
    <meta name="unknown:key" content="x">
    <meta charset="windows-1252"><meta charset="utf-8">
    </head><body></body></html>)");
  EXPECT_EQ(meta_or_none(page, "og:image"), "https://a.example/1.png");
  EXPECT_EQ(page.gallery, (std::vector<std::string>{"https://a.example/2.png", "https://a.example/3.png"}));
  EXPECT_EQ(meta_or_none(page, "og:title"), "Capital title");
  EXPECT_EQ(meta_or_none(page, "og:description"), "<none>");
  EXPECT_EQ(meta_or_none(page, "description"), "Plain description");
  EXPECT_EQ(meta_or_none(page, "schema:image"), "/thumb.jpg");
  EXPECT_EQ(meta_or_none(page, "twitter:image"), "tw.png");
  EXPECT_EQ(page.meta_charset.value_or(""), "windows-1252");
}

TEST(PageMetadata, links_give_icons_the_oembed_link_and_image_src) {
  auto page = scan(R"(<head>
    <link rel="shortcut icon" href="/favicon.png">
    <link rel="apple-touch-icon" href=" /apple.png ">
    <link rel="icon" href="">
    <link rel="alternate" type="application/json+oembed; x" href="/wrong">
    <link rel="ALTERNATE" type="Application/JSON+oEmbed" href="/oembed?u=1">
    <link rel="alternate" type="application/json+oembed" href="/second">
    <link rel="image_src" href="/img.jpg">
    <base href="/base/"><base href="/other/">
    </head>)");
  ASSERT_EQ(page.icons.size(), 2u);
  EXPECT_FALSE(page.icons[0].apple_only);
  EXPECT_EQ(page.icons[0].href, "/favicon.png");
  EXPECT_TRUE(page.icons[1].apple_only);
  EXPECT_EQ(page.icons[1].href, "/apple.png");
  EXPECT_EQ(page.oembed_link.value_or(""), "/oembed?u=1");
  EXPECT_EQ(meta_or_none(page, "image_src"), "/img.jpg");
  EXPECT_EQ(page.base_href.value_or(""), "/base/");
  auto base = page_base_address(page, *parse_url("https://site.example/dir/page"));
  EXPECT_EQ(base.href(), "https://site.example/base/");
}

// Script content is raw text, so the title string inside it is no title element; the empty title
// is passed over and the first non-empty one, with &amp; decoded, wins over the later one. Meta
// elements after the closing head tag or in the body are ignored.
TEST(PageMetadata, only_the_head_counts_and_a_title_inside_a_script_is_not_taken) {
  auto page = scan(R"(<html><head><script>document.write("<title>Fake</title>")</script>
    <title></title><title>Real &amp; true</title><title>Later</title></head>
    <meta property="og:title" content="after head">
    <body><meta property="og:description" content="in body"><title>Body title</title></body></html>)");
  EXPECT_EQ(page.title, "Real & true");
  EXPECT_EQ(meta_or_none(page, "og:title"), "<none>");
  EXPECT_EQ(meta_or_none(page, "og:description"), "<none>");
  // Without an explicit end of head, a late meta still counts.
  auto open = scan(R"(<title>T</title><div>x</div><meta property="og:title" content="late">)");
  EXPECT_EQ(meta_or_none(open, "og:title"), "late");
}

// Inside @graph the Organization object is passed over and the object whose @type array holds
// NewsArticle supplies the values: its blank headline falls back to name for schema:title, and
// abstract serves as schema:description. The second script holds malformed JSON and must not
// disturb the result.
TEST(PageMetadata, json_ld_objects_of_accepted_types_give_schema_values) {
  auto page = scan(R"(<head><script type=" application/LD+json ">
    {"@graph": [{"@type": "Organization", "name": "Not me"},
                {"@type": ["Thing", "NewsArticle"], "headline": "   ", "name": "Word",
                 "abstract": "Short abstract", "image": ["", " ", "", "", "", "", "https://i.example/7.png"],
                 "thumbnailUrl": {"contentUrl": "https://i.example/t.png"}}]}
    </script><script type="application/ld+json">{broken</script></head>)");
  EXPECT_EQ(meta_or_none(page, "schema:title"), "Word");
  EXPECT_EQ(meta_or_none(page, "schema:description"), "Short abstract");
  // The 7th element of an image array is past the six looked at: the thumbnail is used instead.
  EXPECT_EQ(meta_or_none(page, "schema:image"), "https://i.example/t.png");
  // An object with no @type is still used when it has a headline, and a top-level array of objects
  // is read as well.
  auto headline_only =
      scan(R"(<script type="application/ld+json">[{"headline": "Untyped but headlined"}]</script>)");
  EXPECT_EQ(meta_or_none(headline_only, "schema:title"), "Untyped but headlined");
}

// With an empty head, the blank h1 is passed over and the one in main gives html:heading, inline
// markup dropped and the br read as a space. An image with no width qualifies, width 99 does not,
// width +100 does and its data-src is preferred over src; the data: address and the image after
// main are not taken. The heading then becomes the preview title and the preview is not limited.
TEST(PageMetadata, a_poor_head_is_completed_from_the_body_heading_and_images) {
  auto page = scan(R"(<head></head><body><h1> </h1><main><h1>Main <b>heading</b><br>line</h1>
    <img src="/big.jpg"><img width="99" src="/small.jpg"><img width="+100" data-src="/lazy.jpg" src="/x.jpg">
    <img src="data:image/png;base64,AAAA"></main><img src="/outside.jpg"></body>)");
  EXPECT_EQ(meta_or_none(page, "html:heading"), "Main heading line");
  EXPECT_EQ(page.gallery, (std::vector<std::string>{"/big.jpg", "/lazy.jpg"}));
  BookmarkPreview preview;
  EXPECT_TRUE(first_metadata_value(page, preview, kind_of(Kind::OtherPage)));
  EXPECT_EQ(preview.title, "Main heading line");
  EXPECT_FALSE(preview.limited);
}

// With no charset in the content type, the bytes are decoded again using the meta charset, so each
// single windows-1252 byte in the title comes out as a multi-byte UTF-8 sequence.
TEST(PageMetadata, a_page_without_a_charset_is_decoded_again_as_its_meta_charset_says) {
  std::string html =
      "<html><head><meta charset=\"windows-1252\"><title>Caf\xE9 \x93quoted\x94</title></head></html>";
  auto page = scan(html, "text/html");
  EXPECT_EQ(page.title, "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D");
  // A charset named by the response wins over the meta element.
  auto named = scan(html, "text/html; Charset = \"bogus\"; charset=iso-8859-2");
  // Only the first five bytes are compared, since the bytes after them depend on the encoding the
  // response names.
  EXPECT_EQ(named.title.substr(0, 5), "Caf\xC3\xA9");
  // A byte-order mark wins over both.
  auto bom = scan("\xEF\xBB\xBF<title>Caf\xC3\xA9</title>", "text/html; charset=windows-1251");
  EXPECT_EQ(bom.title, "Caf\xC3\xA9");
}

// A page counts as blocked when its trimmed title starts with a challenge phrase, ignoring case
// and even inside a longer word, or when the final address is a login path at the top of the same
// host or a sign-in host; a login path under another directory does not count.
TEST(PageMetadata, blocked_pages_are_recognised_by_title_prefix_or_a_redirect_to_a_login_path) {
  auto page_at = *parse_url("https://news.example/article");
  struct Case {
    std::string title;
    std::string final_url;
    bool blocked;
  } cases[] = {
      {"Just a moment...", "https://news.example/article", true},
      {"Just a momentous day", "https://news.example/article", true},
      {"  ACCESS DENIED", "https://news.example/article", true},
      {"A normal page", "https://news.example/login/", true},
      {"A normal page", "https://news.example/accounts/login/", false},
      {"A normal page", "https://accounts.google.com/v3/signin", true},
      {"A normal page", "https://news.example/article", false},
  };
  // A fresh PageMetadata per case carries only the title, so the verdict rests on the title and
  // the two addresses.
  for (const auto& c : cases) {
    PageMetadata p;
    p.title = c.title;
    EXPECT_EQ(is_blocked_page(p, page_at, *parse_url(c.final_url)), c.blocked)
        << c.title << " " << c.final_url;
  }
}

// Blank titles and generic phrases are placeholders, matched ignoring case: Just a moment with a
// space before the dots counts, while the exact challenge spelling, momentous and Signing do not.
// Site names such as YouTube, X or the Reddit slogan count only for their own SiteKind.
TEST(PageMetadata, placeholder_titles_by_phrase_and_by_site_kind) {
  struct Case {
    const char* title;
    Kind kind;
    bool placeholder;
  } cases[] = {
      {"", Kind::OtherPage, true},
      {"   ", Kind::OtherPage, true},
      {"Just a moment...", Kind::OtherPage, false},
      {"Just a moment ...", Kind::OtherPage, true},
      {"Just a momentous day", Kind::OtherPage, false},
      {"SIGN IN", Kind::OtherPage, true},
      {"Sign in to continue", Kind::OtherPage, true},
      {"Signing off", Kind::OtherPage, false},
      {"Not Found", Kind::OtherPage, true},
      {"YouTube", Kind::YouTubeVideo, true},
      {"YouTube", Kind::OtherPage, false},
      {"X", Kind::XPost, true},
      {"Reddit - The heart of the internet", Kind::RedditPost, true},
      {"Reddit - The heart of the internet", Kind::OtherPage, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_placeholder_title(c.title, kind_of(c.kind)), c.placeholder) << c.title;
}

// The limit counts Unicode scalar values, not bytes: runs of spaces, tabs, newlines, no-break and
// em spaces become one space and the ends are trimmed before the cut, so limit 3 on the first
// input keeps a, space, b, and limit 4 on a   b c keeps a trailing space. Three CJK characters of
// three bytes each survive limit 3 whole.
TEST(PageMetadata, clean_title_collapses_white_space_and_counts_scalar_values) {
  EXPECT_EQ(clean_title("  a \t\n b\u00a0\u00a0c  ", 3), "a b");
  EXPECT_EQ(clean_title("a   b c", 4), "a b ");
  EXPECT_EQ(clean_title("é\u2003ü", 10), "é ü");
  EXPECT_EQ(clean_title("日本語のタイトル", 3), "日本語");
}

// Titles are tried in order: og:title Sign in is a placeholder, so twitter:title supplies the
// title, cleaned of extra spaces. A trimmed og:site_name replaces the host-style site, but for a
// YouTubeVideo kind the existing site is kept. With no metadata at all the call returns false and
// marks the preview limited.
TEST(PageMetadata, metadata_fills_the_preview_in_order_of_preference) {
  PageMetadata page;
  page.title = "Document title";
  page.meta = {{"og:title", "Sign in"},
               {"twitter:title", "  Twitter   title "},
               {"og:description", "Sign in"},
               {"description", "Second description"},
               {"og:site_name", "  The Site  "}};
  BookmarkPreview p;
  p.site = "host.example";
  EXPECT_TRUE(first_metadata_value(page, p, kind_of(Kind::OtherPage)));
  EXPECT_EQ(p.title, "Twitter title");
  EXPECT_EQ(p.description, "");  // the first description present decides, and it is a placeholder
  EXPECT_EQ(p.site, "The Site");
  BookmarkPreview known;
  known.site = "YouTube";
  first_metadata_value(page, known, kind_of(Kind::YouTubeVideo));
  EXPECT_EQ(known.site, "YouTube");
  PageMetadata empty;
  BookmarkPreview untouched;
  untouched.title = "host";
  EXPECT_FALSE(first_metadata_value(empty, untouched, kind_of(Kind::OtherPage)));
  EXPECT_TRUE(untouched.limited);
}

// Each case isolates one tokenizer rule: numeric references to zero or past the last code point
// give the replacement character, &copy without a semicolon is decoded in text, &notit; decodes
// its &not prefix, a bare &amp at the end is decoded, <!--> closes a comment at once, <!x starts a
// bogus comment ending at the next >, title and style content is text, an end tag must match the
// whole name, and a tag cut off by the end of input is dropped.
TEST(PageMetadata, references_comments_and_text_modes_read_as_a_browser_reads_them) {
  struct Case {
    const char* what;
    std::string html;
    std::string title;
  } cases[] = {
      {"references in text", "<title>A &lt;b&gt; &#x41;&#65;&#0;&#x110000;&#128; &copy &notit; &amp</title>",
       "A <b> AA\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC \xC2\xA9 \xC2\xACit; &"},
      {"a comment hides a title", "<!-- <title>no</title> --><title>yes</title>", "yes"},
      {"the shortest comment", "<!--><title>after</title>", "after"},
      {"a bogus comment", "<!x <title>no</title> ><title>yes</title>", "yes"},
      {"markup inside a title is text", "<title><meta property=og:title content=x></title>",
       "<meta property=og:title content=x>"},
      {"a style hides a title", "<style></title><title>no</title></style><title>T</title>", "T"},
      {"an escaped script keeps its end tag", "<script><!--<script></script><title>no</title>--></script><title>ok</title>",
       "ok"},
      {"upper-case tags", "<TITLE>Up</TiTlE>", "Up"},
      {"an end tag needs the whole name", "<title>a</titles>b</title>", "a</titles>b"},
      {"a tag cut by the end of input", "<title>x</title><meta property=\"og:title", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.html).title, c.title) << c.what;

  // In attribute values a legacy reference followed by = or a letter, as in &copy=3 and &notit;,
  // stays literal, while &amp; and a bare &lt at the end are decoded; a repeated attribute keeps
  // its first value, and unquoted and single-quoted values are read.
  auto page = scan(R"(<meta property="og:image" content="https://a.example/i?a=1&amp;b=2&copy=3&notit;&lt">
    <meta property=og:title property=ignored content=Unquoted>
    <meta name='og:description' content='single &quot;quoted&quot;'>)");
  EXPECT_EQ(meta_or_none(page, "og:image"), "https://a.example/i?a=1&b=2&copy=3&notit;<");
  EXPECT_EQ(meta_or_none(page, "og:title"), "Unquoted");
  EXPECT_EQ(meta_or_none(page, "og:description"), "single \"quoted\"");
}

// Each case puts a head with a title and og:image before tens of thousands of nested or unclosed
// elements, up to about 1 MB of markup, and the reader must still report the head values and the
// image at the very bottom.
TEST(PageMetadata, pages_of_any_depth_are_read_in_one_pass) {
  // Returns the fixed head, then levels copies of open, then inner, with no closing tags at all.
  auto nested = [](std::size_t levels, const std::string& open, const std::string& inner) {
    std::string html = "<html><head><title>Deep</title><meta property=\"og:image\" content=\"/a.png\">"
                       "</head><body><main>";
    // Reserves room for the repeated openings plus slack so the large string grows without
    // repeated reallocation.
    html.reserve(levels * (open.size() + 6) + 200);
    for (std::size_t i = 0; i < levels; ++i) html += open;
    return html + inner;
  };
  struct Case {
    const char* what;
    std::size_t levels;
    std::string open;
  } cases[] = {
      {"200,000 divs (1 MB)", 200000, "<div>"},
      {"40,000 divs", 40000, "<div>"},
      {"unclosed list items", 100000, "<li>x"},
      {"unclosed paragraphs", 100000, "<p>x"},
      {"formatting elements", 60000, "<b id=1>"},
  };
  for (const auto& c : cases) {
    auto page = scan(nested(c.levels, c.open, "<img src=\"/deep.png\">"));
    EXPECT_EQ(page.title, "Deep") << c.what;
    EXPECT_EQ(meta_or_none(page, "og:image"), "/a.png") << c.what;
    // A poor head sends the reader into the body, however deep its heading lies.
    auto poor = nested(c.levels, c.open, "<h1>Bottom</h1><img src=\"/deep.png\">");
    // Cuts the 19-character title element out, leaving the head poor so the body is read for the
    // heading and images.
    poor.replace(poor.find("<title>Deep</title>"), 19, "");
    auto body = scan(poor);
    EXPECT_EQ(meta_or_none(body, "html:heading"), "Bottom") << c.what;
    EXPECT_EQ(body.gallery, std::vector<std::string>{"/deep.png"}) << c.what;
  }
}

// Labels are trimmed and matched ignoring case, and aliases resolve to canonical names: Latin1 and
// US-ASCII both to windows-1252, iso-2022-kr to replacement, while utf-7 is unknown. The
// windows-1252 bytes decode without setting replaced, whereas the invalid UTF-8 byte becomes the
// replacement character and sets it, and decode_text_strict refuses the same input.
TEST(TextEncoding, labels_resolve_as_the_web_reads_them) {
  EXPECT_EQ(encoding_for_label(" Latin1 ").value_or(""), "windows-1252");
  EXPECT_EQ(encoding_for_label("US-ASCII").value_or(""), "windows-1252");
  EXPECT_EQ(encoding_for_label("utf8").value_or(""), "UTF-8");
  EXPECT_EQ(encoding_for_label("sjis").value_or(""), "Shift_JIS");
  EXPECT_EQ(encoding_for_label("iso-2022-kr").value_or(""), "replacement");
  EXPECT_FALSE(encoding_for_label("utf-7"));
  auto d = decode_text("\x81\x80", "windows-1252");
  EXPECT_EQ(d.text, "\xC2\x81\xE2\x82\xAC");
  EXPECT_FALSE(d.replaced);
  auto bad = decode_text("ok\xFF", "UTF-8");
  EXPECT_EQ(bad.text, "ok\xEF\xBF\xBD");
  EXPECT_TRUE(bad.replaced);
  EXPECT_FALSE(decode_text_strict("ok\xFF", "UTF-8"));
  // Strict decoding of a valid Shift_JIS byte pair succeeds and yields one three-byte UTF-8
  // sequence.
  EXPECT_EQ(decode_text_strict("\x82\xA0", "Shift_JIS").value_or(""), "\xE3\x81\x82");
}

// Strict decoding returns the bytes unchanged exactly when they are well-formed, a leading
// byte-order mark and a noncharacter included, and the lenient decoder sets replaced exactly when
// strict refuses. Overlong forms, surrogates, values above the last scalar and sequences cut off
// at the end or by an ASCII byte are all malformed.
TEST(TextEncoding, strict_utf8_keeps_well_formed_text_and_refuses_every_malformed_sequence) {
  struct Case {
    const char* name;
    std::string bytes;
    bool well_formed;
  };
  const Case cases[] = {
      {"ascii_with_nul", std::string("a\0b", 3), true},
      {"bom_and_accents", "\xEF\xBB\xBF" "a\xC3\xA7\xC3\xA3o", true},
      {"four_byte_and_last_scalar", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
      {"noncharacter", "\xEF\xBF\xBF", true},
      {"lone_continuation", "a\x80", false},
      {"overlong_two_byte", "\xC0\xAF", false},
      {"overlong_three_byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above_last_scalar", "\xF4\x90\x80\x80", false},
      {"cut_at_the_end", "ok\xE2\x82", false},
      {"cut_before_ascii", "\xE2\x82z", false},
  };
  for (const auto& c : cases) {
    // Tags any failure with the case name, since the raw byte strings print poorly.
    SCOPED_TRACE(c.name);
    auto text = decode_text_strict(c.bytes, "UTF-8");
    EXPECT_EQ(text.value_or("(refused)"), c.well_formed ? c.bytes : "(refused)");
    EXPECT_EQ(decode_text(c.bytes, "UTF-8").replaced, !c.well_formed);
  }
}

}  // namespace
}  // namespace vusk

#pragma once
// The agent program's view of the workspace's pages: page paths, the page list, card attributes, and the two
// text edits it makes (a card's body replaced, a card appended). Edits touch only the lines of the card
// concerned, so everything else in the file stays byte for byte as the page or the user wrote it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::mcp {

// Folder names from the workspace root to a page folder; empty for the root page.
struct PagePath {
  std::vector<std::string> names;
  std::string text() const;  // names joined by "/", "" for the root page
  std::string file() const;  // the page file: text() + "/board.md", or "board.md"
};
// "a/b" (also "/" or "" for the root page); none for a name that is empty, "." or "..", begins with a dot or
// holds '\', ':' or NUL.
std::optional<PagePath> parse_page_path(std::string_view text);

// The value of a front-matter field as text (a quoted value decoded), none when absent.
std::optional<std::string> front_matter_field(std::string_view frontmatter, std::string_view key);

struct PageInfo {
  PagePath path;
  std::string id;
  std::string title;  // the front matter's title, else the folder's name, else "Meu canvas"
};
// Every page, depth first from the root: a folder is a page when it holds board.md, and only a page's
// sub-folders are visited. Folders or pages that cannot be read are skipped with everything below them.
std::vector<PageInfo> list_pages(const std::filesystem::path& root);
// The title rule of list_pages for one page's text.
std::string page_title(std::string_view normalized_text, const PagePath& path);

// One attribute of a card opening line, value decoded.
struct CardAttr {
  std::string name;
  std::string value;
};
// The attributes as the page reads them; a later duplicate name replaces the earlier value in place.
std::vector<CardAttr> parse_card_attrs(std::string_view attrs);
std::optional<std::string> card_attr(const std::vector<CardAttr>& attrs, std::string_view name);

// A card of a page as the agent sees it.
struct PageCard {
  std::string id;    // empty when the file gives none (the page then makes a new one at each read)
  std::string type;  // "note" when absent
  double x = 0, y = 0, w = 0, h = 0;
  bool locked = false;
  std::string body;
  std::size_t first_line = 0, last_line = 0;  // the block's opening and closing (or last) line
};
// The page's cards in file order, with the blocks the page skips left out.
std::vector<PageCard> page_cards(std::string_view normalized_text);

struct NewCard {
  std::string id;
  std::string type;
  double x = 0, y = 0, w = 0, h = 0;
  std::uint64_t created_at = 0;  // the `createdAt` prop, ms since 1970
  std::string body;
};

// The page text with the body of the first card whose id is `card_id` replaced; the error says why not.
std::expected<std::string, std::string> replace_card_body(std::string_view normalized_text,
                                                          std::string_view card_id, std::string_view body);
// The page text with `card` appended on top of the others.
std::expected<std::string, std::string> append_card(std::string_view normalized_text, const NewCard& card);

// Where a new card goes when the caller gives no position: below the lowest card, aligned with the leftmost.
void place_below_cards(std::string_view normalized_text, NewCard& card);

}  // namespace vusk::mcp

#pragma once
// What one graph build knows of the workspace's pages, shared by the page reader and the reference edges.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vusk/graph/graph.hpp"

namespace vusk::graph {

// A card's attributes in the order first seen; a repeated name replaces the value. Cards carry a handful, so
// a scan beats hashing.
struct CardAttributes {
  std::vector<std::pair<std::string, std::string>> entries;

  const std::string* find(std::string_view name) const {
    for (const auto& [key, value] : entries)
      if (key == name) return &value;
    return nullptr;
  }
  void set(std::string_view name, std::string value);
};

// A page link as written in a text: its name normalised, and whether the name is a path.
struct PageLink {
  std::string key;
  bool path = false;
};

struct GraphCard {
  std::string_view body;  // borrows from the page's text
  CardAttributes attrs;
  std::vector<PageLink> links;              // in the body, for the cards whose body is read for links
  std::vector<PageLink> document_links;     // in the document of a doc card
  std::optional<std::string> child_folder;  // child_page_folder
};

struct GraphPage {
  std::vector<std::string> segments;  // folder names from the root; empty for the root page
  std::string folder;                 // the segments joined by "/"
  std::optional<std::size_t> parent;
  std::string label;
  std::unique_ptr<const std::string> text;  // the normalised page text; `intro` and card bodies view it
  std::string_view intro;                   // the raw intro region, title heading included
  std::vector<GraphCard> cards;             // kept cards, in file order
  std::optional<std::string> id;
  std::optional<std::string> created;
  // Found by find_page_references once label and folder are known.
  std::vector<PageLink> intro_links;
  std::string label_key;  // the label, the folder's name and the folder path, normalised
  std::string name_key;
  std::string folder_key;
};

// Folder path (exact text) to page index, and front-matter id to page index; a later page replaces an
// earlier one with the same key.
using PageKeyIndex = std::unordered_map<std::string, std::size_t>;

// Calls `line` for every line of `text` until it answers true: a line feed ends a line, a carriage return
// before it is dropped.
template <class F>
void for_each_line(std::string_view text, F&& line) {
  while (!text.empty()) {
    const std::size_t cut = text.find('\n');
    std::string_view piece = text.substr(0, cut);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    if (line(piece) || cut == std::string_view::npos) return;
    text.remove_prefix(cut + 1);
  }
}

// "" stays ""; a text opening with '"' is read as a JSON string, falling back to the text without its leading
// and trailing quotes; anything else as it is.
std::string parse_quoted_value(std::string_view text);
// parent + "/" + name, or the name alone under an empty parent.
std::string join_relative(std::string_view parent, std::string_view name);
// The card attribute grammar ([A-Za-z_][A-Za-z_0-9-]*)=("(?:[^"\\]|\\.)*"|\S*), matched left to right, each
// value passed through parse_quoted_value; \S is Unicode (not White_Space). Only the attributes the graph
// reads are kept (type, id, createdAt, ref, target, targetId, url).
CardAttributes parse_card_attributes(std::string_view attrs);

// The folder a board card without `target` names by its `ref`, below the card's page; none for other cards.
std::optional<std::string> child_page_folder(const GraphCard& card, const GraphPage& page);
// A board card standing for a child page that is a node already: its child_page_folder is a folder of the
// index.
bool is_child_page_card(const GraphCard& card, const PageKeyIndex& folder_index);

// Trimmed, lower-cased character by character, then the common Portuguese accents folded.
std::string normalize_label(std::string_view text);

// The page links of the page's intro, card bodies and docs files, and its normalised keys; `name` is its
// folder's name ("Meu canvas" for the root). Safe on any thread, for different pages.
void find_page_references(const std::filesystem::path& root, GraphPage& page, std::string_view name);

class ReferenceEdges;

// The names and paths page links are resolved against, from the pages alone: worked out while the page
// indexes are built. Every page's references were found first; the pages outlive it.
class PageReferences {
 public:
  explicit PageReferences(const std::vector<GraphPage>& pages);
  ~PageReferences();
  PageReferences(const PageReferences&) = delete;
  PageReferences& operator=(const PageReferences&) = delete;

  // Appends the reference edges of every page to `edges`: page links in the intro, card bodies and docs
  // files, and board cards naming a page by id or folder.
  void add_edges(const PageKeyIndex& folder_index, const PageKeyIndex& id_index,
                 std::vector<GraphEdge>& edges) const;

 private:
  const std::vector<GraphPage>& pages_;
  std::unique_ptr<const ReferenceEdges> references_;
};

}  // namespace vusk::graph

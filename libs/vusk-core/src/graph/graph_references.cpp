// The reference edges of the workspace graph: page links ([[name]] or [[a/path]]) in the intro, the card
// bodies and the docs files of a page, and board cards naming a page by id or folder.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "graph_pages.hpp"
#include "vusk/parallel_parts.hpp"
#include "vusk/board_source.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/white_space.hpp"

namespace vusk::graph {

namespace {

// à-ä, ç, è-ë, ì-ï, ò-ö, ù-ü lose their accent; everything else (ñ, å, ø, ý...) stays.
char32_t fold_accent(char32_t c) {
  if (c >= 0xE0 && c <= 0xE4) return U'a';
  if (c == 0xE7) return U'c';
  if (c >= 0xE8 && c <= 0xEB) return U'e';
  if (c >= 0xEC && c <= 0xEF) return U'i';
  if (c >= 0xF2 && c <= 0xF6) return U'o';
  if (c >= 0xF9 && c <= 0xFC) return U'u';
  return c;
}

std::size_t leading_backticks(std::string_view line) {
  for (std::size_t n; (n = whitespace_prefix_length(line)) > 0;) line.remove_prefix(n);
  std::size_t count = 0;
  while (count < line.size() && line[count] == '`') ++count;
  return count;
}

// The page-link pattern `[^`]*`|\[\[([^\[\]\r\n]+)\]\] matched left to right over one line: a closed inline
// code span is passed over whole, and every [[name]] outside one gives its trimmed name.
void collect_page_links(std::string_view line, std::vector<std::string_view>& names) {
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t at = line.find_first_of("`[", i);
    if (at == std::string_view::npos) return;
    if (line[at] == '`') {
      // An unclosed span hides nothing: the links after a lone backtick still count.
      const std::size_t close = line.find('`', at + 1);
      i = close == std::string_view::npos ? at + 1 : close + 1;
      continue;
    }
    if (at + 1 < n && line[at + 1] == '[') {
      std::size_t k = at + 2;
      while (k < n && line[k] != '[' && line[k] != ']' && line[k] != '\r' && line[k] != '\n') ++k;
      if (k > at + 2 && k + 1 < n && line[k] == ']' && line[k + 1] == ']') {
        names.push_back(trim_white_space(line.substr(at + 2, k - at - 2)));
        i = k + 2;
        continue;
      }
    }
    i = at + 1;
  }
}

// Pages by key, each page once per key even when both of its keys are equal, in page order: the keys are
// added page by page, then sorted once by their hash and text and found by binary search on the hash,
// viewing the pages' own key texts.
class KeyLists {
 public:
  struct Entry {
    std::size_t hash;
    std::string_view key;
    std::size_t page;
  };

  void reserve(std::size_t count) { entries_.reserve(count); }
  void add(std::string_view key, std::size_t page) {
    entries_.push_back({std::hash<std::string_view>{}(key), key, page});
  }
  void seal() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.key < b.key;
    });
    entries_.erase(
        std::unique(entries_.begin(), entries_.end(),
                    [](const Entry& a, const Entry& b) { return a.page == b.page && a.key == b.key; }),
        entries_.end());
  }
  // The key's pages in page order; empty for a key no page has.
  std::span<const Entry> find(std::string_view key) const {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    auto from = std::lower_bound(entries_.begin(), entries_.end(), hash,
                                 [](const Entry& e, std::size_t h) { return e.hash < h; });
    while (from != entries_.end() && from->hash == hash && from->key != key) ++from;
    auto to = from;
    while (to != entries_.end() && to->hash == hash && to->key == key) ++to;
    return {from, to};
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace

class ReferenceEdges {
 public:
  // The edges of a run of sources, in order; an edge is known by its target having been linked from this
  // source last, so runs of sources are independent of each other.
  struct Found {
    explicit Found(std::size_t pages) : linked_from(pages, kNoPage) {}
    std::vector<GraphEdge> edges;
    std::vector<std::size_t> linked_from;  // per page, the last source that linked it
  };

  explicit ReferenceEdges(const std::vector<GraphPage>& pages) : pages_(pages), title_paths_(pages.size()) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const GraphPage& page = pages[i];
      if (page.parent)
        title_paths_[i] = normalize_label(join_relative(title_paths_[*page.parent], page.label));
    }
    names_.reserve(2 * pages.size());
    paths_.reserve(2 * pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const GraphPage& page = pages[i];
      names_.add(page.label_key, i);
      names_.add(page.name_key, i);
      paths_.add(page.folder_key, i);
      paths_.add(title_paths_[i], i);
    }
    names_.seal();
    paths_.seal();
  }

  static void add_edge(Found& found, std::size_t source, std::size_t target) {
    if (source == target || found.linked_from[target] == source) return;
    found.linked_from[target] = source;
    found.edges.push_back({source, target, GraphEdgeKind::Reference});
  }

  // The position of the next candidate from `from` on whose parent is `source`, or none.
  std::optional<std::size_t> find_node_index(std::span<const KeyLists::Entry> candidates, std::size_t from,
                                             std::size_t source) const {
    for (std::size_t at = from; at < candidates.size(); ++at)
      if (pages_[candidates[at].page].parent == source) return at;
    return std::nullopt;
  }

  // The links of a text, resolved in the order they appear.
  void resolve_all(Found& out, const std::vector<PageLink>& links, std::size_t source) const {
    for (const PageLink& link : links) resolve(out, link, source);
  }

 private:
  void resolve(Found& out, const PageLink& link, std::size_t source) const {
    const std::string_view key = link.key;
    if (link.path) {
      const std::size_t slashes = key.find_first_not_of('/');
      const auto found =
          paths_.find(slashes == std::string_view::npos ? std::string_view() : key.substr(slashes));
      if (found.size() == 1) add_edge(out, source, found.front().page);
      return;
    }
    const auto candidates = names_.find(key);
    // A child of the linking page wins, but only when it is the only child of that name.
    if (auto child = find_node_index(candidates, 0, source)) {
      if (!find_node_index(candidates, *child + 1, source)) add_edge(out, source, candidates[*child].page);
      return;
    }
    if (candidates.size() == 1) add_edge(out, source, candidates.front().page);
  }

  const std::vector<GraphPage>& pages_;
  std::vector<std::string> title_paths_;  // the labels' path from the root, normalised; paths_ views them
  KeyLists names_;
  KeyLists paths_;
  static constexpr std::size_t kNoPage = static_cast<std::size_t>(-1);
};

namespace {

// All links of the text in one pass, in the order they appear.
std::vector<PageLink> find_page_links(std::string_view text) {
  if (text.find("[[") == std::string_view::npos) return {};  // most texts name no page
  std::vector<std::string_view> names;
  std::size_t fence = 0;
  for_each_line(text, [&](std::string_view line) {
    const std::size_t ticks = leading_backticks(line);
    if (fence > 0) {
      if (ticks >= fence) fence = 0;
    } else if (ticks >= 3) {
      fence = ticks;
    } else {
      collect_page_links(line, names);
    }
    return false;
  });
  std::vector<PageLink> links;
  links.reserve(names.size());
  for (std::string_view name : names)
    links.push_back({normalize_label(name), name.find('/') != std::string_view::npos});
  return links;
}

std::string_view card_type(const GraphCard& card) {
  const std::string* type = card.attrs.find("type");
  return type ? std::string_view(*type) : std::string_view("note");
}

// docs/<name>.md directly in the page's docs folder; anything else names no document of the page.
std::optional<std::string_view> page_document_name(const std::string* ref) {
  if (ref == nullptr || !ref->starts_with("docs/")) return std::nullopt;
  const std::string_view rest = std::string_view(*ref).substr(5);
  if (rest.size() < 3 || rest.find_first_of("/\\:") != std::string_view::npos || !rest.ends_with(".md"))
    return std::nullopt;
  return rest;
}

}  // namespace

std::string normalize_label(std::string_view text) {
  text = trim_white_space(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    UChar32 cp = 0;
    U8_NEXT_UNSAFE(text.data(), i, cp);
    // The one character whose own lower case is two characters: İ is i and a combining dot above.
    if (cp == 0x0130) {
      out.append("i\xCC\x87");
      continue;
    }
    const auto folded = static_cast<UChar32>(fold_accent(static_cast<char32_t>(u_tolower(cp))));
    char bytes[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, folded);
    out.append(bytes, length);
  }
  return out;
}

void find_page_references(const std::filesystem::path& root, GraphPage& page, std::string_view name) {
  page.label_key = normalize_label(page.label);
  page.name_key = normalize_label(name);
  page.folder_key = normalize_label(page.folder);
  page.intro_links = find_page_links(page.intro);
  for (GraphCard& card : page.cards) {
    card.child_folder = child_page_folder(card, page);
    const std::string_view type = card_type(card);
    if (type != "bookmark" && type != "button-mark") card.links = find_page_links(card.body);
    if (type != "doc") continue;
    // A document that cannot be read adds nothing and never fails the graph.
    if (auto document = page_document_name(card.attrs.find("ref"))) {
      auto text = read_workspace_text(root, join_relative(page.folder, "docs/" + std::string(*document)));
      if (text) card.document_links = find_page_links(*text);
    }
  }
}

PageReferences::PageReferences(const std::vector<GraphPage>& pages)
    : pages_(pages), references_(std::make_unique<const ReferenceEdges>(pages)) {}

PageReferences::~PageReferences() = default;

void PageReferences::add_edges(const PageKeyIndex& folder_index, const PageKeyIndex& id_index,
                               std::vector<GraphEdge>& edges) const {
  const std::vector<GraphPage>& pages = pages_;
  const ReferenceEdges& references = *references_;
  const auto resolve_sources = [&](std::size_t begin, std::size_t end, ReferenceEdges::Found& out) {
    for (std::size_t source = begin; source < end; ++source) {
      const GraphPage& page = pages[source];
      references.resolve_all(out, page.intro_links, source);
      for (const GraphCard& card : page.cards) {
        if (is_child_page_card(card, folder_index)) continue;
        references.resolve_all(out, card.links, source);
        const std::string_view type = card_type(card);
        if (type == "doc") {
          references.resolve_all(out, card.document_links, source);
        } else if (type == "board") {
          if (const std::string* target_id = card.attrs.find("targetId")) {
            if (auto it = id_index.find(*target_id); it != id_index.end())
              ReferenceEdges::add_edge(out, source, it->second);
          } else if (const std::string* target = card.attrs.find("target")) {
            const std::size_t slashes = target->find_first_not_of('/');
            auto it =
                folder_index.find(slashes == std::string::npos ? std::string() : target->substr(slashes));
            if (it != folder_index.end()) ReferenceEdges::add_edge(out, source, it->second);
          }
        }
      }
    }
  };

  // Runs of sources resolved on a few threads, their edges joined in source order; a thread pays off only
  // for a run of many pages.
  constexpr std::size_t kSourcesPerRun = 1024;
  constexpr std::size_t kMostRuns = 4;
  const std::size_t runs = std::clamp<std::size_t>(pages.size() / kSourcesPerRun, 1, kMostRuns);
  std::vector<ReferenceEdges::Found> found;
  found.reserve(runs);
  for (std::size_t r = 0; r < runs; ++r) found.emplace_back(pages.size());
  const auto bound = [&](std::size_t r) { return pages.size() * r / runs; };
  {
    std::vector<std::jthread> threads;  // joined once every run has ended
    run_parts(
        runs, runs - 1, [&](std::size_t r) { resolve_sources(bound(r), bound(r + 1), found[r]); },
        [&threads](std::function<void()> job) { threads.emplace_back(std::move(job)); });
  }
  for (const auto& run : found) edges.insert(edges.end(), run.edges.begin(), run.edges.end());
}

}  // namespace vusk::graph

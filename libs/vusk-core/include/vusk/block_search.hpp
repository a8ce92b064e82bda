#pragma once
// Block search over the workspace's Markdown files: line hits, hits tied to the card that holds them with
// the labels of related cards, and marker searches (tags, mentions, ratings). Also serves the list of files
// that can hold a page link.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/board_source.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk {

enum class SearchLocationKind { Page, Document, Log, Other };
enum class BlockFilter { Tag, Mention, Rating };

struct SearchOptions {
  std::optional<SearchLocationKind> kind{};
  std::optional<std::string> page{};  // '/'-separated page folder, "" for the root page
  bool descendants = false;
  std::optional<BlockFilter> block{};
  bool contextual = false;
  bool suggestions = false;
};

struct SearchHit {
  std::string path;
  std::uint64_t line = 0;
  std::string text;
  std::optional<std::string> cardId;
  std::vector<std::string> context;  // left out of the JSON when empty
  bool operator==(const SearchHit&) const = default;
};
// The page's answer keeps the keys in declaration order.
void to_json(nlohmann::json& out, const SearchHit& hit);
void to_json(nlohmann::ordered_json& out, const SearchHit& hit);

// One card of a page as the search sees it.
struct SearchCard {
  std::string id;
  std::string type;
  std::string text;  // trimmed body, first 240 characters unless a tag card
  struct Box {
    double left, top, right, bottom;
  };
  std::optional<Box> geometry;  // only for contact cards outside suggestions mode
  std::optional<std::string> from, to, groupId, contactId;
  bool context = false;
  std::size_t firstLine = 0, lastLine = 0;
};

inline constexpr std::size_t kSearchHitCap = 500;
inline constexpr std::uint64_t kSearchFileCap = 2'097'152;
inline constexpr std::size_t kNoSearchLimit = std::numeric_limits<std::size_t>::max();

// Hits in walk order, at most `limit`. In link-source mode every page or document with a line holding the
// query gives exactly one hit. Fails only when `options.page` does not resolve inside the workspace.
WorkspaceResult<std::vector<SearchHit>> search_workspace(const std::filesystem::path& root, std::string_view query,
                                                         std::size_t limit, const SearchOptions& options,
                                                         bool link_sources);

// A synced group's folder: ".sync_" and 8 of [a-z0-9].
bool is_synced_folder_name(std::string_view name);
// The card as the search sees it; none when it lacks `id` or `type`.
std::optional<SearchCard> parse_search_card(const CardSource& card, bool suggestions);
// The query without its leading run of '#', '@', '★' and '⭐', trimmed.
std::string_view strip_marker_prefix(std::string_view query);

}  // namespace vusk

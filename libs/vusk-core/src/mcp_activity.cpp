/*
 * Turns the activity records an agent program leaves in a workspace folder into a snapshot of JSON
 * events for a feed that polls often. read_mcp_activity first compares a cursor file with the
 * caller's previous cursor and answers with nothing when they match. Otherwise it lists the record
 * files whose names pass mcp_activity_record_path, sorts them, keeps the last kMcpActivityWindow,
 * and pulls events one at a time through next_mcp_activity_event. Each record is read with a size
 * cap and a UTF-8 check, then parsed as strict JSON with finite numbers. A "running" record older
 * than kMcpRunningLimitMs is reported as "interrupted", and a record failing any step is skipped
 * without ending the snapshot.
 */
#include "vusk/mcp_activity.hpp"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "bounded_read.hpp"
#include "utf8_scan.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace vusk {

namespace {

// The greatest unsigned 128-bit number; a record's number is checked against it without converting it.
constexpr std::string_view kU128Max = "340282366920938463463374607431768211455";

bool is_u128_decimal(std::string_view text) {
  // A lone "+" becomes empty here and is rejected on the next line.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // With leading zeros gone, a shorter digit string is a smaller number, and equal-length digit
  // strings order as their values do, so string comparison is enough: "+000123" passes as "123",
  // while "340282366920938463463374607431768211456" has equal length but compares greater and
  // fails.
  return text.size() < kU128Max.size() || (text.size() == kU128Max.size() && text <= kU128Max);
}

// A JSON value as the agent program is expected to write it: strict JSON whose numbers are all finite.
std::optional<nlohmann::json> parse_record(const std::string& text) {
  bool finite = true;
  // The callback sees each parsed value and returns true for all of them, so nothing is dropped;
  // it only notes whether some floating value was not finite.
  auto check = [&finite](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::value && parsed.is_number_float() &&
        !std::isfinite(parsed.get<double>()))
      finite = false;
    return true;
  };
  // With exceptions off, malformed text gives a discarded value rather than throwing, and is then
  // reported as nothing.
  nlohmann::json value = nlohmann::json::parse(text, check, /*allow_exceptions=*/false);
  if (value.is_discarded() || !finite) return std::nullopt;
  return value;
}

// `started` as a non-negative integer (`-0` included), or nothing.
std::optional<std::uint64_t> started_ms(const nlohmann::json& record) {
  auto started = record.find("started");
  if (started == record.end()) return std::nullopt;
  // Unsigned integers are taken as they are; a signed integer counts only when it is zero, and
  // negatives or floats such as 1.5 give nothing.
  if (started->is_number_unsigned()) return started->get<std::uint64_t>();
  if (started->is_number_integer() && started->get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

// A missing workspace or activity folder gives an empty list, not an error; the order is the
// folder's own, so the caller sorts.
std::vector<std::string> list_record_paths(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  auto gate = WorkspaceGate::open(root);
  if (!gate) return paths;
  auto folder = gate->open_folder(kMcpActivityDir);
  if (!folder) return paths;
  // A failing read ends the listing with what it gave so far.
  (void)read_folder_entries(folder->get(), [&](const char* name, unsigned char) {
    if (auto path = mcp_activity_record_path(name)) paths.push_back(std::move(*path));
    return true;
  });
  return paths;
}

}  // namespace

// Accepts names of the form "<decimal>-a_<rest>.json", for example "17-a_x.json" becomes
// kMcpActivityDir + "/17-a_x.json"; the decimal part ends at the first hyphen, may carry a leading
// "+", and must not exceed the 128-bit maximum.
std::optional<std::string> mcp_activity_record_path(std::string_view name) {
  if (detail::find_utf8_fault(name)) return std::nullopt;
  // The workspace reader takes `\` for a separator: such a name would lead to another file.
  if (name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  if (!name.ends_with(".json")) return std::nullopt;
  // 5 is the length of ".json".
  std::string_view stem = name.substr(0, name.size() - 5);
  const auto hyphen = stem.find('-');
  if (hyphen == std::string_view::npos || !is_u128_decimal(stem.substr(0, hyphen))) return std::nullopt;
  if (!stem.substr(hyphen + 1).starts_with("a_")) return std::nullopt;
  return std::string(kMcpActivityDir) + "/" + std::string(name);
}

std::optional<std::string> read_small_workspace_text(const std::filesystem::path& root,
                                                     std::string_view path) {
  auto opened = detail::open_for_small_read(root, path);
  if (!opened) return std::nullopt;
  const unique_fd& fd = *opened;
  // Asking for one byte past the cap tells a file that is too large apart from one exactly at the
  // cap, which is kept.
  auto bytes = detail::read_up_to(fd.get(), kSmallWorkspaceTextMax + 1);
  if (!bytes || bytes->size() > kSmallWorkspaceTextMax || detail::find_utf8_fault(*bytes))
    return std::nullopt;
  return std::move(*bytes);
}

// `paths` is advanced past every path examined, skipped ones included, so repeated calls walk the
// list once; nothing is returned only when the list is used up. Records that are not objects are
// returned unchanged.
std::optional<nlohmann::json> next_mcp_activity_event(const std::filesystem::path& root,
                                                      std::span<const std::string>& paths,
                                                      std::uint64_t now_ms) {
  while (!paths.empty()) {
    const std::string& path = paths.front();
    paths = paths.subspan(1);
    auto text = read_small_workspace_text(root, path);
    if (!text) continue;
    auto record = parse_record(*text);
    if (!record) continue;
    if (record->is_object()) {
      auto status = record->find("status");
      if (status != record->end() && status->is_string() && *status == "running") {
        auto started = started_ms(*record);
        // A running record without a usable start time is dropped, not returned.
        if (!started) continue;
        // A start time ahead of `now_ms` counts as zero elapsed instead of wrapping the unsigned
        // subtraction: now 10,000 and started 12,000 give 0.
        const std::uint64_t elapsed = now_ms > *started ? now_ms - *started : 0;
        // Only the returned value changes; the record file is not rewritten.
        if (elapsed > kMcpRunningLimitMs) *status = "interrupted";
      }
    }
    return record;
  }
  return std::nullopt;
}

std::optional<McpActivitySnapshot> read_mcp_activity(const std::filesystem::path& root,
                                                     const std::optional<std::string>& previous,
                                                     std::uint64_t now_ms) {
  McpActivitySnapshot snapshot;
  // A missing or unreadable cursor counts as an empty cursor.
  snapshot.cursor = read_small_workspace_text(root, kMcpActivityCursorPath).value_or("");
  // The feed polls often: an unchanged cursor answers before the folder is listed.
  if (previous && *previous == snapshot.cursor) return std::nullopt;
  std::vector<std::string> paths = list_record_paths(root);
  // Sorted as whole strings, and the window below keeps the last kMcpActivityWindow paths in that
  // order.
  std::ranges::sort(paths);
  if (paths.size() > kMcpActivityWindow)
    paths.erase(paths.begin(), paths.end() - static_cast<std::ptrdiff_t>(kMcpActivityWindow));
  std::span<const std::string> rest(paths);
  while (auto event = next_mcp_activity_event(root, rest, now_ms))
    snapshot.events.push_back(std::move(*event));
  return snapshot;
}

std::uint64_t unix_now_ms() {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock set before the epoch gives 0 instead of wrapping in the unsigned cast.
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

}  // namespace vusk

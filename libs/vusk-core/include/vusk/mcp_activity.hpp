#pragma once
// What the agent program did: its activity records in `.vusk/mcp-activity/` (one JSON file per action) and
// the cursor file it replaces after every change of them. Read only here, without a lock: records are
// outside input, so only names that meet the record rule and whole JSON values of at most 4096 bytes count.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vusk {

inline constexpr const char* kMcpActivityDir = ".vusk/mcp-activity";
inline constexpr const char* kMcpActivityCursorPath = ".vusk/mcp-activity/cursor";
// The newest records by name that an answer carries.
inline constexpr std::size_t kMcpActivityWindow = 100;
// A `running` record older than this is an action whose program went away: shown as `interrupted`.
inline constexpr std::uint64_t kMcpRunningLimitMs = 1'800'000;
inline constexpr std::size_t kSmallWorkspaceTextMax = 4096;

// The full answer of the activity command. `events` are parsed JSON values, so their keys are written in
// byte order, like the snapshot's own.
struct McpActivitySnapshot {
  std::string cursor;  // the cursor file's text, or "" when it is missing, unreadable or too long
  std::vector<nlohmann::json> events;  // oldest first
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(McpActivitySnapshot, cursor, events)

// `.vusk/mcp-activity/` + the name when a folder entry's name is a record's: UTF-8, "<number>-a_<rest>.json"
// with a decimal number that fits 128 bits (one leading '+' allowed); nothing otherwise.
std::optional<std::string> mcp_activity_record_path(std::string_view name);

// The file's UTF-8 text when it resolves inside the workspace, opens, reads and holds at most 4096 bytes.
std::optional<std::string> read_small_workspace_text(const std::filesystem::path& root,
                                                     std::string_view path);

// The next record worth answering among `paths` (consumed from the front): unreadable, oversized and
// malformed records and `running` ones without a usable `started` are passed over, and a `running` one
// started more than 30 minutes before `now_ms` comes back as `interrupted`. Nothing when `paths` runs out.
std::optional<nlohmann::json> next_mcp_activity_event(const std::filesystem::path& root,
                                                      std::span<const std::string>& paths,
                                                      std::uint64_t now_ms);

// Nothing when `previous` equals the cursor (nothing changed since that read); otherwise the cursor and the
// records of the 100 greatest record names, in byte order. Never fails: missing or broken parts only
// shorten the answer.
std::optional<McpActivitySnapshot> read_mcp_activity(const std::filesystem::path& root,
                                                     const std::optional<std::string>& previous,
                                                     std::uint64_t now_ms);

// Milliseconds since 1970-01-01 UTC, 0 when the clock lies before that.
std::uint64_t unix_now_ms();

}  // namespace vusk

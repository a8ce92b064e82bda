#pragma once
// The activity records that the desktop program's feed reads: one JSON file per action in
// `.vusk/mcp-activity/`, named `<16-digit start ms>-a_<6-digit sequence><6 random>.json` so that byte order
// is start order, each at most 4096 bytes and replaced whole; after every record written, `cursor` gets a new
// text.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace vusk::mcp {

inline constexpr std::size_t kActivityRecordCap = 4096;

// Milliseconds since 1970-01-01 UTC.
std::uint64_t now_ms();

// Shortens the record's longest texts until its JSON fits the cap; every key stays.
void fit_activity_record(nlohmann::json& record);

class ActivityLog {
 public:
  explicit ActivityLog(std::filesystem::path root) : root_(std::move(root)) {}

  // A fresh record name (without the folder) for an action that started at `started_ms`.
  std::string new_record_name(std::uint64_t started_ms);

  // Writes the record whole under `name` (a new one, or the same action's earlier state), then replaces the
  // cursor. Failures are logged to standard error: the action itself is not undone for them.
  void write(const std::string& name, nlohmann::json record);

 private:
  std::filesystem::path root_;
  std::uint64_t sequence_ = 0;
};

}  // namespace vusk::mcp

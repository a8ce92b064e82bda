#pragma once
// backup.json: per workspace (keyed by the display form of its root), the destination folders and the
// history of the last runs. Read afresh and rewritten whole, compactly, with sorted workspace keys.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vusk::backup {

inline constexpr std::size_t kMaxBackupDestinations = 16;
inline constexpr std::size_t kMaxBackupHistory = 20;

// One delivery of a run: exactly one of path and error is set.
struct BackupResult {
  std::string destination;
  std::optional<std::string> path;
  std::optional<std::string> error;
  bool operator==(const BackupResult&) const = default;
};

struct BackupRecord {
  std::uint64_t time = 0;  // Unix seconds
  std::vector<BackupResult> results;
  bool operator==(const BackupRecord&) const = default;
};

struct BackupSettings {
  std::vector<std::string> destinations;  // at most 16, in the order added
  std::vector<BackupRecord> history;      // newest first, at most 20
  bool operator==(const BackupSettings&) const = default;
};

using BackupSettingsFile = std::map<std::string, BackupSettings>;  // ordered by UTF-8 bytes

nlohmann::ordered_json backup_result_json(const BackupResult& result);
nlohmann::ordered_json backup_settings_json(const BackupSettings& settings);

// Decodes the file's text; the JSON reader's error text on a syntax or shape error.
std::expected<BackupSettingsFile, std::string> decode_backup_settings(std::string_view text);
std::string encode_backup_settings(const BackupSettingsFile& file);

// A missing file is the empty map.
std::expected<BackupSettingsFile, std::string> parse_backup_settings(const std::filesystem::path& path);
// Rewrites the file through a temporary sibling; the old file stays whole on failure.
std::expected<void, std::string> save_backup_settings(const std::filesystem::path& path,
                                                      const BackupSettingsFile& file);

// config_dir / "backup.json".
std::filesystem::path backup_settings_path(const std::filesystem::path& config_dir);

// The read-modify-write steps of the settings commands and the run; the caller holds backup_lock.
// `workspace` is the display form of the workspace's canonical root.
std::expected<BackupSettings, std::string> workspace_backup_settings(const std::filesystem::path& path,
                                                                     const std::string& workspace);
// Appends the folder (display form of its canonical path) unless listed; "Limite de 16 destinos de backup."
// when 16 are listed already. The file is rewritten either way.
std::expected<BackupSettings, std::string> add_backup_destination(const std::filesystem::path& path,
                                                                  const std::string& workspace,
                                                                  const std::string& folder);
// Removes every destination equal to `folder` byte for byte; the file is rewritten either way.
std::expected<BackupSettings, std::string> remove_backup_destination(const std::filesystem::path& path,
                                                                     const std::string& workspace,
                                                                     const std::string& folder);
// Puts the run at the front of the workspace's history, keeping the 20 newest.
std::expected<void, std::string> record_backup_run(const std::filesystem::path& path, const std::string& workspace,
                                                   BackupRecord record);

}  // namespace vusk::backup

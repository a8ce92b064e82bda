#pragma once
// config.md in the application's configuration folder: the workspace opened last, the recent workspaces
// (newest first) and the spell checker's active list. Rewrites hold the configuration lock for the whole
// read-modify-write; readers take no lock (the file is only ever replaced by a rename).
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vusk {

// Every failure here is one sentence for the page.
template <class T>
using ConfigResult = std::expected<T, std::string>;

// `config_dir`/config.md, the folder created with all its parents first.
ConfigResult<std::filesystem::path> config_md_path(const std::filesystem::path& config_dir);
// For config_read and the authorisation of folders: any read failure (missing, not UTF-8, denied) is "".
ConfigResult<std::string> read_app_config(const std::filesystem::path& config_dir);
// For rewrites: a missing file is ""; other failures are the system's sentence, or
// "stream did not contain valid UTF-8", so a damaged file is never overwritten.
ConfigResult<std::string> read_config_md(const std::filesystem::path& config_dir);
// Replaces config.md atomically (".tmp" + 6 characters, flushed, renamed over it).
ConfigResult<void> write_config_md(const std::filesystem::path& config_dir, std::string_view text);

// The value of `spell_active` in the text's front matter, trimmed.
std::optional<std::string> front_matter_value(std::string_view text);
// Sets `spell_active` as the front matter's last line, making a front matter when there is none.
std::string upsert_config_key(std::string_view text, std::string_view value);
// Whether a config line "- <path>" names `path` (path equality of workspace folders).
bool is_recent_workspace_line(std::string_view line, const std::filesystem::path& path);
// The text of config.md after remembering `path` as the newest workspace (`previous` is the old text).
std::string remember_workspace_text(std::string_view previous, std::string_view path);
// Whether the text holds a recent-workspace line for `path`.
bool config_names_recent_workspace(std::string_view text, const std::filesystem::path& path);

// The process-wide configuration lock. Unusable ("poisoned lock: another task failed inside") once a holder
// was unwound by an exception while holding it.
class ConfigLockGuard {
 public:
  ConfigLockGuard(ConfigLockGuard&&) noexcept;
  ConfigLockGuard(const ConfigLockGuard&) = delete;
  ConfigLockGuard& operator=(const ConfigLockGuard&) = delete;
  ConfigLockGuard& operator=(ConfigLockGuard&&) = delete;
  ~ConfigLockGuard();

 private:
  friend ConfigResult<ConfigLockGuard> config_lock();
  ConfigLockGuard();
  std::unique_lock<std::mutex> lock_;
  int unwinding_at_start_ = 0;
};
ConfigResult<ConfigLockGuard> config_lock();

}  // namespace vusk

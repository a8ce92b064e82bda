#pragma once
// The workspace snapshot and its backup archive. The copy is bracketed by two short looks under the
// workspace write lock (no pending journal, the mutation generation) and two walks of the file list; any
// change in between refuses the backup. The archive holds one stored ZIP64 entry per file, sorted by the
// UTF-8 bytes of its path, each dated 1980-01-01 00:00:00.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vusk/backup/temp_file.hpp"
#include "vusk/storage/mutation_generation.hpp"

namespace vusk::backup {

inline constexpr std::size_t kMaxBackupFiles = 100000;
inline constexpr std::uint64_t kMaxBackupBytes = 68719476736ULL;  // 64 GiB
inline constexpr std::size_t kMaxEntryNameBytes = 1024;
// Both the backup and the restore refuse a package without the workspace's two root files.
inline constexpr const char* kRootFilesMissing = "O pacote precisa conter workspace.md e board.md na raiz.";

struct BackupFileInfo {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // last-write time, nanoseconds since 1970
  bool operator==(const BackupFileInfo&) const = default;
};
// Workspace-relative path ("/" separators) -> size and time, ordered by the path's bytes.
using BackupFileList = std::map<std::string, BackupFileInfo>;

// Under the write lock: refuses a pending journal entry and reads the 16-byte generation (none when absent).
std::expected<std::optional<MutationGeneration>, std::string> begin_backup_snapshot(const std::filesystem::path& root);

// Walks the workspace (root canonical), leaving out what backups never hold and refusing what a backup
// could not hold or could not restore: links, special files, bad names, two names equal but for case.
std::expected<BackupFileList, std::string> collect_backup_files(const std::filesystem::path& root);

// A workspace-relative path text that may name a file in a backup.
bool is_valid_entry_name(std::string_view path);
// False for node_modules, .git, names beginning with .tmp and the workspace's own lock, cache and journal.
bool is_backed_up_path(std::string_view path);

// Called after each file has been copied into the archive, with its path; for progress and for tests.
using BackupProgress = std::function<void(const std::string& path)>;

// The archive of the whole workspace in a temporary file of `temp_dir`, written and flushed to disk; on
// failure nothing is left behind.
std::expected<TempFile, std::string> build_backup_archive(const std::filesystem::path& root,
                                                          const std::filesystem::path& temp_dir = system_temp_dir(),
                                                          const BackupProgress& progress = {});

}  // namespace vusk::backup

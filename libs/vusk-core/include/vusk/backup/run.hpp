#pragma once
// One backup run and one restore: the blocking work of backup_run and backup_restore. One job runs at a time
// in the process, guarded by a shared flag that the job itself clears when it ends, whatever the outcome.
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vusk/backup/r2.hpp"
#include "vusk/backup/restore.hpp"
#include "vusk/backup/settings.hpp"

namespace vusk::backup {

using JobFlag = std::shared_ptr<std::atomic<bool>>;

// Sets the flag; "Já há um backup ou restauração em andamento." when it was set already.
std::expected<JobFlag, std::string> try_start_backup_job(const JobFlag& flag);

// Clears the job's flag when dropped: the last thing a job's blocking work does.
class BackupJob {
 public:
  explicit BackupJob(JobFlag flag) : flag_(std::move(flag)) {}
  BackupJob(BackupJob&& other) noexcept : flag_(std::move(other.flag_)) {}
  BackupJob(const BackupJob&) = delete;
  ~BackupJob() {
    if (flag_) flag_->store(false);
  }

 private:
  JobFlag flag_;
};

// A pre-signed address and the password, for this one job.
struct CloudTarget {
  std::string url;
  std::string password;
};

// Where the job keeps its scratch files and how it reaches R2; tests change both.
struct BackupJobSetup {
  std::filesystem::path temp_dir = system_temp_dir();
  R2Route route;
};

// Builds the archive once, copies it into every destination, then encrypts and uploads it when asked. Each
// delivery fails on its own; only a failure before any delivery fails the whole run.
std::expected<std::vector<BackupResult>, std::string> backup_run_blocking(const std::filesystem::path& root,
                                                                          const std::vector<std::string>& destinations,
                                                                          const std::optional<CloudTarget>& cloud,
                                                                          BackupJob job,
                                                                          const BackupJobSetup& setup = {});

// Downloads, decrypts and unpacks an R2 backup into `parent`.
std::expected<std::filesystem::path, std::string> open_encrypted_backup(const std::string& url,
                                                                        const std::string& password,
                                                                        const std::filesystem::path& parent,
                                                                        const BackupJobSetup& setup = {});

}  // namespace vusk::backup

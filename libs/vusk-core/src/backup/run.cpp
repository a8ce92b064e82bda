/*
 * Makes one zip archive of a workspace root and hands it to every selected destination: each local
 * folder gets a copy under one shared unique name, and a cloud target gets an encrypted container
 * built in the temp folder and uploaded. Each destination's outcome becomes its own BackupResult,
 * so one failing folder does not stop the others. try_start_backup_job claims the shared job flag
 * before a run. open_encrypted_backup goes the other way: it downloads, decrypts into a scratch
 * file, then restores that package under a parent folder.
 */
#include "vusk/backup/run.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/backup/archive.hpp"
#include "vusk/backup/container.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_location.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace vusk::backup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOutsideWorkspace = "Escolha uma pasta fora do workspace.";

// Copies the whole archive into `out`, in the kernel where it can.
std::expected<void, std::string> copy_archive(const fs::path& archive, TempFile& out) {
  unique_fd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(os_error_text(errno));
  for (;;) {
    // With null offsets the kernel advances both descriptors' offsets, so each call continues
    // where the last one stopped, up to 1 GiB per call; a return of 0 means the whole source is
    // copied.
    ssize_t n = ::copy_file_range(in.get(), nullptr, out.fd(), nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These codes mean the kernel copy cannot serve this pair of files, for example across
    // filesystems, so the loop falls back to read and write; any other code fails the copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return std::unexpected(os_error_text(errno));
    break;
  }
  // The read loop starts at the source's current offset, after whatever the kernel loop already
  // copied.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) return {};
    if (auto w = out.write_all({buffer.data(), static_cast<std::size_t>(n)}); !w)
      return std::unexpected(os_error_text(w.error()));
  }
}

BackupResult deliver_to_folder(const fs::path& archive, const std::string& name, const std::string& destination,
                               const fs::path& root) {
  BackupResult result{display_path(destination), std::nullopt, std::nullopt};
  auto fail = [&](std::string sentence) {
    result.error = std::move(sentence);
    return result;
  };
  auto folder = canonical_folder(destination);
  if (!folder) return fail(folder.error());
  if (path_is_under(*folder, root)) return fail(kOutsideWorkspace);
  // The scratch file is made in the target folder itself, so the final rename or link stays on one
  // filesystem.
  auto tmp = create_scratch_file(*folder);
  if (!tmp) return fail(tmp.error());
  if (auto c = copy_archive(archive, *tmp); !c) return fail(c.error());
  // The data is synced before it gets its final name.
  if (auto s = tmp->sync(); !s) return fail(os_error_text(s.error()));
  tmp->close();
  fs::path final_path = *folder / name;
  // Never over an existing file: a backup of the same name stays as it was.
  if (::renameat2(AT_FDCWD, tmp->path().c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0) {
    // EINVAL here means the filesystem does not take RENAME_NOREPLACE; link() then gives the final
    // name and likewise fails when that name exists.
    if (errno != EINVAL) return fail(os_error_text(errno));
    if (::link(tmp->path().c_str(), final_path.c_str()) != 0) return fail(os_error_text(errno));
  } else {
    tmp->keep();
  }
  (void)sync_folder(*folder);
  result.path = display_path(final_path);
  return result;
}

BackupResult deliver_to_r2(const fs::path& archive, const CloudTarget& cloud, const BackupJobSetup& setup) {
  BackupResult result{"Cloudflare R2", std::nullopt, std::nullopt};
  auto fail = [&](std::string sentence) {
    result.error = std::move(sentence);
    return result;
  };
  auto address = check_r2_url(cloud.url);
  if (!address) return fail(address.error());
  std::error_code ec;
  std::uint64_t size = fs::file_size(archive, ec);
  if (ec) return fail(os_error_text(ec));
  // The size is checked before anything is encrypted or uploaded, so an oversized archive fails
  // this destination at once.
  if (size > kContainerMaxPlainLength) return fail("Backup acima do limite do envio único para R2.");
  auto container = write_encrypted_backup(archive, size, cloud.password, setup.temp_dir);
  if (!container) return fail(container.error());
  if (auto up = upload_encrypted_backup(*address, container->path(), setup.route); !up) return fail(up.error());
  result.path = r2_object_path(*address);
  return result;
}

}  // namespace

std::expected<JobFlag, std::string> try_start_backup_job(const JobFlag& flag) {
  // exchange returns the previous value: true means another backup or restore holds the flag,
  // otherwise this call has just set it.
  if (flag->exchange(true)) return std::unexpected("Já há um backup ou restauração em andamento.");
  return flag;
}

std::expected<std::vector<BackupResult>, std::string> backup_run_blocking(const fs::path& root,
                                                                          const std::vector<std::string>& destinations,
                                                                          const std::optional<CloudTarget>& cloud,
                                                                          BackupJob job, const BackupJobSetup& setup) {
  BackupJob owned = std::move(job);  // cleared when this returns, after the scratch files are gone
  if (!cloud && destinations.empty()) return std::unexpected("Selecione um destino de backup.");
  // One name serves every folder, of the form "brask-backup-<seconds>-<16 hex digits>.zip".
  auto name = unique_name("brask-backup");
  if (!name) return std::unexpected(name.error());
  *name += ".zip";
  auto archive = build_backup_archive(root, setup.temp_dir);
  if (!archive) return std::unexpected(archive.error());
  archive->close();

  std::vector<BackupResult> results;
  // Results keep the order of the folders given, and the cloud result comes last.
  for (const auto& destination : destinations) results.push_back(deliver_to_folder(archive->path(), *name, destination, root));
  if (cloud) results.push_back(deliver_to_r2(archive->path(), *cloud, setup));
  return results;
}

std::expected<fs::path, std::string> open_encrypted_backup(const std::string& url, const std::string& password,
                                                           const fs::path& parent, const BackupJobSetup& setup) {
  auto address = check_r2_url(url);
  if (!address) return std::unexpected(address.error());
  auto body = download_encrypted_backup(*address, setup.route);
  if (!body) return std::unexpected(body.error());
  auto copy = create_scratch_file(setup.temp_dir);
  if (!copy) return std::unexpected(copy.error());
  // The decrypted package is closed before restore_workspace_package reads it by path.
  if (auto r = read_encrypted_backup(**body, password, *copy); !r) return std::unexpected(r.error());
  copy->close();
  return restore_workspace_package(copy->path(), parent);
}

}  // namespace vusk::backup

// Command bodies: backup and restore (the pattern is in command_bodies.hpp).
#include <chrono>

#include "commands/command_bodies.hpp"

#include "vusk/backup/run.hpp"
#include "vusk/backup/settings.hpp"
#include "vusk/backup/temp_file.hpp"
#include "vusk/storage/workspace_location.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace vusk::commands {

namespace {

using backup::BackupSettings;

// Turns a settings read or update into an answer: its failure sentence becomes an error, its value
// the JSON built by backup_settings_json.
Answer settings_answer(const std::expected<BackupSettings, std::string>& settings) {
  if (!settings) return error_answer(settings.error());
  return json_answer(backup::backup_settings_json(*settings));
}

// Runs one read or read-modify-write of backup.json for the open workspace under backup_lock.
template <class Step>
Answer with_backup_settings(const CommandContext& ctx, const std::filesystem::path& root, Step step) {
  // The workspace key is the root's display form, the same key backup_run reads and records under,
  // so every command addresses the same entry.
  const std::string workspace = display_path(root);
  // The lock is held for the whole step. That way, a read-modify-write from the add or remove
  // commands cannot interleave with backup_run's reading or recording. A poisoned lock answers
  // with kPoisonedLock.
  auto lock = ctx.app_state().backup_lock.lock();
  if (!lock) return error_answer(kPoisonedLock);
  // The step receives the settings file under the app config folder plus the workspace key, and
  // returns the expected settings.
  return settings_answer(step(backup::backup_settings_path(ctx.handle().app_config_dir()), workspace));
}

}  // namespace

// Fails with the root lookup's sentence when no workspace is open; otherwise it is a plain read
// under the lock.
Answer backup_settings(const CommandContext& ctx) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  return with_backup_settings(ctx, *root, backup::workspace_backup_settings);
}

Answer backup_remove_destination(const CommandContext& ctx, std::string path) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  // `path` is captured by reference: the step runs inside with_backup_settings, before this body
  // returns.
  return with_backup_settings(ctx, *root, [&](const std::filesystem::path& file, const std::string& workspace) {
    return backup::remove_backup_destination(file, workspace, path);
  });
}

// The folder dialog blocks, so it runs on the blocking pool. The settings change then runs back in
// the coroutine, under backup_lock.
Task backup_add_destination(const CommandContext& ctx) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  AppHandle* handle = &ctx.handle();  // the shell's handle lives for the whole process
  const WindowHandle window = ctx.window();
  auto picked = co_await run_blocking([handle, window] { return handle->pick_folder(window, "Escolha um destino de backup"); });
  if (!picked) co_return error_answer(picked.error());
  // A cancelled dialog is not an error: the answer is the current settings, unchanged.
  if (!*picked) co_return with_backup_settings(ctx, *root, backup::workspace_backup_settings);
  // The picked folder is made canonical before it is checked against the root and stored.
  auto folder = canonical_folder(**picked);
  if (!folder) co_return error_answer(folder.error());
  // A destination inside the workspace is refused.
  if (path_is_under(*folder, *root)) co_return error_answer("Escolha uma pasta fora do workspace.");
  co_return with_backup_settings(ctx, *root, [&](const std::filesystem::path& file, const std::string& workspace) {
    return backup::add_backup_destination(file, workspace, display_path(*folder));
  });
}

Task backup_run(const CommandContext& ctx, bool local, std::optional<CloudRequest> cloud) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  const std::string workspace = display_path(*root);
  // Claims the backup_running flag before any settings are read; if the claim fails, the call ends
  // with its sentence.
  auto started = backup::try_start_backup_job(ctx.app_state().backup_running);
  if (!started) co_return error_answer(started.error());
  backup::BackupJob job(*started);  // until the blocking work owns it, leaving here frees the flag
  const auto settings_file = backup::backup_settings_path(ctx.handle().app_config_dir());

  // Stays empty when `local` is false, so only local runs read the saved destinations.
  std::vector<std::string> destinations;
  {
    // The lock covers only this read. It is released before the long blocking work, so settings
    // commands are not kept waiting.
    auto lock = ctx.app_state().backup_lock.lock();
    if (!lock) co_return error_answer(kPoisonedLock);
    if (local) {
      auto settings = backup::workspace_backup_settings(settings_file, workspace);
      if (!settings) co_return error_answer(settings.error());
      destinations = std::move(settings->destinations);
    }
  }

  std::optional<backup::CloudTarget> target;
  if (cloud) target = backup::CloudTarget{std::move(cloud->url), std::move(cloud->password)};
  // A named lambda: GCC 12 destroys a temporary with captures twice inside a co_await expression.
  auto work = [root = *root, destinations = std::move(destinations), target = std::move(target),
               job = std::move(job)]() mutable {
    return backup::backup_run_blocking(root, destinations, target, std::move(job));
  };
  // The result has three layers: run_blocking's own failure, the backup's failure, and the list of
  // per-destination results.
  auto ran = co_await run_blocking(std::move(work));
  if (!ran) co_return error_answer(ran.error());
  if (!*ran) co_return error_answer(ran->error());
  const std::vector<backup::BackupResult>& results = **ran;

  {
    auto lock = ctx.app_state().backup_lock.lock();
    if (!lock) co_return error_answer(kPoisonedLock);
    // Whole seconds since the epoch; a clock before the epoch gives a negative count, which is
    // recorded as 0 (for example -5 becomes 0).
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    backup::BackupRecord record{seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds), results};
    // Recording runs under the lock again; if recording fails, the call answers with an error even
    // though the backup itself ran.
    if (auto saved = backup::record_backup_run(settings_file, workspace, std::move(record)); !saved)
      co_return error_answer(saved.error());
  }
  // One JSON entry per result, in the order backup_run_blocking returned them.
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const auto& r : results) answer.push_back(backup::backup_result_json(r));
  co_return json_answer(std::move(answer));
}

// Both the dialogs and the restore run in one blocking job; the coroutine only unwraps the outcome
// and stores the new workspace choice.
Task backup_restore(const CommandContext& ctx, std::optional<CloudRequest> cloud) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  auto started = backup::try_start_backup_job(ctx.app_state().backup_running);
  if (!started) co_return error_answer(started.error());
  AppHandle* handle = &ctx.handle();  // the shell's handle lives for the whole process
  const WindowHandle window = ctx.window();

  using Restored = std::expected<std::optional<std::filesystem::path>, std::string>;
  // The BackupJob is built inside the capture, so the backup_running flag belongs to the blocking
  // work from the moment the lambda exists.
  auto work = [handle, window, root = *root, cloud = std::move(cloud),
               job = backup::BackupJob(*started)]() mutable -> Restored {
    backup::BackupJob owned = std::move(job);  // the flag is cleared when this returns, dialogs cancelled too
    std::optional<std::filesystem::path> archive;
    // A cloud restore skips the archive dialog; only a local restore asks for a ZIP.
    if (!cloud) {
      archive = handle->pick_file(window, "Escolha o backup", {FileFilter{"Backup ZIP", {"zip"}}});
      // Cancelling either dialog returns an empty optional, which reaches the page as null rather
      // than an error.
      if (!archive) return std::nullopt;
    }
    auto chosen = handle->pick_folder(window, "Escolha onde criar o workspace restaurado");
    if (!chosen) return std::nullopt;
    // restore_parent_folder checks the chosen folder against the open root, and its failure
    // sentence is passed through.
    auto parent = backup::restore_parent_folder(*chosen, root);
    if (!parent) return std::unexpected(parent.error());
    auto folder = cloud ? backup::open_encrypted_backup(cloud->url, cloud->password, *parent)
                        : backup::restore_workspace_package(*archive, *parent);
    if (!folder) return std::unexpected(folder.error());
    return *folder;
  };
  auto restored = co_await run_blocking(std::move(work));
  if (!restored) co_return error_answer(restored.error());
  if (!*restored) co_return error_answer(restored->error());
  // Three layers again: pool failure, restore failure, then null for a cancelled dialog.
  if (!**restored) co_return null_answer();
  const std::filesystem::path folder = ***restored;
  {
    // The restored folder becomes picked_workspace; the answer is its display path.
    auto picked = ctx.app_state().picked_workspace.lock();
    if (!picked) co_return error_answer(kPoisonedLock);
    **picked = folder;
  }
  co_return json_answer(display_path(folder));
}

}  // namespace vusk::commands

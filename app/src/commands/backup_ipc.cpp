// Command bodies: backup and restore (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "vusk/backup/settings.hpp"
#include "vusk/backup/temp_file.hpp"
#include "vusk/workspace_paths.hpp"

namespace vusk::commands {

namespace {

using backup::BackupSettings;

Answer settings_answer(const std::expected<BackupSettings, std::string>& settings) {
  if (!settings) return error_answer(settings.error());
  return json_answer(nlohmann::json(backup::backup_settings_json(*settings)));
}

// Runs one read or read-modify-write of backup.json for the open workspace under backup_lock.
template <class Step>
Answer with_backup_settings(const CommandContext& ctx, const std::filesystem::path& root, Step step) {
  const std::string workspace = display_path(root);
  auto lock = ctx.app_state().backup_lock.lock();
  if (!lock) return error_answer(kPoisonedLock);
  return settings_answer(step(backup::backup_settings_path(ctx.handle().app_config_dir()), workspace));
}

}  // namespace

Answer backup_settings(const CommandContext& ctx) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  return with_backup_settings(ctx, *root, backup::workspace_backup_settings);
}

Answer backup_remove_destination(const CommandContext& ctx, std::string path) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  return with_backup_settings(ctx, *root, [&](const std::filesystem::path& file, const std::string& workspace) {
    return backup::remove_backup_destination(file, workspace, path);
  });
}

Task backup_add_destination(const CommandContext& ctx) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  AppHandle* handle = &ctx.handle();  // the shell's handle lives for the whole process
  const WindowHandle window = ctx.window();
  auto picked = co_await run_blocking([handle, window] { return handle->pick_folder(window, "Escolha um destino de backup"); });
  if (!picked) co_return error_answer(picked.error());
  if (!*picked) co_return with_backup_settings(ctx, *root, backup::workspace_backup_settings);
  auto folder = backup::canonical_existing(**picked);
  if (!folder) co_return error_answer(folder.error());
  if (path_is_under(*folder, *root)) co_return error_answer("Escolha uma pasta fora do workspace.");
  co_return with_backup_settings(ctx, *root, [&](const std::filesystem::path& file, const std::string& workspace) {
    return backup::add_backup_destination(file, workspace, display_path(*folder));
  });
}

Task backup_run(const CommandContext& ctx, bool /*local*/, std::optional<CloudRequest> /*cloud*/) { co_return not_yet_available(ctx); }

Task backup_restore(const CommandContext& ctx, std::optional<CloudRequest> /*cloud*/) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands

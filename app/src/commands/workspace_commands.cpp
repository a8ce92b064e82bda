// Command bodies: choosing, opening and remembering workspaces (the pattern is in command_bodies.hpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <chrono>

#include "command_runtime.hpp"
#include "commands/command_bodies.hpp"
#include "commands/spell_host.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/config_file.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_location.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace vusk::commands {

namespace fs = std::filesystem;

namespace {

// Documents, else the home folder, as the shell's per-user folders give them.
std::expected<fs::path, std::string> default_path(const CommandContext& ctx) {
  fs::path base = ctx.handle().documents_dir();
  if (base.empty()) base = ctx.handle().home_dir();
  if (base.empty()) return std::unexpected(std::string("Não foi possível localizar a pasta de documentos."));
  return default_workspace_path(base);
}

std::expected<fs::path, std::string> authorize(const CommandContext& ctx, const std::string& path) {
  WorkspaceCandidates known;
  auto base = default_path(ctx);
  if (!base) return std::unexpected(base.error());
  known.default_path = std::move(*base);
  auto config = read_app_config(ctx.handle().app_config_dir());
  if (!config) return std::unexpected(config.error());
  known.config_text = std::move(*config);
  {
    auto picked = ctx.app_state().picked_workspace.lock();
    if (!picked) return std::unexpected(std::string(kPoisonedLock));
    known.picked = **picked;
  }
  return authorize_workspace(path, known);
}

// A workspace the page cannot write fails only after the switch, leaving the page on another folder and this
// one among the recent ones: it is refused before, and the open workspace stays. A folder not made yet (the
// default one) is judged when ws_open makes it.
std::optional<std::string> unwritable_folder(const fs::path& folder) {
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || errno == ENOENT)
    return std::nullopt;
  return "Não é possível gravar nesta pasta: " + system_error_text(errno);
}

// The spell engine's reload for the opened folder.
std::expected<void, std::string> start_spell_reload_for(const CommandContext& ctx, const fs::path& root) {
  return spell::start_spell_reload(ctx.spell_runtime(), spell_host(ctx.handle()), root);
}

}  // namespace

Answer default_workspace(const CommandContext& ctx) {
  auto path = default_path(ctx);
  if (!path) return error_answer(path.error());
  return json_answer(display_path(*path));
}

Answer ws_open(const CommandContext& ctx, std::string path) {
  auto authorized = authorize(ctx, path);
  if (!authorized) return error_answer(authorized.error());
  auto root = create_workspace_dir(*authorized);
  if (!root) return error_answer(fmt_workspace_error(root.error()));
  auto held = hold_workspace_root(*root);
  if (!held) return error_answer(fmt_workspace_error(held.error()));
  {
    auto current = ctx.app_state().workspace_root.lock();
    if (!current) return error_answer(kStateLocked);
    **current = *root;
  }
  if (auto hold = ctx.app_state().held_root.lock()) **hold = std::move(*held);
  // Temporary files of writes cut off by a crash, an hour old or more, go in the background.
  asio::post(CommandRuntime::shared().blocking_pool(), [root = *root] {
    try {
      (void)sweep_orphan_temp_files(root, std::chrono::hours(1));
    } catch (...) {
      // Only tidying: a failure leaves the files for the next opening.
    }
  });
  // The folder is open from here on; a reload that cannot start shows in the spell status instead of
  // making the page believe the switch failed.
  (void)start_spell_reload_for(ctx, *root);
  return json_answer(nlohmann::ordered_json{{"root", display_path(*root)}, {"name", workspace_name(*root)}});
}

Answer config_read(const CommandContext& ctx) {
  return answer_of(read_app_config(ctx.handle().app_config_dir()));
}

Answer remember_workspace(const CommandContext& ctx, std::string path) {
  auto authorized = authorize(ctx, path);
  if (!authorized) return error_answer(authorized.error());
  if (auto refused = unwritable_folder(*authorized)) return error_answer(*refused);
  const fs::path config_dir = ctx.handle().app_config_dir();
  auto lock = config_lock();
  if (!lock) return error_answer(lock.error());
  auto previous = read_config_md(config_dir);
  if (!previous) return error_answer(previous.error());
  return answer_of(
      write_config_md(config_dir, remember_workspace_text(*previous, display_path(*authorized))));
}

Task choose_workspace(const CommandContext& ctx, std::optional<std::string> name) {
  std::string title = "Escolha a pasta do workspace";
  std::optional<fs::path> open_root;
  if (name) {
    if (!is_valid_workspace_name(*name))
      co_return error_answer("Use um nome de pasta válido para o workspace.");
    auto root = current_workspace_root(ctx.app_state());
    if (!root) co_return error_answer(root.error());
    open_root = std::move(*root);
    title = "Escolha a pasta onde o novo workspace será criado";
  }
  AppHandle* handle = &ctx.handle();  // lives for the whole process
  auto job = [handle, window = ctx.window(), title, name,
              open_root]() -> std::expected<std::optional<fs::path>, std::string> {
    auto chosen = handle->pick_folder(window, title);
    if (!chosen) return std::optional<fs::path>{};
    auto canonical = canonical_folder(*chosen);
    if (!canonical) return std::unexpected(canonical.error());
    if (!name) {
      if (auto refused = unwritable_folder(*canonical)) return std::unexpected(std::move(*refused));
      return std::optional<fs::path>{*canonical};
    }
    if (path_is_under(*canonical, *open_root))
      return std::unexpected(std::string("Escolha um local fora do workspace atual."));
    const fs::path created = *canonical / *name;
    if (::mkdir(created.c_str(), 0777) != 0) {
      if (errno == EEXIST)
        return std::unexpected(std::string(
            "Já existe uma pasta ou arquivo com esse nome. Use Abrir pasta para um workspace existente."));
      return std::unexpected(io_error_from_errno(errno).description);
    }
    auto made = canonical_folder(created);
    if (!made) return std::unexpected(made.error());
    return std::optional<fs::path>{*made};
  };
  auto done = co_await run_blocking(std::move(job));
  if (!done) co_return error_answer(done.error());
  if (!*done) co_return error_answer(done->error());
  if (!**done) co_return null_answer();
  {
    auto picked = ctx.app_state().picked_workspace.lock();
    if (!picked) co_return error_answer(kPoisonedLock);
    **picked = ***done;
  }
  co_return json_answer(display_path(***done));
}

}  // namespace vusk::commands

// Command bodies: workspace files (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/file_commands.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk::commands {

namespace {

// The blocking body pattern: copy the root, then `work(root)` on this (blocking pool) thread.
template <class Work>
Answer with_root(const CommandContext& ctx, Work work) {
  // The root path is copied out of the app state here, so `work` runs without holding the root
  // lock and a workspace switch meanwhile does not affect it; a lookup error becomes the answer
  // without calling `work`.
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  return answer_of(work(*root));
}

// The two short commands keep the root lock while they do their file work on the main thread.
template <class Work>
Answer under_root_lock(const CommandContext& ctx, Work work) {
  // Unlike `with_root`, this guard stays alive until `work` returns, so the root cannot be
  // replaced while the file work runs.
  auto root = ctx.app_state().workspace_root.lock();
  // A poisoned lock (an earlier holder threw while holding it) answers `kStateLocked`; a lock
  // holding no path answers `kNoWorkspaceOpen`, and `work` runs in neither case.
  if (!root) return error_answer(kStateLocked);
  if (!root.value()->has_value()) return error_answer(kNoWorkspaceOpen);
  return answer_of(work(**root.value()));
}

using Root = std::filesystem::path;

}  // namespace

Answer fs_mkdir(const CommandContext& ctx, std::string path) {
  // Capturing `path` by reference holds because `under_root_lock` calls the lambda before this
  // function returns.
  return under_root_lock(ctx, [&](const Root& root) { return fs_mkdir_blocking(root, path); });
}

Answer fs_append_text(const CommandContext& ctx, std::string path, std::string content) {
  return under_root_lock(ctx, [&](const Root& root) { return fs_append_text_blocking(root, path, content); });
}

Answer fs_read_text(const CommandContext& ctx, std::string path) {
  return with_root(ctx, [path](const Root& root) { return read_workspace_text(root, path); });
}

Answer fs_write_text(const CommandContext& ctx, std::string path, std::string content,
                   std::optional<std::string> previous) {
  // `content` and `previous` are moved into the lambda while `path` is copied; `previous` goes to
  // the blocking write unchanged, empty or not.
  return with_root(ctx,
                   [path, content = std::move(content), previous = std::move(previous)](const Root& root) {
                     return fs_write_text_blocking(root, path, content, previous);
                   });
}

Answer fs_read_b64(const CommandContext& ctx, std::string path) {
  return with_root(ctx, [path](const Root& root) { return fs_read_b64_blocking(root, path); });
}

Answer fs_write_b64(const CommandContext& ctx, std::string path, std::string data) {
  return with_root(ctx, [path, data = std::move(data)](const Root& root) {
    return fs_write_b64_blocking(root, path, data);
  });
}

Answer fs_list(const CommandContext& ctx, std::string path) {
  return with_root(ctx, [path](const Root& root) { return list_workspace_dir(root, path); });
}

Answer fs_stat(const CommandContext& ctx, std::string path) {
  return with_root(ctx, [path](const Root& root) -> WorkspaceResult<nlohmann::ordered_json> {
    // The result has three cases: an error, an empty optional or the entry's details.
    auto st = stat_workspace_path(root, path);
    if (!st) return std::unexpected(st.error());
    // An empty optional is not an error: it is answered as a JSON null.
    if (!*st) return nlohmann::ordered_json(nullptr);
    // Otherwise the details are converted to ordered JSON as the answer.
    return nlohmann::ordered_json(**st);
  });
}

Answer workspace_storage(const CommandContext& ctx) {
  return with_root(ctx, [](const Root& root) { return workspace_storage_blocking(root); });
}

Answer write_tab_session(const CommandContext& ctx, std::string content) {
  return with_root(ctx, [content = std::move(content)](const Root& root) {
    // The session text always goes to the fixed name `.vusk-session.json` under the root, whatever
    // the page sends.
    return write_workspace_text(root, ".vusk-session.json", content);
  });
}

Answer fs_trash(const CommandContext& ctx, std::string path) {
  return with_root(ctx, [path](const Root& root) { return fs_trash_blocking(root, path); });
}

Answer fs_purge_trash(const CommandContext& ctx, std::string path) {
  return with_root(ctx, [path](const Root& root) { return fs_purge_trash_blocking(root, path); });
}

Answer fs_remove_file(const CommandContext& ctx, std::string path) {
  return with_root(ctx, [path](const Root& root) { return fs_remove_file_blocking(root, path); });
}

Answer fs_rename(const CommandContext& ctx, std::string from, std::string to) {
  // Both names are copied into the lambda, and each is resolved against the same copied root.
  return with_root(ctx, [from, to](const Root& root) { return fs_rename_blocking(root, from, to); });
}

Answer fs_copy_file(const CommandContext& ctx, std::string from, std::string to) {
  return with_root(ctx, [from, to](const Root& root) { return fs_copy_file_blocking(root, from, to); });
}

}  // namespace vusk::commands

#pragma once
// Every command's body, grouped by the file that holds it. The router has already read the arguments (in
// the table's order, typed, with the argument-error sentences), so a body starts with valid values.
//
// How to fill a body:
// - sync bodies run on the main thread and return the Answer; blocking bodies (the table's `blocking` rows:
//   all their work is disk work) run whole on the blocking pool and return it; async bodies are coroutines on
//   the command runtime and co_return it.
// - Take what you need from `ctx`: app_state(), spell_runtime(), handle(), window(), header("x-vusk-…").
// - Copy the root with current_workspace_root(ctx.app_state()), then co_await run_blocking([=] { … }) with
//   a lambda that owns copies of everything it uses (never references to ctx or the arguments). Name the
//   lambda before the co_await: GCC 12 destroys a temporary inside a co_await expression twice.
// - Answer with answer_of(expected), json_answer(value), null_answer() or error_answer(sentence). A thrown
//   exception becomes a failed task, but errors are values: return them.
// The signatures are fixed by the command table; change only the body in your file.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command_context.hpp"
#include "command_runtime.hpp"
#include "commands/command_records.hpp"

namespace vusk::commands {

using Strings = std::vector<std::string>;
using RawBody = std::span<const std::uint8_t>;
using Task = asio::awaitable<Answer>;

// fs_commands.cpp: workspace files
Answer fs_mkdir(const CommandContext& ctx, std::string path);
Answer fs_append_text(const CommandContext& ctx, std::string path, std::string content);
Answer fs_read_text(const CommandContext& ctx, std::string path);
Answer fs_write_text(const CommandContext& ctx, std::string path, std::string content,
                   std::optional<std::string> previous);
Answer fs_read_b64(const CommandContext& ctx, std::string path);
Answer fs_write_b64(const CommandContext& ctx, std::string path, std::string data);
Answer fs_list(const CommandContext& ctx, std::string path);
Answer fs_stat(const CommandContext& ctx, std::string path);
Answer workspace_storage(const CommandContext& ctx);
Answer write_tab_session(const CommandContext& ctx, std::string content);
Answer fs_trash(const CommandContext& ctx, std::string path);
Answer fs_purge_trash(const CommandContext& ctx, std::string path);
Answer fs_remove_file(const CommandContext& ctx, std::string path);
Answer fs_rename(const CommandContext& ctx, std::string from, std::string to);
Answer fs_copy_file(const CommandContext& ctx, std::string from, std::string to);

// workspace_commands.cpp: choosing, opening and remembering workspaces
Answer ws_open(const CommandContext& ctx, std::string path);
Answer default_workspace(const CommandContext& ctx);
Answer config_read(const CommandContext& ctx);
Answer remember_workspace(const CommandContext& ctx, std::string path);
Task choose_workspace(const CommandContext& ctx, std::optional<std::string> name);

// mcp_commands.cpp: agent access
Answer mcp_configuration(const CommandContext& ctx);
Task mcp_workspace_access(const CommandContext& ctx);
Task set_mcp_workspace_access(const CommandContext& ctx, bool allowed);
Task mcp_activity(const CommandContext& ctx, std::optional<std::string> previous);

// media_commands.cpp: the media store
Answer list_media(const CommandContext& ctx);
Answer fs_read_image(const CommandContext& ctx, std::string path);
Answer read_audio(const CommandContext& ctx, std::string reference);
Answer media_poster(const CommandContext& ctx, std::string path);
Answer put_media(const CommandContext& ctx, RawBody body);
Task collect_media(const CommandContext& ctx, Strings candidates, Strings retained);

// export_commands.cpp: page export, clipboard, screen colour
Task save_page_zip(const CommandContext& ctx, std::string name, std::vector<ExportEntry> entries);
Task save_page_image(const CommandContext& ctx, RawBody body);
Task copy_image_to_clipboard(const CommandContext& ctx, RawBody body);
Task sample_canvas_color(const CommandContext& ctx);

// activity_commands.cpp: alarms
Task wait_activity(const CommandContext& ctx, std::uint32_t delay);
Task signal_activity(const CommandContext& ctx, bool audible);

// search_commands.cpp: block search and page links
Task fs_search(const CommandContext& ctx, std::string query, std::uint64_t limit,
               std::optional<SearchOptions> options);
Task fs_link_sources(const CommandContext& ctx);

// graph_commands.cpp: the workspace graph
Task workspace_graph(const CommandContext& ctx, Strings current, GraphOptions options);

// bookmark_commands.cpp: bookmark previews
Task bookmark_fetch(const CommandContext& ctx, std::string url, std::optional<bool> icon_only);

// spell_ipc.cpp: spell checking
Answer spell_status(const CommandContext& ctx);
Task spell_check_words(const CommandContext& ctx, Strings words);
Task spell_suggest(const CommandContext& ctx, std::string word, std::optional<std::uint64_t> limit);
Task spell_add_personal(const CommandContext& ctx, std::string word);
Task spell_set_active(const CommandContext& ctx, Strings ids);
Task spell_install(const CommandContext& ctx, std::string id);
Task spell_remove(const CommandContext& ctx, std::string id);
Task spell_installed(const CommandContext& ctx);
Task spell_catalog(const CommandContext& ctx);

// backup_ipc.cpp: backup and restore
Answer backup_settings(const CommandContext& ctx);
Answer backup_remove_destination(const CommandContext& ctx, std::string path);
Task backup_add_destination(const CommandContext& ctx);
Task backup_run(const CommandContext& ctx, bool local, std::optional<CloudRequest> cloud);
Task backup_restore(const CommandContext& ctx, std::optional<CloudRequest> cloud);

}  // namespace vusk::commands

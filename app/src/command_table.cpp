/*
 * Builds the table that maps each command name to how it runs, and wraps each body so that its
 * arguments are read before it is called. sync and blocking make a row holding a plain function
 * that returns an answer and differ only in the mode they store. async makes a row whose runner
 * returns a coroutine. Every runner reads its readers in order and answers with the first
 * failure's sentence without calling the body; otherwise it moves the read values into the body by
 * position.
 */
#include "command_table.hpp"

#include <tuple>
#include <utility>
#include <vector>

#include "command_args.hpp"
#include "commands/command_bodies.hpp"

namespace vusk {

namespace {

// Reads every argument in order into `values`; false with the first failure's sentence in `error`.
template <class... R>
bool read_arguments(const CommandContext& ctx, const std::tuple<R...>& readers,
                    std::tuple<std::optional<typename R::value_type>...>& values, std::string& error) {
  // An immediately invoked template lambda expands the index pack, and the fold over &&
  // short-circuits. When the "from" reader of fs_rename fails, the "to" reader is never run and
  // error holds only the "from" sentence.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      auto value = std::get<I>(readers).read(ctx.call(), ctx.name());
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      // The values are optionals so that argument types need no default constructor; each one is
      // engaged only after its reader succeeds.
      std::get<I>(values).emplace(std::move(*value));
      return true;
    }() && ...);
  }(std::index_sequence_for<R...>{});
}

template <class... R>
CommandRow plain(CommandMode mode, std::string_view name,
                 Answer (*body)(const CommandContext&, typename R::value_type...), R... readers) {
  // The runner captures the body pointer and its own copy of the readers, so the row owns
  // everything it needs.
  auto run = [body, readers = std::tuple<R...>(readers...)](const CommandContext& ctx) -> Answer {
    std::tuple<std::optional<typename R::value_type>...> values;
    std::string error;
    if (!read_arguments(ctx, readers, values, error)) return error_answer(std::move(error));
    // Every optional is engaged here, because read_arguments returns true only after emplacing
    // each value.
    return std::apply([&](auto&... v) { return body(ctx, std::move(*v)...); }, values);
  };
  // The fourth slot, the coroutine runner, is left empty for these rows; async rows do the reverse
  // and leave this runner empty.
  return {name, mode, std::move(run), {}};
}

template <class... R>
CommandRow sync(std::string_view name, Answer (*body)(const CommandContext&, typename R::value_type...),
                R... readers) {
  return plain(CommandMode::Sync, name, body, readers...);
}

template <class... R>
CommandRow blocking(std::string_view name, Answer (*body)(const CommandContext&, typename R::value_type...),
                    R... readers) {
  // The stored mode is the only difference from sync.
  return plain(CommandMode::Blocking, name, body, readers...);
}

// A coroutine of its own (not a capturing lambda), so that its frame owns copies of the body and readers.
template <class... R>
asio::awaitable<Answer> run_async_row(const CommandContext& ctx,
                                      asio::awaitable<Answer> (*body)(const CommandContext&,
                                                                      typename R::value_type...),
                                      std::tuple<R...> readers) {
  std::tuple<std::optional<typename R::value_type>...> values;
  std::string error;
  // A reader failure answers through co_return before the body's coroutine is ever created.
  if (!read_arguments(ctx, readers, values, error)) co_return error_answer(std::move(error));
  // ctx is a reference; it stays valid because the task owns the context for as long as the body
  // runs, so the body coroutine can be awaited within this frame.
  co_return co_await std::apply([&](auto&... v) { return body(ctx, std::move(*v)...); }, values);
}

template <class... R>
CommandRow async(std::string_view name,
                 asio::awaitable<Answer> (*body)(const CommandContext&, typename R::value_type...),
                 R... readers) {
  auto run = [body, readers = std::tuple<R...>(readers...)](const CommandContext& ctx) {
    // The readers tuple is passed by value, so each coroutine frame gets its own copy, apart from
    // the one the lambda holds.
    return run_async_row<R...>(ctx, body, readers);
  };
  return {name, CommandMode::Async, {}, std::move(run)};
}

using namespace commands;

// These sentences are the answers a RawBody reader gives when a byte command arrives with a JSON
// payload. put_media uses the file sentence; save_page_image and copy_image_to_clipboard use the
// image one.
constexpr const char* kFileAsBytes = "O arquivo precisa ser enviado em binário.";
constexpr const char* kImageAsBytes = "A imagem precisa ser enviada em binário.";

// find_command returns the first row whose name matches, so a name listed twice would be reached
// only at its first row.
std::vector<CommandRow> make_table() {
  return {
      sync("ws_open", ws_open, arg::String{"path"}),
      sync("default_workspace", default_workspace),
      sync("config_read", config_read),
      sync("remember_workspace", remember_workspace, arg::String{"path"}),
      sync("fs_mkdir", fs_mkdir, arg::String{"path"}),
      sync("fs_append_text", fs_append_text, arg::String{"path"}, arg::String{"content"}),
      sync("mcp_configuration", mcp_configuration),
      sync("list_media", list_media),
      sync("spell_status", spell_status),
      sync("backup_settings", backup_settings),
      sync("backup_remove_destination", backup_remove_destination, arg::String{"path"}),

      blocking("fs_read_text", fs_read_text, arg::String{"path"}),
      blocking("fs_write_text", fs_write_text, arg::String{"path"}, arg::String{"content"},
            arg::OptionalString{"previous"}),
      blocking("fs_read_b64", fs_read_b64, arg::String{"path"}),
      blocking("fs_write_b64", fs_write_b64, arg::String{"path"}, arg::String{"data"}),
      blocking("fs_list", fs_list, arg::String{"path"}),
      blocking("fs_stat", fs_stat, arg::String{"path"}),
      blocking("workspace_storage", workspace_storage),
      blocking("write_tab_session", write_tab_session, arg::String{"content"}),
      blocking("fs_trash", fs_trash, arg::String{"path"}),
      blocking("fs_purge_trash", fs_purge_trash, arg::String{"path"}),
      blocking("fs_remove_file", fs_remove_file, arg::String{"path"}),
      blocking("fs_rename", fs_rename, arg::String{"from"}, arg::String{"to"}),
      blocking("fs_copy_file", fs_copy_file, arg::String{"from"}, arg::String{"to"}),
      async("choose_workspace", choose_workspace, arg::OptionalString{"name"}),
      async("mcp_workspace_access", mcp_workspace_access),
      async("set_mcp_workspace_access", set_mcp_workspace_access, arg::Boolean{"allowed"}),
      async("mcp_activity", mcp_activity, arg::OptionalString{"previous"}),
      blocking("fs_read_image", fs_read_image, arg::String{"path"}),
      blocking("read_audio", read_audio, arg::String{"reference"}),
      blocking("media_poster", media_poster, arg::String{"path"}),
      blocking("put_media", put_media, arg::RawBody{kFileAsBytes}),
      async("collect_media", collect_media, arg::StringList{"candidates"}, arg::StringList{"retained"}),
      async("save_page_zip", save_page_zip, arg::String{"name"}, arg::RecordList<ExportEntry>{"entries"}),
      async("save_page_image", save_page_image, arg::RawBody{kImageAsBytes}),
      async("copy_image_to_clipboard", copy_image_to_clipboard, arg::RawBody{kImageAsBytes}),
      async("sample_canvas_color", sample_canvas_color),
      async("wait_activity", wait_activity, arg::Count32{"delay"}),
      async("signal_activity", signal_activity, arg::Boolean{"audible"}),
      async("fs_search", fs_search, arg::String{"query"}, arg::Count{"limit"},
            arg::OptionalRecord<SearchOptions>{"options"}),
      async("fs_link_sources", fs_link_sources),
      async("workspace_graph", workspace_graph, arg::StringList{"current"}, arg::Record<GraphOptions>{"options"}),
      async("bookmark_fetch", bookmark_fetch, arg::String{"url"}, arg::OptionalBoolean{"iconOnly"}),
      async("spell_check_words", spell_check_words, arg::StringList{"words"}),
      async("spell_suggest", spell_suggest, arg::String{"word"}, arg::OptionalCount{"limit"}),
      async("spell_add_personal", spell_add_personal, arg::String{"word"}),
      async("spell_set_active", spell_set_active, arg::StringList{"ids"}),
      async("spell_install", spell_install, arg::String{"id"}),
      async("spell_remove", spell_remove, arg::String{"id"}),
      async("spell_installed", spell_installed),
      async("spell_catalog", spell_catalog),
      async("backup_add_destination", backup_add_destination),
      async("backup_run", backup_run, arg::Boolean{"local"}, arg::OptionalRecord<CloudRequest>{"cloud"}),
      async("backup_restore", backup_restore, arg::OptionalRecord<CloudRequest>{"cloud"}),
  };
}

}  // namespace

std::span<const CommandRow> command_table() {
  // The table is built on the first call; under the language's rule for local statics, concurrent
  // first callers wait for that single initialisation.
  static const std::vector<CommandRow> table = make_table();
  // The span points into the static vector and stays valid for the life of the process.
  return table;
}

const CommandRow* find_command(std::string_view name) {
  for (const auto& row : command_table())
    if (row.name.size() == name.size() && row.name == name) return &row;
  return nullptr;
}

}  // namespace vusk

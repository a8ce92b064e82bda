// Command bodies: the media store (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "vusk/image_cache.hpp"
#include "vusk/media/media_collect.hpp"
#include "vusk/media/media_store.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk::commands {

namespace {

// Each body names its blocking work before awaiting it: GCC 12 destroys a capturing lambda written inside
// the co_await expression twice.

// The blocking work's own error (a thrown exception) or the storage core's, as the page's sentence.
template <class T>
Answer media_answer(std::expected<WorkspaceResult<T>, std::string> outcome) {
  if (!outcome) return error_answer(std::move(outcome.error()));
  if (!*outcome) return error_answer(fmt_workspace_error(outcome->error()));
  if constexpr (std::is_same_v<T, Bytes>) return Answer::of_bytes(std::move(**outcome));
  else return json_answer(std::move(**outcome));
}

// A header counts only when its value is visible ASCII and tabs, as HTTP header text must be.
std::optional<std::string> header_text(const CommandContext& ctx, std::string_view name) {
  const std::string* value = ctx.header(name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  return *value;
}

// From this size a raw answer is sent from the open file: a buffer of its own would cost more to fill (a
// fresh one faults in page by page) than reading the file does.
constexpr std::uint64_t kFileAnswerFrom = 1'048'576;

// The file's bytes as the answer: sent from the file when large, read into memory when small.
template <class Read>
Answer stored_bytes_answer(OpenedFile file, Read read) {
  if (file.st.st_size >= 0 && std::uint64_t(file.st.st_size) >= kFileAnswerFrom) {
    const auto size = std::uint64_t(file.st.st_size);
    return Answer::of_file({std::move(file.fd), size});
  }
  return answer_of(read(file));
}

}  // namespace

Answer list_media(const CommandContext& ctx) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  auto listed = list_stored_media(*root);
  if (!listed) return error_answer(fmt_workspace_error(listed.error()));
  return json_answer(std::move(*listed));
}

// The reads and the store run whole on the blocking pool (blocking rows).

Answer fs_read_image(const CommandContext& ctx, std::string path) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  if (is_jpeg_xl_path(path)) return answer_of(read_display_image(*root, path));
  auto file = open_workspace_file(*root, path);
  if (!file) return error_answer(fmt_workspace_error(file.error()));
  return stored_bytes_answer(std::move(*file), [&](const OpenedFile& f) { return read_opened_bytes(f, path); });
}

Answer read_audio(const CommandContext& ctx, std::string reference) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  auto file = open_stored_audio(*root, reference);
  if (!file) return error_answer(fmt_workspace_error(file.error()));
  return stored_bytes_answer(std::move(*file), [](const OpenedFile& f) { return read_opened_audio(f); });
}

Answer media_poster(const CommandContext& ctx, std::string path) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  return answer_of(read_image_poster(*root, path));
}

Answer put_media(const CommandContext& ctx, RawBody body) {
  const std::string extension = header_text(ctx, "x-vusk-extension").value_or("");
  auto root = current_workspace_root(ctx.app_state());
  if (!root) return error_answer(root.error());
  // The body is hashed and written from the call's own buffer: up to 64 MiB, never copied.
  return answer_of(store_media(*root, body, extension, header_text(ctx, "x-vusk-media-ref")));
}

Task collect_media(const CommandContext& ctx, Strings candidates, Strings retained) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  auto work = [root = *root, candidates = std::move(candidates), retained = std::move(retained)] {
    return vusk::collect_media(root, candidates, retained);
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return media_answer(std::move(outcome));
}

}  // namespace vusk::commands

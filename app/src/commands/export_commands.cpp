// Command bodies: page export, clipboard, screen colour (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "vusk/backup/temp_file.hpp"
#include "vusk/image_codec.hpp"
#include "vusk/page_export.hpp"
#include "vusk/storage/atomic_write.hpp"

namespace vusk::commands {

namespace {

// Shared by both save commands when the chosen path has no folder part.
constexpr const char* kBadDestination = "Destino de exportação inválido.";

// Lowers only ASCII letters, leaving other bytes as they are; for example ".ZIP" becomes ".zip".
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A bare name such as "page.zip" has an empty parent and is refused; "/tmp/page.zip" passes.
bool has_parent_folder(const std::filesystem::path& path) {
  return path.has_filename() && !path.parent_path().empty();
}

using Saved = std::expected<bool, std::string>;

// Unwraps run_blocking's failure, then the work's failure. What remains is true when saved, or
// false when the dialog was cancelled.
Answer saved_answer(std::expected<Saved, std::string> outcome) {
  if (!outcome) return error_answer(std::move(outcome.error()));
  if (!*outcome) return error_answer(std::move(outcome->error()));
  return json_answer(**outcome);
}

}  // namespace

Task save_page_zip(const CommandContext& ctx, std::string name, std::vector<ExportEntry> entries) {
  auto root = current_workspace_root(ctx.app_state());
  if (!root) co_return error_answer(root.error());
  AppHandle* handle = &ctx.handle();  // the shell's handle lives for the whole process
  // The suggested name is derived here, on the coroutine, from the page name; the entries are
  // moved into the job.
  auto work = [handle, window = ctx.window(), root = *root, suggested = suggested_zip_name(name),
               entries = std::move(entries)]() -> Saved {
    auto chosen = handle->pick_save_path(window, "Salvar página com mídias", suggested,
                                         {FileFilter{"Arquivo ZIP", {"zip"}}});
    if (!chosen) return false;
    // The extension check ignores case, so "Page.Zip" is accepted.
    if (ascii_lower(chosen->extension().string()) != ".zip")
      return std::unexpected("Use a extensão .zip no nome do arquivo.");
    if (!has_parent_folder(*chosen)) return std::unexpected(kBadDestination);
    // The callback receives the temporary path and a descriptor; the ZIP writer uses only the
    // path.
    auto saved = save_through_temporary(*chosen, ".vusk-zip-", [&](const std::filesystem::path& temp, int) {
      return write_page_zip(temp, root, entries);
    });
    if (!saved) return std::unexpected(saved.error());
    return true;
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return saved_answer(std::move(outcome));
}

Task save_page_image(const CommandContext& ctx, RawBody body) {
  // The format and size are checked before any copy or dialog; an unknown format or an oversized
  // body fails at once.
  const auto format = image_format_name(body);
  if (!format || body.size() > kMaxSavedImageBytes)
    co_return error_answer("A imagem é inválida ou excede o tamanho permitido.");
  const std::string extension(*format);
  // Only "png" is shown as PNG; every other accepted format is labelled WebP.
  const std::string display = extension == "png" ? "PNG" : "WebP";
  const std::string* header = ctx.header("x-vusk-filename");
  // A missing filename header gives suggested_image_name an empty name.
  const std::string suggested = suggested_image_name(header ? *header : "", extension);
  const std::string* kind = ctx.header("x-vusk-image-kind");
  // The header value "graph" selects the graph title; any other value, or none, gives the page
  // title.
  const std::string title = std::string(kind && *kind == "graph" ? "Salvar grafo" : "Salvar página") + " como " + display;
  AppHandle* handle = &ctx.handle();
  // The body is copied into Bytes because the span refers to the request, which the blocking job
  // must not depend on.
  auto work = [handle, window = ctx.window(), bytes = Bytes(body.begin(), body.end()), extension, display, title,
               suggested]() -> Saved {
    auto chosen = handle->pick_save_path(window, title, suggested, {FileFilter{"Imagem " + display, {extension}}});
    if (!chosen) return false;
    // The extension must match the detected format: a PNG body needs ".png".
    if (ascii_lower(chosen->extension().string()) != "." + extension)
      return std::unexpected("Use a extensão ." + extension + " no nome do arquivo.");
    if (!has_parent_folder(*chosen)) return std::unexpected(kBadDestination);
    auto saved = save_through_temporary(*chosen, ".vusk-image-",
                                        [&](const std::filesystem::path& temp, int fd) -> std::expected<void, std::string> {
                                          // Writes every byte to the temporary's descriptor; a
                                          // failure names the temporary path.
                                          if (auto w = write_all(fd, bytes); !w)
                                            return std::unexpected(w.error().description + ": " + temp.string());
                                          return {};
                                        });
    if (!saved) return std::unexpected(saved.error());
    return true;
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return saved_answer(std::move(outcome));
}

Task copy_image_to_clipboard(const CommandContext& ctx, RawBody body) {
  // The size limit is checked before the body is copied for the blocking job.
  if (body.size() > kMaxClipboardImageBytes) co_return error_answer("A imagem excede o limite da área de transferência.");
  AppHandle* handle = &ctx.handle();
  auto work = [handle, window = ctx.window(), bytes = Bytes(body.begin(), body.end())]() -> std::expected<void, std::string> {
    auto format = image_format_name(bytes);
    if (!format) return std::unexpected("A imagem não está em formato PNG ou WebP.");
    const ImageLimits limits{201'326'592, 8192, 8192, 8192ull * 8192};
    auto info = read_image_info(bytes, limits);
    if (!info) return std::unexpected("imagem inválida ou não suportada: " + info.error().message);
    // Widened to 64 bits before multiplying: 6000×4000 = 24,000,000 passes, while 6000×4001 is
    // refused.
    if (std::uint64_t(info->width) * info->height > 24'000'000)
      return std::unexpected("A imagem excede o limite de 24 megapixels.");
    auto decoded = decode_image(bytes, limits);
    if (!decoded) return std::unexpected("imagem inválida ou não suportada: " + decoded.error().message);
    ClipboardImage image;
    Image rgba = to_rgba(*decoded);
    image.width = rgba.width;
    image.height = rgba.height;
    // A PNG is handed over as is. A WebP is also re-encoded to PNG, and both forms are placed on
    // the clipboard along with the RGBA pixels.
    if (*format == "png") {
      image.png = bytes;
    } else {
      auto png = encode_png(rgba);
      if (!png) return std::unexpected("imagem inválida ou não suportada: " + png.error().message);
      image.png = std::move(*png);
      image.webp = bytes;
    }
    image.rgba = std::move(rgba.pixels);
    // The shell returns a failure sentence, or nothing on success.
    if (auto failed = handle->copy_image_to_clipboard(window, image)) return std::unexpected(*failed);
    return {};
  };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return error_answer(std::move(outcome.error()));
  if (!*outcome) co_return error_answer(std::move(outcome->error()));
  co_return null_answer();
}

// The pixel under the pointer, only while it lies over this program's own active window; null otherwise.
Task sample_canvas_color(const CommandContext& ctx) {
  auto job = [&handle = ctx.handle(), window = ctx.window()] { return handle.sample_screen_colour(window); };
  // The outer layer is the pool's failure; an empty inner value means the pointer was not over the
  // window.
  auto sampled = co_await run_blocking(std::move(job));
  if (!sampled) co_return error_answer(sampled.error());
  if (!*sampled) co_return null_answer();
  co_return json_answer(**sampled);
}

}  // namespace vusk::commands

/*
 * Keeps two kinds of derived PNG files under `.vusk/cache` in the workspace: small posters of
 * images, and PNG copies of JPEG XL files for display. Each request first builds a cache file
 * name, from the content hash already in a stored medium's name or from a SHA-256 of path, size
 * and mtime, and reads that file if it exists. On a miss it decodes the source, writes the PNG
 * atomically and then prunes that cache folder. Pruning deletes the oldest PNGs by mtime until the
 * folder fits `kImageCacheBudget`, sparing the file just written.
 */
#include "vusk/image_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/sha256.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk {

namespace {

constexpr std::string_view kMediaStorePrefix = ".vusk/media/";

// Both `/` and `\` count as separators, so `a\b/c.png` gives `c.png`.
std::string_view last_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The text after the last dot of a file name; none for a name without one or a dot-name like ".png".
std::optional<std::string_view> extension_of(std::string_view name) {
  // For `a.b.png` this gives `png`, and for `name.` it gives an empty extension rather than none.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

// Matches the extension case-insensitively by setting bit 0x20 on each byte, so `photo.JXL` and
// `photo.jxl` both match.
bool is_jpeg_xl_path(std::string_view path) {
  auto ext = extension_of(last_name(path));
  if (!ext || ext->size() != 3) return false;
  return ((*ext)[0] | 0x20) == 'j' && ((*ext)[1] | 0x20) == 'x' && ((*ext)[2] | 0x20) == 'l';
}

// A NUL separates the fields, so path `a1` with size 2 and path `a` with size 12 hash different
// texts. A change of size or mtime gives a new key, so a changed file never gets a stale entry.
// The old entry is left for pruning to remove.
std::string image_cache_key(std::string_view path, std::uint64_t size, std::uint64_t mtime) {
  std::string text(path);
  text.push_back('\0');
  text += std::to_string(size);
  text.push_back('\0');
  text += std::to_string(mtime);
  return sha256_hex(text);
}

// JPEG XL gets no poster. The header is read first to get the target size, which is the source
// fitted into the poster box. Any failure along the way yields no poster rather than an error.
std::optional<std::vector<std::uint8_t>> make_poster(std::span<const std::uint8_t> bytes) {
  auto format = detect_image_format(bytes);
  if (!format || *format == ImageFormat::JpegXl) return std::nullopt;
  auto info = read_image_info(bytes, kPosterDecodeLimits);
  if (!info) return std::nullopt;
  const ImageSize size = fit_into_box(info->width, info->height, kPosterWidth, kPosterHeight);
  // JPEG decodes straight at the smallest scale that still covers the poster.
  auto image = decode_image(bytes, kPosterDecodeLimits, {size.width, size.height});
  if (!image) return std::nullopt;
  auto png = encode_png(resize_image(*image, size.width, size.height));
  if (!png) return std::nullopt;
  return std::move(*png);
}

// Decoder and encoder failures become workspace image errors that carry the codec's own message.
WorkspaceResult<std::vector<std::uint8_t>> convert_jpeg_xl_to_png(std::span<const std::uint8_t> bytes) {
  if (detect_image_format(bytes) != ImageFormat::JpegXl)
    return std::unexpected(WorkspaceError::image("o arquivo não é JPEG XL"));
  auto image = decode_image(bytes, kPosterDecodeLimits);
  if (!image) return std::unexpected(WorkspaceError::image(image.error().message));
  auto png = encode_png(*image);
  if (!png) return std::unexpected(WorkspaceError::image(png.error().message));
  return std::move(*png);
}

// A missing path, a folder, or a file outside the poster size limits gives an empty vector,
// meaning no poster, not an error.
WorkspaceResult<std::vector<std::uint8_t>> read_image_poster(const std::filesystem::path& root,
                                                             std::string_view path) {
  auto there = stat_workspace_path(root, path);
  if (!there) return std::unexpected(there.error());
  std::vector<std::uint8_t> none;
  if (!*there || (*there)->is_dir || (*there)->size < kPosterMinSource || (*there)->size > kPosterMaxSource)
    return none;

  std::string key;
  if (path.starts_with(kMediaStorePrefix)) {
    // A stored medium's name is its content hash: one poster per content, whatever its file times.
    auto rel = workspace_relative(path);
    if (!rel) return std::unexpected(rel.error());
    // The key is the stored file's name without its extension.
    key = std::filesystem::path(*rel).stem().string();
  } else {
    key = image_cache_key(path, (*there)->size, (*there)->mtime);
  }
  const std::string cache_file = ".vusk/cache/posters/v1-" + key + ".png";
  // Any failure to read the cache file is treated as a miss.
  if (auto cached = read_workspace_bytes(root, cache_file)) return std::move(*cached);

  auto source = read_workspace_bytes(root, path);
  if (!source) return std::unexpected(source.error());
  auto poster = make_poster(*source);
  // A source that cannot be decoded is answered empty, and nothing is cached for it.
  if (!poster) return none;
  // Here, unlike in `read_display_image`, a failed write or prune is returned as the error of the
  // whole call.
  if (auto written = write_workspace_file_atomic(root, cache_file, *poster); !written)
    return std::unexpected(written.error());
  if (auto pruned = prune_image_cache(root, cache_file); !pruned) return std::unexpected(pruned.error());
  return std::move(*poster);
}

WorkspaceResult<std::vector<std::uint8_t>> read_display_image(const std::filesystem::path& root,
                                                              std::string_view path) {
  // Files other than JPEG XL are returned byte for byte, with no cache involved.
  if (!is_jpeg_xl_path(path)) return read_workspace_bytes(root, path);
  auto there = stat_workspace_path(root, path);
  if (!there) return std::unexpected(there.error());
  if (!*there) return std::unexpected(WorkspaceError::not_found(std::string(path)));

  const std::string cache_file =
      ".vusk/cache/jpeg-xl/v1-" + image_cache_key(path, (*there)->size, (*there)->mtime) + ".png";
  if (auto cached = read_workspace_bytes(root, cache_file)) return std::move(*cached);
  auto source = read_workspace_bytes(root, path);
  if (!source) return std::unexpected(source.error());
  auto png = convert_jpeg_xl_to_png(*source);
  if (!png) return std::unexpected(png.error());
  // The cache only speeds up the next view: failing to keep the PNG never fails the answer.
  if (png->size() <= kImageCacheBudget && write_workspace_file_atomic(root, cache_file, *png))
    (void)prune_image_cache(root, cache_file);
  // A PNG larger than the whole budget is returned but never written to the cache.
  return png;
}

// Only regular `.png` files count toward the total. They are deleted oldest first until the total
// is within budget. Example with a budget of 100: files of 40 (oldest), 50 and 30 (fresh) total
// 120, so deleting the 40 leaves 80 and stops. A failed unlink leaves the total unchanged, so the
// loop moves on to the next file.
WorkspaceResult<void> prune_image_cache(const std::filesystem::path& root, std::string_view cache_file) {
  auto rel = workspace_relative(cache_file);
  if (!rel) return std::unexpected(rel.error());
  const auto cut = rel->rfind('/');
  const std::string folder_path = cut == std::string::npos ? std::string() : rel->substr(0, cut);
  // With no slash, the folder is the workspace root and the whole path is the fresh file's name.
  const std::string fresh = rel->substr(cut == std::string::npos ? 0 : cut + 1);
  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(gate.error());
  auto folder = gate->open_folder(folder_path);
  if (!folder) return std::unexpected(folder.error());
  const int dfd = folder->get();

  struct Entry {
    std::string name;
    std::uint64_t size;
    std::int64_t mtime_ns;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  auto listed = read_folder_entries(dfd, [&](const char* name, unsigned char) {
    if (extension_of(name) != "png") return true;
    struct stat st;
    // `AT_SYMLINK_NOFOLLOW` makes a symbolic link count as a link, so it fails `S_ISREG` and is
    // never counted or deleted.
    if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
    entries.push_back({name, std::uint64_t(st.st_size),
                       std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec});
    total += std::uint64_t(st.st_size);
    return true;
  });
  if (!listed) return std::unexpected(workspace_error_from_errno(listed.error()));
  // The stable sort keeps listing order among files with equal mtimes.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.mtime_ns < b.mtime_ns; });
  for (const Entry& e : entries) {
    if (total <= kImageCacheBudget) break;
    if (e.name == fresh) continue;
    if (::unlinkat(dfd, e.name.c_str(), 0) == 0) total -= e.size;
  }
  return {};
}

}  // namespace vusk

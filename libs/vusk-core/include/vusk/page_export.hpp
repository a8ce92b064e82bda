#pragma once
// Writing a page's export: the page archive (stored entries copied from the workspace or given as text) and
// the saved page picture, each through a temporary sibling of the destination flushed and renamed over it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vusk {

// One file of a page archive: its name and exactly one of the text or a workspace file to copy.
struct PageArchiveEntry {
  std::string name;
  std::optional<std::string> text;
  std::optional<std::string> source;
};

inline constexpr std::uint64_t kMaxSavedImageBytes = 104'857'600;      // 100 MiB
inline constexpr std::uint64_t kMaxClipboardImageBytes = 100'663'296;  // 96 MiB

// The archive name rule: no "\", ":" or NUL, no leading "/", no ".." part, a first part other than ".".
bool is_page_archive_name(std::string_view name);

// Writes the archive into the existing file at `archive`, entries in order; the error is the sentence.
std::expected<void, std::string> write_page_zip(const std::filesystem::path& archive,
                                                const std::filesystem::path& root,
                                                const std::vector<PageArchiveEntry>& entries);

// The dialog's suggested file name: `name` when it is a slug (ASCII letters, digits, "-") of 1 to 100
// characters followed by ".zip", else "pagina.zip".
std::string suggested_zip_name(std::string_view name);

// "png" or "webp" by the bytes' signature (a WebP's RIFF size must match the byte count), else none.
std::optional<std::string_view> image_format_name(std::span<const std::uint8_t> bytes);

// The header's file name when it is a slug of 1 to 100 characters plus "." + format, else "pagina." + format.
std::string suggested_image_name(std::string_view header, std::string_view format);

// Writes `destination` through a temporary sibling named `prefix` + 6 letters and digits: `fill` writes the
// temporary file (its path and descriptor), which is then flushed and renamed over the destination. On any
// failure the temporary file is gone and the destination is as it was; the error is the sentence.
using FillTemporary = std::function<std::expected<void, std::string>(const std::filesystem::path&, int fd)>;
std::expected<void, std::string> save_through_temporary(const std::filesystem::path& destination,
                                                        std::string_view prefix, const FillTemporary& fill);

}  // namespace vusk

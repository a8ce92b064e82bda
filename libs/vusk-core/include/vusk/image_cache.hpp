#pragma once
// Images the web view can show cheaply: still posters of large image files and PNG conversions of JPEG XL,
// each kept in a cache folder under .vusk/cache/ that is trimmed to 48 MiB, oldest files first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/image_codec.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk {

inline constexpr std::uint64_t kImageCacheBudget = 50'331'648;  // 48 MiB per cache folder
inline constexpr std::uint64_t kPosterMinSource = 1'048'576;    // smaller files are shown as they are
inline constexpr std::uint64_t kPosterMaxSource = 67'108'864;
inline constexpr std::uint32_t kPosterWidth = 960;
inline constexpr std::uint32_t kPosterHeight = 640;
// Posters and JPEG XL conversions decode within these: 96 MiB, 8192 a side, 24 Mi pixels.
inline constexpr ImageLimits kPosterDecodeLimits{100'663'296, 8192, 8192, 25'165'824};

// SHA-256 hex of path + NUL + size + NUL + mtime (ms): a changed, moved or rewritten file gets a new key.
std::string image_cache_key(std::string_view path, std::uint64_t size, std::uint64_t mtime);

// A PNG that fits the source into 960 × 640 (enlarging small ones); none for anything that is not a PNG,
// JPEG, WebP or GIF within the decode limits. Never fails.
std::optional<std::vector<std::uint8_t>> make_poster(std::span<const std::uint8_t> bytes);

// The PNG of the whole first frame of a JPEG XL file, or WorkspaceError::Image with the reason.
WorkspaceResult<std::vector<std::uint8_t>> convert_jpeg_xl_to_png(std::span<const std::uint8_t> bytes);

// The poster of a workspace image of 1 to 64 MiB, cached; empty when no poster is made.
WorkspaceResult<std::vector<std::uint8_t>> read_image_poster(const std::filesystem::path& root, std::string_view path);

// Whether a path names a JPEG XL file (".jxl" in any case), which is shown converted, not as stored.
bool is_jpeg_xl_path(std::string_view path);

// The bytes of a workspace image, a JPEG XL file (".jxl" in any case) converted to PNG and cached.
WorkspaceResult<std::vector<std::uint8_t>> read_display_image(const std::filesystem::path& root,
                                                              std::string_view path);

// Trims the folder of a cache file just written to the budget, deleting the oldest other *.png files.
WorkspaceResult<void> prune_image_cache(const std::filesystem::path& root, std::string_view cache_file);

}  // namespace vusk

#pragma once
// Pictures from the web made safe for a card: decoded under fixed limits, scaled, re-encoded, as data URLs.
#include <optional>
#include <string>
#include <string_view>

#include "vusk/image_codec.hpp"

namespace vusk {

// PNG, JPEG, WebP, GIF, BMP and ICO, told apart by their bytes; at most 8192 pixels a side, 16,777,216 pixels
// and 64 MiB decoded, checked on the declared size before any pixel is decoded.
std::optional<Image> decode_site_image(std::string_view bytes);

// "data:image/jpeg;base64,...": the image fitted into 640 × 420, RGB, quality 80.
std::optional<std::string> image_data_url(std::string_view bytes);

// "data:image/svg+xml;base64,..." for real SVG text when `svg` is set, else "data:image/png;base64,..." of
// the raster fitted into 64 × 64.
std::optional<std::string> icon_data_url(std::string_view bytes, bool svg);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);  // standard alphabet, "=" padding optional

}  // namespace vusk

#pragma once
// What the format decoders share inside the image module.
#include <span>

#include "vusk/image_codec.hpp"

namespace vusk::image_parts {

using ByteSpan = std::span<const std::uint8_t>;

// The checks every decoder runs on the declared header, before it allocates a pixel buffer.
// declared_bytes is the decoded buffer at the source's own depth and channel count.
std::optional<ImageError> check_declared(std::uint32_t width, std::uint32_t height, std::uint64_t declared_bytes,
                                         const ImageLimits& limits);

// Each decoder fills width, height and channels; with header_only it stops there and leaves pixels empty.
std::expected<Image, ImageError> decode_png(ByteSpan bytes, const ImageLimits& limits, bool header_only);
std::expected<Image, ImageError> decode_jpeg(ByteSpan bytes, const ImageLimits& limits, bool header_only,
                                             DecodeOptions options);
std::expected<Image, ImageError> decode_webp(ByteSpan bytes, const ImageLimits& limits, bool header_only);
std::expected<Image, ImageError> decode_gif(ByteSpan bytes, const ImageLimits& limits, bool header_only);
std::expected<Image, ImageError> decode_jxl(ByteSpan bytes, const ImageLimits& limits, bool header_only);

}  // namespace vusk::image_parts

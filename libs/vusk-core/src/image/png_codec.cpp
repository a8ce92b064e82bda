// PNG through libpng's simplified interface, which keeps libpng's longjmp error handling inside libpng.
#include <png.h>

#include "codec_parts.hpp"

namespace vusk {
namespace image_parts {

std::expected<Image, ImageError> decode_png(ByteSpan bytes, const ImageLimits& limits, bool header_only) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return std::unexpected(ImageError{png.message});
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const std::uint64_t declared = std::uint64_t{png.width} * png.height * PNG_IMAGE_SAMPLE_CHANNELS(png.format) *
                                 PNG_IMAGE_SAMPLE_COMPONENT_SIZE(png.format);
  Image image{png.width, png.height, static_cast<std::uint8_t>(alpha ? 4 : 3), {}};
  const std::uint64_t out_bytes = std::uint64_t{png.width} * png.height * image.channels;
  if (auto refused = check_declared(png.width, png.height, std::max(declared, out_bytes), limits)) {
    png_image_free(&png);
    return std::unexpected(*refused);
  }
  if (header_only) {
    png_image_free(&png);
    return image;
  }
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  image.pixels.resize(out_bytes);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
    return std::unexpected(ImageError{png.message});
  return image;
}

}  // namespace image_parts

std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // One pass into a buffer of the worst-case size instead of compressing twice to learn the size.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
    return std::unexpected(ImageError{png.message});
  out.resize(size);
  out.shrink_to_fit();
  return out;
}

}  // namespace vusk

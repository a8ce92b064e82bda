// Lossy WebP through libwebp, alpha kept.
#include <webp/encode.h>

#include "vusk/image_codec.hpp"

namespace vusk {

// Checks run before encoding: no zero sides, and no side beyond libwebp's dimension limit, which
// also keeps the int casts below in range.
std::expected<std::vector<std::uint8_t>, ImageError> encode_webp(const Image& image, int quality) {
  if (image.width == 0 || image.height == 0) return std::unexpected(ImageError{"a imagem não tem pixels"});
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
    return std::unexpected(ImageError{"a imagem é grande demais para WebP"});
  // An RGBA copy is made only for 3-channel input; 4-channel input is referenced directly through
  // source.
  const Image rgba = image.channels == 4 ? Image{} : to_rgba(image);
  const Image& source = image.channels == 4 ? image : rgba;
  std::uint8_t* encoded = nullptr;
  const std::size_t size =
      WebPEncodeRGBA(source.pixels.data(), static_cast<int>(source.width), static_cast<int>(source.height),
                     static_cast<int>(source.width * 4), static_cast<float>(quality), &encoded);
  // libwebp reports failure with a size of 0. On success the bytes are copied out and libwebp's
  // buffer is freed with WebPFree.
  if (size == 0 || !encoded) return std::unexpected(ImageError{"falha ao codificar WebP"});
  std::vector<std::uint8_t> out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

}  // namespace vusk

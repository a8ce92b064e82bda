/*
 * Recognises an encoded image by its leading signature bytes and hands it to the matching
 * per-format decoder, either for the header alone or for the full pixels. check_declared is shared
 * by those decoders, so they can refuse oversized images from the declared size before allocating
 * anything. read_image_info and decode_image both go through run_decoder; they differ only in the
 * header_only flag and in passing DecodeOptions. to_rgb and to_rgba convert between the 3- and
 * 4-channel 8-bit layouts that the decoders produce.
 */
#include "vusk/image_codec.hpp"


#include <cstring>
#include <string>

#include "codec_parts.hpp"

namespace vusk {

namespace image_parts {

// Checks run in a fixed order, so the first rule broken gives the message: no pixels, then a side
// over its limit, then the pixel count, then the decoder's own byte estimate. Returns nullopt when
// the image is acceptable.
std::optional<ImageError> check_declared(std::uint32_t width, std::uint32_t height, std::uint64_t declared_bytes,
                                         const ImageLimits& limits) {
  if (width == 0 || height == 0) return ImageError{"a imagem não tem pixels"};
  if (width > limits.max_width || height > limits.max_height)
    return ImageError{std::to_string(width) + " × " + std::to_string(height) + " pixels passa do limite de " +
                      std::to_string(limits.max_width) + " × " + std::to_string(limits.max_height)};
  // The product is formed in 64 bits. For example, 50000 × 50000 is 2.5e9, which would wrap in 32
  // bits and slip under max_pixels.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > limits.max_pixels)
    return ImageError{std::to_string(pixels) + " pixels passa do limite de " + std::to_string(limits.max_pixels) +
                      " pixels"};
  if (declared_bytes > limits.max_alloc_bytes)
    return ImageError{"a imagem decodificada ocuparia " + std::to_string(declared_bytes) +
                      " bytes, acima do limite de " + std::to_string(limits.max_alloc_bytes)};
  return std::nullopt;
}

}  // namespace image_parts

std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> b) {
  // The length test comes first, so a buffer shorter than the signature is rejected without memcmp
  // reading past its end.
  auto starts = [&](std::size_t at, std::string_view sig) {
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
  };
  if (starts(0, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts(0, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (starts(0, "GIF87a") || starts(0, "GIF89a")) return ImageFormat::Gif;
  // The four bytes between "RIFF" and "WEBP" are skipped, so any value there is accepted.
  if (starts(0, "RIFF") && starts(8, "WEBP")) return ImageFormat::WebP;
  // JPEG XL has two accepted signatures. The second literal begins with NUL bytes, so it needs the
  // explicit length 12; built from the bare pointer, the view would stop at the first NUL and be
  // empty.
  if (starts(0, "\xff\x0a") || starts(0, std::string_view("\0\0\0\x0cJXL \r\n\x87\n", 12)))
    return ImageFormat::JpegXl;
  return std::nullopt;
}

namespace {

std::expected<Image, ImageError> run_decoder(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                                             bool header_only, DecodeOptions options) {
  auto format = detect_image_format(bytes);
  if (!format) return std::unexpected(ImageError{"formato de imagem não reconhecido"});
  switch (*format) {
    case ImageFormat::Png: return image_parts::decode_png(bytes, limits, header_only);
    case ImageFormat::Jpeg: return image_parts::decode_jpeg(bytes, limits, header_only, options);
    case ImageFormat::WebP: return image_parts::decode_webp(bytes, limits, header_only);
    case ImageFormat::Gif: return image_parts::decode_gif(bytes, limits, header_only);
    case ImageFormat::JpegXl: return image_parts::decode_jxl(bytes, limits, header_only);
  }
  // This line is only reached if format holds a value outside the enumerators listed in the
  // switch.
  return std::unexpected(ImageError{"formato de imagem não reconhecido"});
}

}  // namespace

std::expected<ImageInfo, ImageError> read_image_info(std::span<const std::uint8_t> bytes,
                                                     const ImageLimits& limits) {
  // Only the header is decoded. The dereference of detect_image_format on the next line cannot be
  // empty, because run_decoder has just recognised the same bytes.
  auto header = run_decoder(bytes, limits, true, {});
  if (!header) return std::unexpected(header.error());
  return ImageInfo{*detect_image_format(bytes), header->width, header->height, header->channels == 4};
}

std::expected<Image, ImageError> decode_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                                              DecodeOptions options) {
  return run_decoder(bytes, limits, false, options);
}

Image to_rgb(const Image& image) {
  // Any image that does not have 3 channels is treated as 4-channel RGBA, and the 4th byte of each
  // pixel is dropped.
  if (image.channels == 3) return image;
  Image out{image.width, image.height, 3, {}};
  const std::size_t n = std::size_t{image.width} * image.height;
  out.pixels.resize(n * 3);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&out.pixels[i * 3], &image.pixels[i * 4], 3);
  return out;
}

Image to_rgba(const Image& image) {
  // Any image that does not have 4 channels is treated as 3-channel RGB, and each pixel gets a
  // fully opaque alpha.
  if (image.channels == 4) return image;
  Image out{image.width, image.height, 4, {}};
  const std::size_t n = std::size_t{image.width} * image.height;
  out.pixels.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(&out.pixels[i * 4], &image.pixels[i * 3], 3);
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

}  // namespace vusk

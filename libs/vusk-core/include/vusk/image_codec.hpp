#pragma once
// Decoding and encoding of raster images with limits checked from the header before any pixel is decoded,
// and an area-averaging scaler. Outside bytes (media, restores, page codes, the web) go through here only.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vusk {

enum class ImageFormat { Png, Jpeg, WebP, Gif, JpegXl };

// The format named by the content's signature, whatever the file name says.
std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> bytes);

struct ImageLimits {
  std::uint64_t max_alloc_bytes;  // the decoded buffer at the depth and channel count the source declares
  std::uint32_t max_width;
  std::uint32_t max_height;
  std::uint64_t max_pixels;
};

// 8-bit samples, rows packed top to bottom; 3 channels (RGB) or 4 (RGBA, not premultiplied).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 4;
  std::vector<std::uint8_t> pixels;
};

struct ImageError {
  std::string message;  // shown to the user after "imagem inválida ou não suportada: "
};

struct ImageInfo {
  ImageFormat format;
  std::uint32_t width;
  std::uint32_t height;
  bool has_alpha;
};

// The declared dimensions, read from the header only; fails when they break the limits.
std::expected<ImageInfo, ImageError> read_image_info(std::span<const std::uint8_t> bytes,
                                                     const ImageLimits& limits);

// Decodes the whole image, or the first frame of an animation (GIF, WebP, JPEG XL). With a box given, a
// decoder that can shrink cheaply while decoding (JPEG) stops at the smallest size still covering the box.
struct DecodeOptions {
  std::uint32_t cover_width = 0;
  std::uint32_t cover_height = 0;
};
std::expected<Image, ImageError> decode_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                                              DecodeOptions options = {});

struct ImageSize {
  std::uint32_t width;
  std::uint32_t height;
};
// Fits width × height into the box keeping the aspect ratio; small images are enlarged to touch the box.
ImageSize fit_into_box(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                       std::uint32_t box_height);

// Area-averaging resample (each output pixel is the coverage-weighted mean of the source area it spans,
// colours weighted by alpha); enlarging repeats source pixels, blending only at their shared edges.
Image resize_image(const Image& source, std::uint32_t width, std::uint32_t height);

Image to_rgb(const Image& image);  // drops alpha, without compositing
Image to_rgba(const Image& image);

std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const Image& image);
// Lossy WebP, alpha kept; quality 0 to 100.
std::expected<std::vector<std::uint8_t>, ImageError> encode_webp(const Image& image, int quality);
// Baseline JPEG with a JFIF header; quality 1 to 100. Alpha is dropped.
std::expected<std::vector<std::uint8_t>, ImageError> encode_jpeg(const Image& image, int quality);

}  // namespace vusk

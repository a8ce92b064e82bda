// PNG through libpng: decoding by its simplified interface, which keeps libpng's longjmp error handling
// inside libpng; encoding by the full one, for the choice of compression level.
#include <png.h>

#include <string>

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

namespace {

// The encoder writes into a buffer reserved up front for the worst case, so libpng's callback never
// allocates (nothing may throw through libpng's C frames); running out is a libpng error like any other.
struct PngSink {
  std::vector<std::uint8_t>* out;
};

void png_sink_write(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink->out->capacity() - sink->out->size() < size) png_error(png, "saída PNG maior que o previsto");
  sink->out->insert(sink->out->end(), data, data + size);
}

void png_sink_flush(png_structp) {}

void png_quiet(png_structp, png_const_charp) {}

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}

bool run_png_write(const Image& image, std::vector<std::uint8_t>& out, std::string& message) {
  PngSink sink{&out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_fail, png_quiet);
  if (!png) {
    message = "não foi possível iniciar o codificador PNG";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (!info) png_error(png, "não foi possível iniciar o codificador PNG");
  png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, image.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Adaptive filters with zlib level 3: on photographs a tenth larger than level 6 and several times faster,
  // which is what a poster or a JPEG XL conversion waited for by the page needs.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{image.width} * image.channels;
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + stride * y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const Image& image) {
  if (image.width == 0 || image.height == 0) return std::unexpected(ImageError{"a imagem não tem pixels"});
  const std::size_t raw = (std::size_t{image.width} * image.channels + 1) * image.height;
  std::vector<std::uint8_t> out;
  out.reserve(raw + raw / 64 + 65536);  // stored deflate blocks at worst, plus headers
  std::string message;
  if (!run_png_write(image, out, message)) return std::unexpected(ImageError{message});
  out.shrink_to_fit();
  return out;
}

}  // namespace vusk

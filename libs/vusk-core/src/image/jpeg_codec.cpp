// JPEG through libjpeg-turbo. libjpeg reports errors by longjmp: the functions holding setjmp keep only
// trivially destructible locals and C++ containers declared before the jump point.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <jpeglib.h>

#include "codec_parts.hpp"

namespace vusk {
namespace {

// pub must stay the first member, because jpeg_fail casts libjpeg's err pointer back to
// JpegErrors.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error exit, which would end the process. It keeps the formatted
// message and jumps back to the setjmp in the running function.
[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Drops libjpeg's warnings and trace messages instead of printing them.
void jpeg_quiet(j_common_ptr, int) {}

// The smallest of libjpeg's n/8 decode scales whose output still covers the box.
unsigned scale_covering(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h) {
  for (unsigned n = 1; n < 8; ++n) {
    // Sides are rounded up, as libjpeg does for scaled output. For example, 4000×3000 covering
    // 500×500: n=1 gives 500×375, which is too short, and n=2 gives 1000×750, so 2/8 is chosen.
    const std::uint64_t sw = (std::uint64_t{w} * n + 7) / 8, sh = (std::uint64_t{h} * n + 7) / 8;
    if (sw >= box_w && sh >= box_h) return n;
  }
  return 8;
}

// Returns false with error filled on failure. The vectors are owned by the caller, so nothing here
// needs a destructor when a longjmp lands at the setjmp.
bool run_decompress(image_parts::ByteSpan bytes, const ImageLimits& limits, bool header_only, DecodeOptions options,
                    Image& image, std::vector<std::uint8_t>& cmyk_row, ImageError& error) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpeg_fail;
  errors.pub.emit_message = jpeg_quiet;
  // Every later libjpeg error resumes here, so the decompressor is destroyed and the message is
  // copied out.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    error.message = errors.message;
    return false;
  }
  jpeg_create_decompress(&info);
  // Caps libjpeg's own working memory at the same limit applied to the output image.
  info.mem->max_memory_to_use = static_cast<long>(limits.max_alloc_bytes);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The output is always 3 channels, while CMYK sources carry 4 components, so the larger count is
  // used for the estimate.
  const std::uint64_t declared =
      std::uint64_t{info.image_width} * info.image_height * std::max(3, info.num_components);
  if (auto refused = image_parts::check_declared(info.image_width, info.image_height, declared, limits)) {
    jpeg_destroy_decompress(&info);
    error = *refused;
    return false;
  }
  image.width = info.image_width;
  image.height = info.image_height;
  image.channels = 3;
  // In header-only mode the reported size is the full, unscaled size with 3 channels.
  if (header_only) {
    jpeg_destroy_decompress(&info);
    return true;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // Scaling is requested only when both cover sides are non-zero; otherwise the image decodes at
  // full size.
  if (options.cover_width && options.cover_height) {
    info.scale_num = scale_covering(info.image_width, info.image_height, options.cover_width, options.cover_height);
    info.scale_denom = 8;
  }
  jpeg_start_decompress(&info);
  // These are the scaled output dimensions, which may be smaller than the header's.
  image.width = info.output_width;
  image.height = info.output_height;
  const std::size_t stride = std::size_t{image.width} * 3;
  try {
    // Allocation failure is caught here so that no exception travels through libjpeg frames.
    image.pixels.resize(stride * image.height);
    if (cmyk) cmyk_row.resize(std::size_t{image.width} * 4);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&info);
    error.message = "memória insuficiente";
    return false;
  }
  // Photoshop writes inverted CMYK and marks it with its Adobe segment.
  const bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    std::uint8_t* row = image.pixels.data() + stride * info.output_scanline;
    // CMYK scanlines go to the scratch row and are converted into the RGB row below; RGB scanlines
    // are written in place.
    JSAMPROW target = cmyk ? cmyk_row.data() : row;
    jpeg_read_scanlines(&info, &target, 1);
    if (!cmyk) continue;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      unsigned c = cmyk_row[x * 4], m = cmyk_row[x * 4 + 1], y = cmyk_row[x * 4 + 2], k = cmyk_row[x * 4 + 3];
      // The arithmetic below expects Adobe-style values, so plain CMYK is flipped first. For
      // example, with Adobe values c=255 and k=128, red is 255*128/255 = 128.
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      row[x * 3] = static_cast<std::uint8_t>(c * k / 255);
      row[x * 3 + 1] = static_cast<std::uint8_t>(m * k / 255);
      row[x * 3 + 2] = static_cast<std::uint8_t>(y * k / 255);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Mirrors run_decompress: on failure the setjmp branch frees the compressor and the memory buffer
// libjpeg may have allocated.
bool run_compress(const Image& image, int quality, std::vector<std::uint8_t>& rgb_row, std::vector<std::uint8_t>& out,
                  ImageError& error) {
  jpeg_compress_struct info;
  JpegErrors errors;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpeg_fail;
  errors.pub.emit_message = jpeg_quiet;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    error.message = errors.message;
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates and grows buffer itself; after finishing, it is copied into out and freed
  // with std::free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{image.width} * image.channels;
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* src = image.pixels.data() + stride * info.next_scanline;
    JSAMPROW row;
    // RGB rows are passed directly. RGBA rows are stripped of alpha into rgb_row, which
    // encode_jpeg sized for that case.
    if (image.channels == 3) {
      row = const_cast<JSAMPROW>(src);
    } else {
      for (std::uint32_t x = 0; x < image.width; ++x)
        for (int c = 0; c < 3; ++c) rgb_row[x * 3 + c] = src[x * 4 + c];
      row = rgb_row.data();
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

}  // namespace

namespace image_parts {

std::expected<Image, ImageError> decode_jpeg(ByteSpan bytes, const ImageLimits& limits, bool header_only,
                                             DecodeOptions options) {
  Image image;
  std::vector<std::uint8_t> cmyk_row;
  ImageError error;
  if (!run_decompress(bytes, limits, header_only, options, image, cmyk_row, error)) return std::unexpected(error);
  return image;
}

}  // namespace image_parts

std::expected<std::vector<std::uint8_t>, ImageError> encode_jpeg(const Image& image, int quality) {
  if (image.width == 0 || image.height == 0) return std::unexpected(ImageError{"a imagem não tem pixels"});
  // The scratch row is only needed when alpha must be dropped.
  std::vector<std::uint8_t> rgb_row(image.channels == 4 ? std::size_t{image.width} * 3 : 0);
  std::vector<std::uint8_t> out;
  ImageError error;
  // Quality is clamped to 1–100 before it reaches libjpeg.
  if (!run_compress(image, std::clamp(quality, 1, 100), rgb_row, out, error)) return std::unexpected(error);
  return out;
}

}  // namespace vusk

// libFuzzer target for the image decoders behind posters and JPEG XL display: any bytes must decode or fail
// without a crash, inside the poster limits. Built and run by tests/fuzz/fuzz-images (not by ctest).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vusk/image_cache.hpp"
#include "vusk/image_codec.hpp"

// GCC also traces floating-point comparisons, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto poster = vusk::make_poster(bytes)) {
    if (vusk::detect_image_format(*poster) != vusk::ImageFormat::Png) std::abort();
  }
  if (auto png = vusk::convert_jpeg_xl_to_png(bytes)) {
    if (vusk::detect_image_format(*png) != vusk::ImageFormat::Png) std::abort();
  }
  if (auto image = vusk::decode_image(bytes, vusk::kPosterDecodeLimits)) {
    const std::uint64_t expected = std::uint64_t{image->width} * image->height * image->channels;
    if (image->pixels.size() != expected || image->width > 8192 || image->height > 8192) std::abort();
  }
  return 0;
}

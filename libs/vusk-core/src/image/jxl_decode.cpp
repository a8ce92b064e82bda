// JPEG XL through libjxl's decoder: the basic information is checked against the limits before the decoder
// is given an output buffer, so a tiny file declaring a huge canvas never allocates it.
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/resizable_parallel_runner.h>
#include <jxl/resizable_parallel_runner_cxx.h>

#include <algorithm>

#include "codec_parts.hpp"

namespace vusk::image_parts {

namespace {

// Float samples or samples over 16 bits take 4 bytes, 9–16 bits take 2, and 8 bits or fewer take
// 1.
std::uint64_t bytes_per_sample(const JxlBasicInfo& info) {
  if (info.exponent_bits_per_sample > 0 || info.bits_per_sample > 16) return 4;
  return info.bits_per_sample > 8 ? 2 : 1;
}

// Grey decodes as one or two channels; the module's images are RGB or RGBA.
void expand_grey(Image& image, std::vector<std::uint8_t>& grey, bool alpha) {
  // One grey sample, followed by its alpha when present, is copied into all three colour bytes of
  // each output pixel.
  const std::size_t n = std::size_t{image.width} * image.height;
  image.pixels.resize(n * image.channels);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t v = grey[alpha ? i * 2 : i];
    std::uint8_t* px = &image.pixels[i * image.channels];
    px[0] = px[1] = px[2] = v;
    if (alpha) px[3] = grey[i * 2 + 1];
  }
}

}  // namespace

// Drives libjxl's event loop. Basic info is checked against the limits, the colour profile
// preference is set to sRGB, then an 8-bit buffer sized for the oriented image is supplied, and
// the image is returned on the first full frame.
std::expected<Image, ImageError> decode_jxl(ByteSpan bytes, const ImageLimits& limits, bool header_only) {
  auto fail = [](const char* message) { return std::unexpected(ImageError{message}); };
  JxlDecoderPtr dec = JxlDecoderMake(nullptr);
  JxlResizableParallelRunnerPtr runner = JxlResizableParallelRunnerMake(nullptr);
  if (!dec || !runner) return fail("não foi possível iniciar o decodificador JPEG XL");
  if (JxlDecoderSetParallelRunner(dec.get(), JxlResizableParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
    return fail("não foi possível iniciar o decodificador JPEG XL");
  // In header-only mode only basic info is requested, so the loop ends at the first event.
  const int events = header_only ? JXL_DEC_BASIC_INFO : JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
  if (JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS)
    return fail("não foi possível iniciar o decodificador JPEG XL");
  JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size());
  // All bytes are given at once and the input is closed, so a truncated file reports
  // NEED_MORE_INPUT and is rejected instead of waiting.
  JxlDecoderCloseInput(dec.get());

  Image image;
  JxlBasicInfo info{};
  bool grey = false, alpha = false;
  std::vector<std::uint8_t> grey_pixels;
  JxlPixelFormat format{};
  for (;;) {
    switch (JxlDecoderProcessInput(dec.get())) {
      case JXL_DEC_ERROR: return fail("dados JPEG XL inválidos");
      case JXL_DEC_NEED_MORE_INPUT: return fail("arquivo JPEG XL incompleto");
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return fail("cabeçalho JPEG XL inválido");
        // Orientations above 4 transpose the picture, so the output swaps width and height.
        image.width = info.orientation > 4 ? info.ysize : info.xsize;
        image.height = info.orientation > 4 ? info.xsize : info.ysize;
        alpha = info.alpha_bits > 0;
        grey = info.num_color_channels == 1;
        image.channels = alpha ? 4 : 3;
        const std::uint64_t pixels = std::uint64_t{info.xsize} * info.ysize;
        // The estimate covers the decoder's internal samples across colour and extra channels. The
        // larger of that and the 8-bit output size is checked.
        const std::uint64_t declared = pixels * (info.num_color_channels + info.num_extra_channels) *
                                       bytes_per_sample(info);
        if (auto refused = check_declared(image.width, image.height,
                                          std::max(declared, pixels * image.channels), limits))
          return std::unexpected(*refused);
        if (header_only) return image;
        // Threads follow libjxl's suggestion for the picture size, capped at 4.
        JxlResizableParallelRunnerSetThreads(
            runner.get(), std::min<std::size_t>(4, JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize)));
        break;
      }
      case JXL_DEC_COLOR_ENCODING: {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, grey ? JXL_TRUE : JXL_FALSE);
        JxlDecoderSetPreferredColorProfile(dec.get(), &srgb);  // only a preference; refused is fine
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        // Grey images are requested as 1 or 2 channels and expanded later. Colour images use the
        // output channel count.
        format = {grey ? (alpha ? 2u : 1u) : image.channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::size_t size = 0;
        // The size libjxl asks for must match the oriented width × height × channels. This keeps
        // expand_grey and callers in step with the actual layout.
        if (JxlDecoderImageOutBufferSize(dec.get(), &format, &size) != JXL_DEC_SUCCESS ||
            size != std::size_t{image.width} * image.height * format.num_channels)
          return fail("tamanho de saída JPEG XL inesperado");
        std::vector<std::uint8_t>& target = grey ? grey_pixels : image.pixels;
        target.resize(size);
        if (JxlDecoderSetImageOutBuffer(dec.get(), &format, target.data(), size) != JXL_DEC_SUCCESS)
          return fail("tamanho de saída JPEG XL inesperado");
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        // The first frame is the still picture; the rest of an animation is not read.
        if (grey) expand_grey(image, grey_pixels, alpha);
        return image;
      // If decoding finishes without a full-image event, there is no picture to return.
      case JXL_DEC_SUCCESS: return fail("JPEG XL sem imagem");
      default: break;
    }
  }
}

}  // namespace vusk::image_parts

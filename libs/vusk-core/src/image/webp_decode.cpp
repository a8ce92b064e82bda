// WebP through libwebp; an animation gives its first frame placed on the transparent canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "codec_parts.hpp"

namespace vusk::image_parts {

namespace {

// Lets unique_ptr release the demuxer through libwebp's own delete call.
struct DemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

}  // namespace

std::expected<Image, ImageError> decode_webp(ByteSpan bytes, const ImageLimits& limits, bool header_only) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
    return std::unexpected(ImageError{"cabeçalho WebP inválido"});
  // libwebp reports sizes as int, so non-positive values are rejected before the casts to unsigned
  // below.
  if (features.width <= 0 || features.height <= 0) return std::unexpected(ImageError{"a imagem não tem pixels"});
  // Animated files always decode to RGBA, because frames are placed on a transparent canvas.
  Image image{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
              static_cast<std::uint8_t>(features.has_alpha || features.has_animation ? 4 : 3),
              {}};
  // The estimate assumes 4 bytes per pixel whether or not alpha is present.
  const std::uint64_t declared = std::uint64_t{image.width} * image.height * 4;
  if (auto refused = check_declared(image.width, image.height, declared, limits)) return std::unexpected(*refused);
  if (header_only) return image;

  const std::size_t stride = std::size_t{image.width} * image.channels;
  if (!features.has_animation) {
    image.pixels.resize(stride * image.height);
    // Decodes directly into the image buffer with an explicit stride. A null return means failure.
    const auto* ok = image.channels == 4
                         ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                                              static_cast<int>(stride))
                         : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                                             static_cast<int>(stride));
    if (!ok) return std::unexpected(ImageError{"dados WebP inválidos"});
    return image;
  }

  WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
  if (!demux) return std::unexpected(ImageError{"animação WebP inválida"});
  WebPIterator frame;
  // Frame numbers in the demux API start at 1, so this fetches the first frame.
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return std::unexpected(ImageError{"animação WebP sem quadros"});
  // The frame rectangle must lie inside the canvas before decoding at its offset. Otherwise the
  // rows written from that offset would run past the buffer.
  const bool fits = frame.x_offset >= 0 && frame.y_offset >= 0 && frame.width > 0 && frame.height > 0 &&
                    std::uint64_t(frame.x_offset) + frame.width <= image.width &&
                    std::uint64_t(frame.y_offset) + frame.height <= image.height;
  if (!fits) {
    WebPDemuxReleaseIterator(&frame);
    return std::unexpected(ImageError{"quadro WebP fora da tela"});
  }
  // The first frame lies over a transparent canvas, so it can be decoded straight into its place.
  image.pixels.assign(stride * image.height, 0);
  // Bytes per pixel is 4 here, because animated images always have 4 channels.
  const std::size_t offset = std::size_t(frame.y_offset) * stride + std::size_t(frame.x_offset) * 4;
  const auto* ok = WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, image.pixels.data() + offset,
                                      image.pixels.size() - offset, static_cast<int>(stride));
  WebPDemuxReleaseIterator(&frame);
  if (!ok) return std::unexpected(ImageError{"quadro WebP inválido"});
  return image;
}

}  // namespace vusk::image_parts

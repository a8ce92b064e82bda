// GIF through giflib, record by record, so that only the first frame is ever read.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec_parts.hpp"

namespace vusk::image_parts {

namespace {

// Serves as giflib's user data: the whole input and how far the reads have got.
struct GifSource {
  ByteSpan bytes;
  std::size_t offset = 0;
};

// Returns fewer bytes than requested near the end and 0 once the input is used up. The offset
// never passes the input size.
int read_gif(GifFileType* gif, GifByteType* out, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(wanted, source->bytes.size() - source->offset);
  std::memcpy(out, source->bytes.data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

// Any error from closing is discarded.
struct GifClose {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// Uses a fixed message when giflib has no text for the code.
ImageError gif_error(int code) {
  const char* text = GifErrorString(code);
  return ImageError{text ? text : "GIF inválido"};
}

}  // namespace

// Records are read only up to the first image descriptor. A graphics control extension before it
// sets the transparent index, and a later one overwrites an earlier one. Reaching the end with no
// image is an error.
std::expected<Image, ImageError> decode_gif(ByteSpan bytes, const ImageLimits& limits, bool header_only) {
  GifSource source{bytes};
  int code = 0;
  std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&source, read_gif, &code));
  if (!gif) return std::unexpected(gif_error(code));
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return std::unexpected(ImageError{"GIF sem imagem"});
    if (record == EXTENSION_RECORD_TYPE) {
      int ext_code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &ext_code, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      if (ext_code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // Every sub-block of the extension must be consumed before the next record type can be read.
      while (ext)
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    break;
  }

  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* palette = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!palette) return std::unexpected(ImageError{"GIF sem paleta"});
  // The canvas is the logical screen. A zero screen dimension falls back to the frame's own
  // dimension.
  std::uint32_t width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
  std::uint32_t height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
  if (desc.Width <= 0 || desc.Height <= 0) return std::unexpected(ImageError{"a imagem não tem pixels"});
  // Three channels are used only when the frame covers the whole canvas and has no transparent
  // index. Otherwise uncovered pixels need an alpha channel to stay see-through.
  const bool covers = desc.Left == 0 && desc.Top == 0 && std::uint32_t(desc.Width) >= width &&
                      std::uint32_t(desc.Height) >= height;
  Image image{width, height, static_cast<std::uint8_t>(covers && transparent == NO_TRANSPARENT_COLOR ? 3 : 4), {}};
  // The canvas is checked at 4 bytes per pixel whatever the channel count. The frame's own
  // dimensions are then checked with one 4-byte row as the byte count.
  const std::uint64_t declared = std::uint64_t{width} * height * 4;
  if (auto refused = check_declared(width, height, declared, limits)) return std::unexpected(*refused);
  if (auto refused = check_declared(desc.Width, desc.Height, std::uint64_t(desc.Width) * 4, limits))
    return std::unexpected(*refused);
  // With `header_only`, no pixel data is read.
  if (header_only) return image;

  const std::size_t ch = image.channels;
  // Zero filling leaves uncovered and transparent pixels black, and with alpha 0 in the 4-channel
  // case.
  image.pixels.assign(std::size_t{width} * height * ch, 0);
  std::vector<GifPixelType> line(desc.Width);
  // Each frame row is shifted by the frame's offset. Rows and columns outside the canvas are
  // clipped. A transparent or out-of-palette index leaves the pixel at zero.
  auto put_row = [&](std::uint32_t frame_row) {
    const std::int64_t y = std::int64_t{desc.Top} + frame_row;
    if (y < 0 || y >= height) return;
    std::uint8_t* dst = image.pixels.data() + std::size_t(y) * width * ch;
    for (int fx = 0; fx < desc.Width; ++fx) {
      const std::int64_t x = std::int64_t{desc.Left} + fx;
      if (x < 0 || x >= width) continue;
      const int index = line[fx];
      std::uint8_t* px = dst + std::size_t(x) * ch;
      if (index == transparent || index >= palette->ColorCount) continue;
      const GifColorType& c = palette->Colors[index];
      px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue;
      if (ch == 4) px[3] = 255;
    }
  };
  if (desc.Interlace) {
    // Interlaced rows are stored in four passes: every 8th row from 0, every 8th from 4, every 4th
    // from 2, then every 2nd from 1. Example, height 10: the rows arrive as 0, 8, 4, 2, 6, 1, 3,
    // 5, 7, 9, and each line is put at its true row.
    static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int row = start[pass]; row < desc.Height; row += step[pass]) {
        if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
          return std::unexpected(gif_error(gif->Error));
        put_row(row);
      }
  } else {
    for (int row = 0; row < desc.Height; ++row) {
      if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      put_row(row);
    }
  }
  return image;
}

}  // namespace vusk::image_parts

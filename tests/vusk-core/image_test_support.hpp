#pragma once
// Images made at test time: patterns encoded by the module itself, by ImageMagick and by cjxl, and headers
// written by hand that declare more than the limits allow.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vusk/image_codec.hpp"

namespace vusk::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
inline void write_bytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A deterministic picture; with 4 channels the alpha varies too.
inline Image pattern_image(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
  Image image{w, h, channels, std::vector<std::uint8_t>(std::size_t{w} * h * channels)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &image.pixels[(std::size_t{y} * w + x) * channels];
      px[0] = static_cast<std::uint8_t>(x * 37 + y * 11);
      px[1] = static_cast<std::uint8_t>(y * 53);
      px[2] = static_cast<std::uint8_t>((x ^ y) * 29);
      if (channels == 4) px[3] = static_cast<std::uint8_t>(255 - x * 17);
    }
  return image;
}

inline Bytes png_of(const Image& image) { return encode_png(image).value(); }

// A lossless WebP of an RGBA image.
inline Bytes webp_of(const Image& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(rgba.pixels.data(), int(rgba.width), int(rgba.height), int(rgba.width * 4), &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// An animated WebP of solid RGB frames.
inline Bytes animated_webp(int w, int h, const std::vector<std::uint32_t>& colours) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(w, h, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (std::uint32_t colour : colours) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = w, picture.height = h;
    WebPPictureAlloc(&picture);
    for (int i = 0; i < w * h; ++i) picture.argb[i] = 0xff000000u | colour;
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

// A GIF whose frames are solid colours of a four-colour palette (red, green, blue, white), first frame first.
inline Bytes gif_of(int w, int h, const std::vector<int>& frame_colours, bool interlaced = false) {
  Bytes bytes;
  auto write = [](GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, write, &error);
  const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* palette = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 2, 0, palette);
  std::vector<GifPixelType> line(w);
  for (int colour : frame_colours) {
    EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr);
    std::fill(line.begin(), line.end(), static_cast<GifPixelType>(colour));
    for (int y = 0; y < h; ++y) EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(palette);
  return bytes;
}

// Runs a shell command of the test tools in `dir` and gives the bytes of the file it wrote.
inline Bytes made_by_tool(const std::filesystem::path& dir, const std::string& command, const std::string& output) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  return file_bytes(dir / output);
}

inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}

// A PNG that declares w × h and stops at its first (empty) image data chunk.
inline Bytes png_header_only(std::uint32_t w, std::uint32_t h) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", {});
  put_chunk(out, "IEND", {});
  return out;
}

// Grows a PNG to exactly `size` bytes with a private ancillary chunk, which decoders skip.
inline Bytes png_padded_to(Bytes png, std::size_t size) {
  const Bytes iend(png.end() - 12, png.end());
  png.resize(png.size() - 12);
  put_chunk(png, "prVt", Bytes(size - png.size() - 12 - 12, 0));
  png.insert(png.end(), iend.begin(), iend.end());
  EXPECT_EQ(png.size(), size);
  return png;
}

// A JPEG XL codestream of only its size header and default metadata, declaring w × h.
inline Bytes jxl_header_only(std::uint32_t w, std::uint32_t h) {
  Bytes out = {0xff, 0x0a};
  std::uint64_t bits = 0;
  int count = 0;
  auto put = [&](std::uint64_t value, int n) {
    bits |= value << count;
    count += n;
    while (count >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  auto put_dimension = [&](std::uint32_t v) {  // U32(Bits(9), Bits(13), Bits(18), Bits(30)) + 1
    put(3, 2);
    put(v - 1, 30);
  };
  put(0, 1);  // not small
  put_dimension(h);
  put(0, 3);  // no fixed ratio
  put_dimension(w);
  put(1, 1);  // metadata all default
  put(0, 8);
  out.push_back(static_cast<std::uint8_t>(bits));
  out.insert(out.end(), 64, 0);
  return out;
}

}  // namespace vusk::testing

#pragma once
// Small images made in the test: PNGs of any size, a PNG that only declares a size, icon files.
#include <zlib.h>

#include <string>

#include "vusk/bookmark/site_image.hpp"
#include "vusk/image_codec.hpp"

namespace vusk::testing {

inline std::string png_of(std::uint32_t w, std::uint32_t h) {
  Image img{w, h, 4, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x80)};
  auto png = encode_png(img);
  return {reinterpret_cast<const char*>(png->data()), png->size()};
}

inline void put_be32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

// A PNG signature and header chunk that declare w × h, with no pixel data at all.
inline std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string chunk = "IHDR";
  put_be32(chunk, w);
  put_be32(chunk, h);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  put_be32(out, 13);
  out += chunk;
  put_be32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()))));
  return out;
}

inline void put_le(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A standard icon file with one 16 × 16 32-bit bitmap entry (colour rows, then the transparency mask).
inline std::string ico_16() {
  std::string dib;
  put_le(dib, 40, 4);
  put_le(dib, 16, 4);
  put_le(dib, 32, 4);  // twice the height: colour and mask
  put_le(dib, 1, 2);
  put_le(dib, 32, 2);
  put_le(dib, 0, 4);
  put_le(dib, 16 * 16 * 4, 4);
  for (int i = 0; i < 4; ++i) put_le(dib, 0, 4);
  for (int i = 0; i < 16 * 16; ++i) dib += std::string("\x20\x40\xC0\xFF", 4);
  dib += std::string(16 * 4, '\0');
  std::string ico;
  put_le(ico, 0, 2);
  put_le(ico, 1, 2);
  put_le(ico, 1, 2);
  ico += std::string("\x10\x10\x00\x00", 4);
  put_le(ico, 1, 2);
  put_le(ico, 32, 2);
  put_le(ico, std::uint32_t(dib.size()), 4);
  put_le(ico, 22, 4);
  return ico + dib;
}

// The image inside a "data:image/...;base64," address.
inline std::optional<Image> decode_data_url(const std::string& url) {
  auto comma = url.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto bytes = base64_decode(url.substr(comma + 1));
  if (!bytes) return std::nullopt;
  auto img = decode_image({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()},
                          {1u << 30, 10000, 10000, 100000000});
  if (!img) return std::nullopt;
  return std::move(*img);
}

}  // namespace vusk::testing

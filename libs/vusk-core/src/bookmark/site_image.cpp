/*
 * Turns fetched site images into small data: URLs for bookmark previews. decode_site_image
 * recognises BMP and ICO/CUR files by their signatures and decodes them here through decode_dib;
 * every other detected format except JPEG XL goes to decode_image under shared size limits.
 * image_data_url and icon_data_url fit the decoded image into a box and re-encode it as JPEG or
 * PNG, and SVG icons can pass through unchanged. base64_encode and base64_decode convert bytes to
 * and from data-URL text.
 */
#include "vusk/bookmark/site_image.hpp"

#include <cstring>

#include "vusk/text_encoding.hpp"

namespace vusk {
namespace {

constexpr ImageLimits kSiteImageLimits{67'108'864, 8192, 8192, 16'777'216};
constexpr std::size_t kIconByteCap = 1'048'576;

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Little-endian readers for BMP and ICO header fields.
std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// Checks the declared dimensions against the limits before anything is allocated; w * h * 4 is the
// size of the RGBA output buffer.
bool declared_fits(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= kSiteImageLimits.max_width && h <= kSiteImageLimits.max_height &&
         w * h <= kSiteImageLimits.max_pixels && w * h * 4 <= kSiteImageLimits.max_alloc_bytes;
}

// One channel out of a bit-field mask, scaled to 8 bits.
std::uint8_t from_mask(std::uint32_t v, std::uint32_t mask) {
  if (!mask) return 0;
  // Finds the lowest set bit of the mask, then counts the run of ones above it to get the
  // channel's width.
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  std::uint32_t m = mask >> shift;
  int bits = 0;
  while (bits < 32 && ((m >> bits) & 1)) ++bits;
  std::uint32_t x = (v & mask) >> shift;
  std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
  // Rounds to the nearest value: with mask 0x7C00 (five bits), a value of 16 gives (16 * 255 + 15)
  // / 31 = 132, and 31 gives 255.
  return std::uint8_t((std::uint64_t(x) * 255 + max / 2) / max);
}

// A device-independent bitmap: the header at `dib`, its pixels at `pixels` (or right after the palette).
// In an icon the height counts the colour rows and the transparency mask rows together.
std::optional<Image> decode_dib(std::span<const std::uint8_t> all, std::size_t dib,
                                std::optional<std::size_t> pixels, bool icon) {
  // A 12-byte header holds 16-bit sizes and 3-byte palette entries. Headers of 40 bytes or more
  // hold 32-bit sizes, the compression and the palette size.
  if (all.size() < dib + 12) return std::nullopt;
  const std::uint8_t* h = all.data() + dib;
  std::uint32_t header = le32(h);
  std::int64_t width, height;
  std::uint32_t bpp, compression = 0, colours = 0;
  std::size_t palette_entry = 4;
  if (header == 12) {
    width = le16(h + 4);
    height = std::int16_t(le16(h + 6));
    bpp = le16(h + 10);
    palette_entry = 3;
  } else if (header >= 40 && all.size() >= dib + 40) {
    width = std::int32_t(le32(h + 4));
    height = std::int32_t(le32(h + 8));
    bpp = le16(h + 14);
    compression = le32(h + 16);
    colours = le32(h + 32);
  } else {
    return std::nullopt;
  }
  // A negative height marks rows stored top to bottom; otherwise the last image row comes first in
  // the data.
  bool top_down = height < 0;
  if (height < 0) height = -height;
  if (icon) height /= 2;
  if (width <= 0 || !declared_fits(std::uint64_t(width), std::uint64_t(height))) return std::nullopt;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::size_t after_header = dib + header;
  // Bit-field compression reads its masks from inside a header of at least 52 bytes, taking alpha
  // too when the header is 56 bytes or more. Otherwise it reads them from the 12 bytes after the
  // header, which moves the palette and pixel start past them.
  if (compression == 3 || compression == 6) {
    if (header >= 52 && all.size() >= dib + 56) {
      for (int i = 0; i < (header >= 56 ? 4 : 3); ++i) masks[i] = le32(h + 40 + 4 * i);
    } else if (all.size() >= after_header + 12) {
      for (int i = 0; i < 3; ++i) masks[i] = le32(all.data() + after_header + 4 * i);
      after_header += 12;
    } else {
      return std::nullopt;
    }
  } else if (compression != 0) {
    return std::nullopt;  // run-length and embedded formats are not used by site icons
  } else if (bpp == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bpp == 32) {
    // Uncompressed 32-bit pixels get alpha only in icons; a plain BMP is opaque.
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF, masks[3] = icon ? 0xFF000000 : 0;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bpp <= 8) {
    // A colour count of zero means the full 2^bpp palette; entries are stored blue, green, red and
    // are turned into RGB.
    std::size_t count = colours ? colours : (1u << bpp);
    if (count > 256) return std::nullopt;
    if (all.size() < after_header + count * palette_entry) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = all.data() + after_header + i * palette_entry;
      palette.push_back({e[2], e[1], e[0]});
    }
    after_header += count * palette_entry;
  }
  std::size_t start = pixels.value_or(after_header);
  // Each row is padded to a multiple of four bytes, e.g. width 10 at 24 bits gives (240 + 31) / 32
  // * 4 = 32 bytes.
  std::size_t stride = ((std::size_t(width) * bpp + 31) / 32) * 4;
  std::size_t rows_bytes = stride * std::size_t(height);
  if (start > all.size() || all.size() - start < rows_bytes) return std::nullopt;
  std::size_t mask_stride = ((std::size_t(width) + 31) / 32) * 4;
  // The icon's 1-bit mask follows the colour rows and is used only when the whole mask is present.
  bool has_mask = icon && all.size() - start >= rows_bytes + mask_stride * std::size_t(height);

  Image img{std::uint32_t(width), std::uint32_t(height), 4, {}};
  img.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
  bool any_alpha = false;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* row = all.data() + start + stride * std::size_t(y);
    std::int64_t out_y = top_down ? y : height - 1 - y;
    std::uint8_t* out = img.pixels.data() + std::size_t(out_y) * std::size_t(width) * 4;
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t r, g, b, a = 255;
      if (bpp <= 8) {
        std::size_t bit = std::size_t(x) * bpp;
        // Packed indices are read from the high bits first; an index past the palette falls back
        // to entry 0.
        std::uint32_t idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (idx >= palette.size()) idx = 0;
        r = palette[idx][0], g = palette[idx][1], b = palette[idx][2];
      } else if (bpp == 24) {
        const std::uint8_t* p = row + x * 3;
        r = p[2], g = p[1], b = p[0];
      } else {
        std::uint32_t v = bpp == 16 ? le16(row + x * 2) : le32(row + x * 4);
        r = from_mask(v, masks[0]), g = from_mask(v, masks[1]), b = from_mask(v, masks[2]);
        if (masks[3]) {
          a = from_mask(v, masks[3]);
          any_alpha = any_alpha || a != 0;
        }
      }
      out[x * 4] = r, out[x * 4 + 1] = g, out[x * 4 + 2] = b, out[x * 4 + 3] = a;
    }
  }
  // A 32-bit icon whose alpha is all zero relies on its mask like the older depths.
  if (icon && masks[3] && !any_alpha)
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
  // A set mask bit makes its pixel transparent; the mask is skipped when the 32-bit data carried
  // real alpha.
  if (has_mask && !(masks[3] && any_alpha)) {
    const std::uint8_t* mask = all.data() + start + rows_bytes;
    for (std::int64_t y = 0; y < height; ++y) {
      const std::uint8_t* row = mask + mask_stride * std::size_t(y);
      std::int64_t out_y = top_down ? y : height - 1 - y;
      for (std::int64_t x = 0; x < width; ++x)
        if ((row[x / 8] >> (7 - x % 8)) & 1)
          img.pixels[(std::size_t(out_y) * std::size_t(width) + x) * 4 + 3] = 0;
    }
  }
  return img;
}

std::optional<Image> decode_bmp(std::span<const std::uint8_t> b) {
  if (b.size() < 26) return std::nullopt;
  // Skips the 14-byte file header and takes the pixel offset from byte 10.
  return decode_dib(b, 14, le32(b.data() + 10), false);
}

// The largest entry of an icon file, PNG-compressed or a bitmap.
std::optional<Image> decode_ico(std::span<const std::uint8_t> b) {
  // The entry count sits at byte 4, and 16-byte entries follow from byte 6; the whole table must
  // fit in the buffer.
  std::uint32_t count = le16(b.data() + 4);
  if (count == 0 || b.size() < 6 + 16 * std::size_t(count)) return std::nullopt;
  std::optional<std::size_t> best;
  std::uint64_t best_score = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = b.data() + 6 + 16 * i;
    std::uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // Scores by area first and bit depth second, with depth capped at 255; a width or height byte
    // of 0 means 256. The strict > keeps the earliest of equal entries.
    std::uint64_t score = (w * h) << 8 | std::min<std::uint32_t>(le16(e + 6), 255);
    if (!best || score > best_score) best = i, best_score = score;
  }
  const std::uint8_t* e = b.data() + 6 + 16 * *best;
  std::size_t size = le32(e + 8), offset = le32(e + 12);
  // The entry's bytes must lie inside the file and be at least 12 bytes long.
  if (offset > b.size() || b.size() - offset < size || size < 12) return std::nullopt;
  auto entry = b.subspan(offset, size);
  // PNG-compressed entries go to decode_image; other entries are bitmaps without a file header
  // whose height includes the mask.
  if (detect_image_format(entry) == ImageFormat::Png) {
    auto img = decode_image(entry, kSiteImageLimits);
    if (!img) return std::nullopt;
    return std::move(*img);
  }
  return decode_dib(entry, 0, std::nullopt, true);
}

std::string data_url(std::string_view media_type, std::string_view bytes) {
  return "data:" + std::string(media_type) + ";base64," + base64_encode(bytes);
}

std::optional<Image> fitted(std::string_view bytes, std::uint32_t box_w, std::uint32_t box_h) {
  // Scales the decoded image to the size fit_into_box chooses for the box.
  auto img = decode_site_image(bytes);
  if (!img) return std::nullopt;
  ImageSize size = fit_into_box(img->width, img->height, box_w, box_h);
  return resize_image(*img, size.width, size.height);
}

// Accepts text that is valid UTF-8, begins with '<' after any byte order marks and ASCII white
// space, and contains "<svg" anywhere.
bool looks_like_svg(std::string_view bytes) {
  auto text = decode_text_strict(bytes, "UTF-8");
  if (!text) return false;
  std::string_view t = *text;
  while (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r' ||
                        t.front() == '\f'))
    t.remove_prefix(1);
  return t.starts_with('<') && text->find("<svg") != std::string::npos;
}

}  // namespace

std::optional<Image> decode_site_image(std::string_view bytes) {
  auto b = as_bytes(bytes);
  std::optional<Image> img;
  // BMP is recognised by its "BM" signature, and ICO/CUR by a zero reserved word followed by type
  // 1 or 2. All other data goes through detect_image_format, and JPEG XL is refused.
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') {
    img = decode_bmp(b);
  } else if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0) {
    img = decode_ico(b);
  } else {
    auto format = detect_image_format(b);
    if (!format || *format == ImageFormat::JpegXl) return std::nullopt;
    auto decoded = decode_image(b, kSiteImageLimits);
    if (!decoded) return std::nullopt;
    img = std::move(*decoded);
  }
  return img;
}

std::optional<std::string> image_data_url(std::string_view bytes) {
  // Fits the image into 640 by 420 pixels and re-encodes it as RGB JPEG.
  auto img = fitted(bytes, 640, 420);
  if (!img) return std::nullopt;
  auto jpeg = encode_jpeg(to_rgb(*img), 80);
  if (!jpeg) return std::nullopt;
  return data_url("image/jpeg", {reinterpret_cast<const char*>(jpeg->data()), jpeg->size()});
}

std::optional<std::string> icon_data_url(std::string_view bytes, bool svg) {
  // Icons over 1 MiB are refused before decoding. SVG is embedded as is only when the caller
  // allows it and the bytes look like SVG; otherwise the icon is rasterised into a PNG no larger
  // than 64 by 64.
  if (bytes.size() > kIconByteCap) return std::nullopt;
  if (svg && looks_like_svg(bytes)) return data_url("image/svg+xml", bytes);
  auto img = fitted(bytes, 64, 64);
  if (!img) return std::nullopt;
  auto png = encode_png(*img);
  if (!png) return std::nullopt;
  return data_url("image/png", {reinterpret_cast<const char*>(png->data()), png->size()});
}

std::string base64_encode(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters. A tail of one or two bytes is padded
  // with "==" or "=", so a two-byte input encodes to four characters ending in one '='.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v =
        (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += table[v >> 18], out += table[(v >> 12) & 63], out += table[(v >> 6) & 63], out += table[v & 63];
  }
  if (i + 1 == bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    out += table[v >> 18], out += table[(v >> 12) & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    out += table[v >> 18], out += table[(v >> 12) & 63], out += table[(v >> 6) & 63], out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // After trailing '=' is stripped, a length of 1 mod 4 is rejected because a lone character
  // carries only six bits. Any character outside the alphabet, including an inner '=' or white
  // space, fails. Leftover bits under eight are dropped, so two characters decode to one byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      return std::nullopt;
    // Only the lowest bits of acc are ever read, so bits shifted out of the 32-bit value are not
    // needed.
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace vusk

#include <gtest/gtest.h>

#include "bookmark_test_images.hpp"
#include "vusk/bookmark/site_image.hpp"

namespace vusk {
namespace {

using namespace testing;

TEST(SiteImage, previews_are_jpegs_fitted_into_640_by_420) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
  } cases[] = {{100, 50, 640, 320}, {1050, 1050, 420, 420}, {1, 1000, 1, 420}, {1280, 840, 640, 420}};
  for (const auto& c : cases) {
    auto url = image_data_url(png_of(c.w, c.h));
    ASSERT_TRUE(url) << c.w << "x" << c.h;
    EXPECT_TRUE(url->starts_with("data:image/jpeg;base64,"));
    auto img = decode_data_url(*url);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(img->height, c.out_h) << c.w << "x" << c.h;
  }
}

TEST(SiteImage, declared_sizes_past_the_limits_are_refused_before_decoding) {
  EXPECT_FALSE(decode_site_image(png_header_only(5000, 5000)));  // 25,000,000 pixels
  EXPECT_FALSE(decode_site_image(png_header_only(8193, 10)));
  EXPECT_FALSE(decode_site_image("<html>not an image</html>"));
  EXPECT_FALSE(image_data_url(""));
}

TEST(SiteImage, icons_are_64_pixel_pngs_from_png_ico_and_bmp) {
  auto from_png = icon_data_url(png_of(300, 150), false);
  ASSERT_TRUE(from_png);
  EXPECT_TRUE(from_png->starts_with("data:image/png;base64,"));
  auto img = decode_data_url(*from_png);
  EXPECT_EQ(img->width, 64u);
  EXPECT_EQ(img->height, 32u);

  auto from_ico = icon_data_url(ico_16(), false);
  ASSERT_TRUE(from_ico);
  auto ico = decode_data_url(*from_ico);
  ASSERT_TRUE(ico);
  EXPECT_EQ(ico->width, 64u);
  ASSERT_EQ(ico->channels, 4);
  EXPECT_EQ(ico->pixels[0], 0xC0);  // red from the bitmap's BGRA order
  EXPECT_EQ(ico->pixels[3], 0xFF);

  std::string bmp = "BM";
  put_le(bmp, 14 + 40 + 2 * 4, 4);
  put_le(bmp, 0, 4);
  put_le(bmp, 14 + 40, 4);
  put_le(bmp, 40, 4);
  put_le(bmp, 2, 4);
  put_le(bmp, 2, 4);
  put_le(bmp, 1, 2);
  put_le(bmp, 24, 2);
  for (int i = 0; i < 6; ++i) put_le(bmp, 0, 4);
  bmp += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // bottom row: red, green; padded to 4 bytes
  bmp += std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);  // top row: blue, white
  auto decoded = decode_site_image(bmp);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels[2], 0xFF);              // top-left blue
  EXPECT_EQ(decoded->pixels[2 * 4 * 1 + 0], 0xFF);  // bottom-left red
}

// Our own bitmap and icon readers face hostile bytes: every truncation and a spread of corrupted header
// bytes must decode or be refused, never read out of bounds (the sanitizers watch).
TEST(SiteImage, truncated_and_corrupted_icons_are_refused_safely) {
  const std::string ico = ico_16();
  for (std::size_t n = 0; n < ico.size(); n += 7) (void)decode_site_image(ico.substr(0, n));
  for (std::size_t at = 0; at < 70; ++at)
    for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::string bad = ico;
      bad[at] = char(v);
      if (auto img = decode_site_image(bad)) {
        EXPECT_EQ(img->pixels.size(), std::size_t(img->width) * img->height * img->channels);
      }
    }
}

TEST(SiteImage, svg_icons_pass_as_they_are_only_when_they_are_svg_text) {
  std::string svg = "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  auto url = icon_data_url(svg, true);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "data:image/svg+xml;base64," + base64_encode(svg));
  EXPECT_FALSE(icon_data_url(svg, false));  // not flagged: must be a raster, and is not
  EXPECT_FALSE(icon_data_url("<html><body>svg</body></html>", true));
  std::string big = "<svg>" + std::string(1'048'576, ' ') + "</svg>";
  EXPECT_FALSE(icon_data_url(big, true));
  // A raster served with the SVG flag is still a raster icon.
  auto raster = icon_data_url(png_of(16, 16), true);
  ASSERT_TRUE(raster);
  EXPECT_TRUE(raster->starts_with("data:image/png;base64,"));
}

TEST(SiteImage, base64_round_trips_with_and_without_padding) {
  for (std::string s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar",
                                                std::string("\0\xFF\x80", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(s)).value_or("?"), s);
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_decode("Zm9vYg").value_or(""), "foob");
  EXPECT_FALSE(base64_decode("Zm9v*mFy"));
}

}  // namespace
}  // namespace vusk

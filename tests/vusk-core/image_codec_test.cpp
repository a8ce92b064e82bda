/*
 * Tests the image codec: format detection and decoding of PNG, JPEG, WebP, JPEG XL and GIF, and
 * refusal of declared sizes before decoding. It also covers failures on damaged bytes, fitting
 * into a box, area-averaging resize and JPEG encoding. Inputs are built at test time by the
 * support helpers, and the JPEG XL file is made by running cjxl inside the temporary workspace.
 * kWide lets every test image through, while kPosterLimits are the limits whose refusal messages
 * are checked.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "image_test_support.hpp"
#include "storage_fixture.hpp"
#include "vusk/image_codec.hpp"

namespace vusk {
namespace {

using testing::Bytes;

// Wide enough that none of the small test images is refused.
constexpr ImageLimits kWide{1ull << 32, 1 << 16, 1 << 16, 1ull << 32};
// A 96 MiB decoded buffer, 8192 per side and 25,165,824 pixels: the values that appear in the
// refusal messages below.
constexpr ImageLimits kPosterLimits{100'663'296, 8192, 8192, 25'165'824};

class ImageCodec : public testing::TempWorkspace {
 protected:
  // Runs the command with root_ as its working directory, so cjxl finds the files that tests have
  // written there.
  Bytes tool(const std::string& command, const std::string& output) {
    return testing::made_by_tool(root_, command, output);
  }
};

// rgba.png must be on disk before the case array is built, because the JPEG XL case runs cjxl on
// it during initialisation. Lossless formats compare exact pixels and channel counts, while JPEG
// compares only the 5 × 3 size.
TEST_F(ImageCodec, every_format_decodes_to_its_pixels) {
  const Image rgba = testing::pattern_image(5, 3, 4), rgb = testing::pattern_image(5, 3, 3);
  testing::write_bytes(root_ / "rgba.png", testing::png_of(rgba));
  testing::write_bytes(root_ / "rgb.png", testing::png_of(rgb));
  struct Case {
    std::string name;
    Bytes bytes;
    ImageFormat format;
    const Image* expected;  // exact pixels, or null for a lossy format (only the size is compared)
  } cases[] = {
      {"png rgba", testing::png_of(rgba), ImageFormat::Png, &rgba},
      {"png rgb", testing::png_of(rgb), ImageFormat::Png, &rgb},
      {"jpeg", encode_jpeg(rgb, 90).value(), ImageFormat::Jpeg, nullptr},
      {"webp lossless", testing::webp_of(rgba), ImageFormat::WebP, &rgba},
      {"jpeg xl lossless", tool("cjxl rgba.png out.jxl -d 0", "out.jxl"), ImageFormat::JpegXl, &rgba},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_image_format(c.bytes), c.format) << c.name;
    auto image = decode_image(c.bytes, kWide);
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, 5u) << c.name;
    EXPECT_EQ(image->height, 3u) << c.name;
    if (c.expected) {
      EXPECT_EQ(image->channels, c.expected->channels) << c.name;
      EXPECT_EQ(image->pixels, c.expected->pixels) << c.name;
    }
  }
}

// Index 0 of gif_of's palette is red, and the first WebP frame is 0xff0000. So every pixel's first
// three channels must be 255, 0, 0 whatever the later frames hold.
TEST_F(ImageCodec, gif_and_animations_give_their_first_frame) {
  struct Case {
    std::string name;
    Bytes bytes;
  } cases[] = {
      {"gif", testing::gif_of(6, 5, {0})},
      {"interlaced gif", testing::gif_of(6, 5, {0}, true)},
      {"animated gif", testing::gif_of(6, 5, {0, 2, 1})},
      {"animated webp", testing::animated_webp(6, 5, {0xff0000, 0x0000ff, 0x00ff00})},
  };
  for (const auto& c : cases) {
    auto image = decode_image(c.bytes, kWide);
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    ASSERT_EQ(image->width, 6u);
    ASSERT_EQ(image->height, 5u);
    // Stepping by image->channels reads each pixel's RGB for either 3 or 4 channels.
    for (std::size_t i = 0; i < image->pixels.size(); i += image->channels)
      ASSERT_EQ((std::array{image->pixels[i], image->pixels[i + 1], image->pixels[i + 2]}),
                (std::array<std::uint8_t, 3>{255, 0, 0}))
          << c.name << " pixel " << i / image->channels;
  }
}

TEST_F(ImageCodec, declared_sizes_beyond_the_limits_are_refused_before_decoding) {
  Bytes jpeg = encode_jpeg(testing::pattern_image(8, 8, 3), 80).value();
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {  // the frame header: height and width
      jpeg[i + 5] = 5000 >> 8, jpeg[i + 6] = 5000 & 0xff, jpeg[i + 7] = 5100 >> 8, jpeg[i + 8] = 5100 & 0xff;
      break;
    }
  Bytes gif = testing::gif_of(4, 4, {0});
  // The GIF logical screen width is little-endian at bytes 6–7.
  gif[6] = 9000 & 0xff, gif[7] = 9000 >> 8;  // logical screen width
  Bytes webp = testing::animated_webp(4, 4, {0xff0000, 0x0000ff});
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8X");
  // The VP8X canvas width minus one is a 24-bit little-endian field at bytes 24–26.
  webp[24] = (9000 - 1) & 0xff, webp[25] = (9000 - 1) >> 8, webp[26] = 0;  // canvas width - 1

  struct Case {
    std::string name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"png too wide", testing::png_header_only(9000, 10), "9000 × 10 pixels passa do limite de 8192 × 8192"},
      {"png too many pixels", testing::png_header_only(5100, 5000), "25500000 pixels passa do limite de 25165824 pixels"},
      {"jpeg too many pixels", jpeg, "25500000 pixels passa do limite de 25165824 pixels"},
      {"gif screen too wide", gif, "9000 × 4 pixels passa do limite de 8192 × 8192"},
      {"webp canvas too wide", webp, "9000 × 4 pixels passa do limite de 8192 × 8192"},
      {"jpeg xl huge canvas", testing::jxl_header_only(1'000'000, 1'000'000),
       "1000000 × 1000000 pixels passa do limite de 8192 × 8192"},
  };
  for (const auto& c : cases) {
    // The one-second bound shows that refusal comes from the header alone, without decoding or
    // allocating millions of pixels.
    const auto started = std::chrono::steady_clock::now();
    auto image = decode_image(c.bytes, kPosterLimits);
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error().message, c.message) << c.name;
    EXPECT_FALSE(read_image_info(c.bytes, kPosterLimits)) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.name;
  }
  // The allocation limit counts the decoded buffer: 5000 × 5000 fits the pixels, not 64 MiB of RGB.
  auto refused = read_image_info(testing::png_header_only(5000, 5000), {67'108'864, 8192, 8192, 25'165'824});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "a imagem decodificada ocuparia 75000000 bytes, acima do limite de 67108864");
  EXPECT_TRUE(read_image_info(testing::png_header_only(5000, 5000), kPosterLimits));
}

TEST_F(ImageCodec, damaged_or_foreign_bytes_fail_with_a_message) {
  Bytes png = testing::png_of(testing::pattern_image(40, 40, 4));
  png.resize(png.size() / 2);
  // The cases are a PNG cut in half, a bare GIF signature, 100 bytes of one value, three bytes
  // that begin like a JPEG XL codestream, and no bytes at all.
  const Bytes cases[] = {png, Bytes{'G', 'I', 'F', '8', '9', 'a'}, Bytes(100, 0x42), Bytes{0xff, 0x0a, 0xff}, {}};
  for (const Bytes& bytes : cases) {
    auto image = decode_image(bytes, kWide);
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().message.empty());
  }
}

// For the 960 × 640 box, 4000 × 3000 scales by 640/3000 to 853 × 640. 1 × 100000 scales to a width
// below one, which must still come out as 1.
TEST(ImageResize, fit_keeps_the_aspect_ratio_and_enlarges_small_images) {
  struct Case {
    std::uint32_t w, h, fit_w, fit_h;
  } cases[] = {
      {500, 300, 960, 576}, {4000, 3000, 853, 640}, {5000, 5000, 640, 640}, {960, 640, 960, 640}, {1, 100000, 1, 640},
  };
  for (const auto& c : cases) {
    const ImageSize size = fit_into_box(c.w, c.h, 960, 640);
    EXPECT_EQ(size.width, c.fit_w) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.fit_h) << c.w << "x" << c.h;
  }
}

TEST(ImageResize, each_output_pixel_is_the_mean_of_the_area_it_covers) {
  // One row: 0, 30, 60, 90 halved is (0+30)/2, (60+90)/2; to three it is area-weighted thirds.
  Image row{4, 1, 3, {0, 0, 0, 30, 30, 30, 60, 60, 60, 90, 90, 90}};
  EXPECT_EQ(resize_image(row, 2, 1).pixels, (std::vector<std::uint8_t>{15, 15, 15, 75, 75, 75}));
  // Each output covers 4/3 inputs. The first is 0 + 30/3 = 10, over 4/3, giving 7.5, rounded to 8.
  // The middle is (2/3·30 + 2/3·60)/(4/3) = 45, and the last is (60/3 + 90)/(4/3) = 82.5, giving
  // 83.
  EXPECT_EQ(resize_image(row, 3, 1).pixels, (std::vector<std::uint8_t>{8, 8, 8, 45, 45, 45, 83, 83, 83}));
  // Enlarging repeats pixels and blends only where two meet.
  Image two{2, 1, 3, {0, 0, 0, 100, 100, 100}};
  EXPECT_EQ(resize_image(two, 4, 1).pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 100, 100}));
  // The middle output of three covers [2/3, 4/3] of the input, half of each pixel, so (0 + 100)/2
  // = 50.
  EXPECT_EQ(resize_image(two, 3, 1).pixels, (std::vector<std::uint8_t>{0, 0, 0, 50, 50, 50, 100, 100, 100}));
  // A transparent pixel lends no colour to its neighbour.
  Image alpha{2, 1, 4, {200, 0, 0, 255, 0, 0, 255, 0}};
  // The alpha is (255 + 0)/2, rounded to 128. Colour is weighted by alpha, so the red stays 200
  // and the transparent pixel's blue adds nothing.
  EXPECT_EQ(resize_image(alpha, 1, 1).pixels, (std::vector<std::uint8_t>{200, 0, 0, 128}));
}

// JFIF sits at bytes 6–9, after the start-of-image marker and the APP0 marker and length. A
// four-channel input decodes back with 3 channels, and the first red value must stay within 12 of
// the original.
TEST(ImageEncode, jpeg_is_baseline_jfif_and_follows_the_quality) {
  const Image image = testing::pattern_image(64, 48, 4);
  const Bytes low = encode_jpeg(image, 20).value(), high = encode_jpeg(image, 95).value();
  EXPECT_EQ(std::string(low.begin() + 6, low.begin() + 10), "JFIF");
  EXPECT_LT(low.size(), high.size());
  auto back = decode_image(high, kWide);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channels, 3);
  EXPECT_NEAR(back->pixels[0], image.pixels[0], 12);
}

}  // namespace
}  // namespace vusk

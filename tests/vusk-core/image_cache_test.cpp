/*
 * Tests the workspace image caches: posters made from images and fitted to a box, the poster cache
 * under .vusk/cache/posters, pruning of that cache, and JPEG XL shown through a cached PNG. Each
 * test runs in a temporary workspace rooted at root_ from TempWorkspace. Tests check both the
 * bytes returned and the files left in the cache directories. size_of reads a result's dimensions
 * by decoding it again, and widened_jpeg makes a small file that declares a large size.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image_test_support.hpp"
#include "storage_fixture.hpp"
#include "vusk/image_cache.hpp"
#include "vusk/media/media_store.hpp"

namespace vusk {
namespace {

using testing::Bytes;
using testing::sentence;

// Limits so wide that size_of never refuses a poster. Judging by the messages checked in the codec
// tests, the fields are the decoded-buffer bytes, the width, the height and the pixel count.
constexpr ImageLimits kWide{1ull << 32, 1 << 16, 1 << 16, 1ull << 32};

// On a decode failure this records a non-fatal failure and returns 0 × 0, so the size comparisons
// that follow fail instead of reading an empty result.
ImageSize size_of(const Bytes& png) {
  auto image = decode_image(png, kWide);
  EXPECT_TRUE(image) << image.error().message;
  return image ? ImageSize{image->width, image->height} : ImageSize{0, 0};
}

// Sets both the access and the modification time to `seconds` past the epoch. Because this helper
// returns void, its ASSERT only leaves the helper, not the test.
void set_mtime(const std::filesystem::path& file, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A directory that does not exist counts as empty, so a test can check that no poster was written
// even when the cache directory was never created.
std::size_t files_in(const std::filesystem::path& dir) {
  if (!std::filesystem::exists(dir)) return 0;
  return std::distance(std::filesystem::directory_iterator(dir), {});
}

Image solid(std::uint32_t w, std::uint32_t h) {
  return Image{w, h, 3, std::vector<std::uint8_t>(std::size_t{w} * h * 3, 90)};
}

// A small JPEG whose frame header declares w × h: libjpeg decodes the missing data as grey, which is all a
// test of the pixel limit needs, without making a 25-megapixel image.
Bytes widened_jpeg(std::uint16_t w, std::uint16_t h) {
  // Starts from a real 16 × 16 JPEG and rewrites only its SOF0 frame header. After the 0xFF 0xC0
  // marker come a two-byte length and a one-byte precision, so bytes 5–6 hold the big-endian
  // height and bytes 7–8 the width. The i + 8 bound keeps every write inside the buffer.
  Bytes jpeg = encode_jpeg(solid(16, 16), 80).value();
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = h >> 8, jpeg[i + 6] = h & 0xff, jpeg[i + 7] = w >> 8, jpeg[i + 8] = w & 0xff;
      break;
    }
  return jpeg;
}

// poster() expects read_image_poster to succeed even for files that get no poster, which answer
// empty bytes. An error still fails the test and gives empty bytes.
class ImageCaches : public testing::TempWorkspace {
 protected:
  Bytes poster(std::string_view path) {
    auto answer = read_image_poster(root_, path);
    EXPECT_TRUE(answer) << sentence(answer.error());
    return answer.value_or(Bytes{});
  }
  std::filesystem::path posters() const { return root_ / ".vusk/cache/posters"; }
};

// The expected sizes fit a 960 × 640 box. 500 × 300 scales by min(960/500, 640/300) = 1.92 to 960
// × 576. 1000 × 750 scales by 640/750 to 853 × 640. 5000 × 5000 is 25,000,000 pixels, under the
// 25,165,824 limit, while 5100 × 5000 is 25,500,000 and is refused. A width of 9000 passes 8192,
// and ID3 bytes are not an image.
TEST_F(ImageCaches, posters_fit_the_box_within_the_decode_limits) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::optional<ImageSize> poster;
  } cases[] = {
      {"500 x 300 png", testing::png_of(testing::pattern_image(500, 300, 4)), ImageSize{960, 576}},
      {"1000 x 750 jpeg", encode_jpeg(solid(1000, 750), 60).value(), ImageSize{853, 640}},
      {"5000 x 5000 jpeg", widened_jpeg(5000, 5000), ImageSize{640, 640}},
      {"5100 x 5000", widened_jpeg(5100, 5000), std::nullopt},
      {"9000 wide", testing::png_header_only(9000, 10), std::nullopt},
      {"mp3", Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto made = make_poster(c.bytes);
    // Asserting here matters, because when `made` exists but no poster is expected, the
    // dereference of c.poster below would be invalid.
    ASSERT_EQ(made.has_value(), c.poster.has_value()) << c.name;
    if (!made) continue;
    const ImageSize size = size_of(*made);
    EXPECT_EQ(size.width, c.poster->width) << c.name;
    EXPECT_EQ(size.height, c.poster->height) << c.name;
  }
}

// 1,048,575 bytes is one byte under 1 MiB and gets no poster, while 1,048,576 gets one. A 2 MiB
// file that is not an image and a missing file also answer empty, with no error and no cache file.
// The 200 × 100 picture scales by 4.8 to 960 × 480.
TEST_F(ImageCaches, only_files_of_one_to_sixty_four_mebibytes_get_a_poster) {
  const Bytes png = testing::png_of(testing::pattern_image(200, 100, 3));
  testing::write_bytes(root_ / "small.png", testing::png_padded_to(png, 1'048'575));
  testing::write_bytes(root_ / "large.png", testing::png_padded_to(png, 1'048'576));
  Bytes sound(2 << 20, 0x11);
  testing::write_bytes(root_ / "song.mp3", sound);
  EXPECT_TRUE(poster("small.png").empty());
  EXPECT_TRUE(poster("song.mp3").empty());
  EXPECT_TRUE(poster("missing.png").empty());
  EXPECT_EQ(files_in(posters()), 0u);
  const ImageSize size = size_of(poster("large.png"));
  EXPECT_EQ(size.width, 960u);
  EXPECT_EQ(size.height, 480u);
  // A path that climbs out of the workspace is the one case here that is an error rather than an
  // empty answer.
  EXPECT_EQ(sentence(read_image_poster(root_, "../x.png").error()), "caminho inválido: ../x.png");
}

// The media reference is cut from character 6 on. Its first two characters there name the shard
// directory under .vusk/media, and 64 characters of it name the poster file, so the cache key
// comes from the stored content.
TEST_F(ImageCaches, a_stored_medium_has_one_poster_for_its_content) {
  const Bytes png = testing::png_padded_to(testing::png_of(testing::pattern_image(300, 200, 4)), 1 << 21);
  const std::string ref = store_media(root_, png, "png", std::nullopt).value();
  const std::string path = ".vusk/media/" + ref.substr(6, 2) + "/" + ref.substr(6);
  EXPECT_FALSE(poster(path).empty());
  const auto cached = posters() / ("v1-" + ref.substr(6, 64) + ".png");
  ASSERT_TRUE(std::filesystem::exists(cached));
  // A hit answers the cache file as it is, without decoding anything; new file times change nothing.
  testing::write_bytes(cached, {'h', 'i', 't'});
  // Changing the medium's file time after the poster exists must not bypass the cached file.
  set_mtime(root_ / path, 2000);
  EXPECT_EQ(poster(path), (Bytes{'h', 'i', 't'}));
}

// For a file outside the media store, a new modification time yields a second poster file, and the
// first one is left in place.
TEST_F(ImageCaches, touching_an_image_outside_the_store_makes_a_new_poster) {
  testing::write_bytes(root_ / "pics/photo.png",
                       testing::png_padded_to(testing::png_of(testing::pattern_image(64, 64, 3)), 1 << 20));
  EXPECT_FALSE(poster("pics/photo.png").empty());
  set_mtime(root_ / "pics/photo.png", 3000);
  EXPECT_FALSE(poster("pics/photo.png").empty());
  EXPECT_EQ(files_in(posters()), 2u);
}

// There are 51 MiB of lowercase v1 PNGs, with times 1000–1049 plus v1-new.png at time 10. Only the
// three oldest, 0 to 2, may go, which leaves 48 MiB. The uppercase .PNG and the .webp stay
// whatever their age.
TEST_F(ImageCaches, pruning_removes_the_oldest_pngs_down_to_the_budget) {
  const std::uint64_t mib = 1 << 20;
  auto sized = [&](const std::string& name, std::uint64_t size, std::int64_t mtime) {
    testing::write_bytes(posters() / name, {});
    std::filesystem::resize_file(posters() / name, size);
    set_mtime(posters() / name, mtime);
  };
  for (int i = 0; i < 50; ++i) sized("v1-" + std::to_string(i) + ".png", mib, 1000 + i);
  sized("v1-new.png", mib, 10);  // even the oldest time never removes the file just written
  sized("OTHER.PNG", 5 * mib, 1);
  sized("other.webp", 5 * mib, 1);

  // The second argument names the file just written, which pruning spares.
  ASSERT_TRUE(prune_image_cache(root_, ".vusk/cache/posters/v1-new.png"));
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(std::filesystem::exists(posters() / ("v1-" + std::to_string(i) + ".png")), i >= 3) << i;
  EXPECT_TRUE(std::filesystem::exists(posters() / "v1-new.png"));
  EXPECT_TRUE(std::filesystem::exists(posters() / "OTHER.PNG"));
  EXPECT_TRUE(std::filesystem::exists(posters() / "other.webp"));
}

// The uppercase B.JXL is still converted, while fake.png and text.jxl show that the name, not the
// content, decides whether a file goes through JPEG XL. A second read must answer the same PNG
// while the jpeg-xl cache still holds one file.
TEST_F(ImageCaches, jpeg_xl_is_shown_as_a_cached_png) {
  testing::write_bytes(root_ / "a/src.png", testing::png_of(testing::pattern_image(30, 20, 4)));
  testing::made_by_tool(root_ / "a", "cjxl src.png B.JXL -d 1", "B.JXL");
  auto png = read_display_image(root_, "a/B.JXL");
  ASSERT_TRUE(png) << sentence(png.error());
  EXPECT_EQ(detect_image_format(*png), ImageFormat::Png);
  const ImageSize size = size_of(*png);
  EXPECT_EQ(size.width, 30u);
  EXPECT_EQ(size.height, 20u);
  EXPECT_EQ(files_in(root_ / ".vusk/cache/jpeg-xl"), 1u);
  EXPECT_EQ(read_display_image(root_, "a/B.JXL").value(), *png);

  // Other images are answered as they are, even when they are not what their name says.
  testing::write_bytes(root_ / "a/fake.png", {'x'});
  EXPECT_EQ(read_display_image(root_, "a/fake.png").value(), Bytes{'x'});

  struct Case {
    std::string path;
    Bytes content;
    std::string error;
  } failures[] = {
      {"a/none.jxl", {}, "não encontrado: a/none.jxl"},
      {"a/text.jxl", {'h', 'i'}, "imagem inválida ou não suportada: o arquivo não é JPEG XL"},
      {"a/huge.jxl", testing::jxl_header_only(100'000, 5000),
       "imagem inválida ou não suportada: 100000 × 5000 pixels passa do limite de 8192 × 8192"},
  };
  for (const auto& c : failures) {
    // An empty content means the file is not written, which is how the not-found case is made.
    if (!c.content.empty()) testing::write_bytes(root_ / c.path, c.content);
    auto answer = read_display_image(root_, c.path);
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(sentence(answer.error()), c.error);
  }
}

}  // namespace
}  // namespace vusk
